// One command call from a page, as the invoke bridge hands it to the client, and the channel on
// which it is answered exactly once.
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>

namespace tessivo::platform {

// The window whose page made the call, as it was when the call arrived.
struct Caller {
  QString label;
  std::optional<QUrl> url;  // none when the page's address could not be read
  QString document;         // the calling document's token (see Window::document)
};

class Reply {
 public:
  // Receives (true, JSON text of the value) or (false, the message).
  using Sink = std::function<void(bool ok, const QString &payload)>;

  explicit Reply(Sink sink, QString command = {});

  void resolve(const nlohmann::ordered_json &value = nullptr) const;
  void reject(const QString &message) const;
  bool answered() const;

 private:
  struct State;
  std::shared_ptr<State> state_;
};

struct CommandCall {
  QString name;
  QByteArray args_json;  // the argument object as the page sent it
  Caller caller;
};

// Where the calls of pages go once the shell has let them through.
class CommandHandler {
 public:
  virtual ~CommandHandler() = default;
  // Runs the call, or starts its work, and answers it on `reply`, now or later, from any thread.
  virtual void command(const CommandCall &call, Reply reply) = 0;
};

}  // namespace tessivo::platform

#include "platform/command_call.h"

#include <atomic>

namespace tessivo::platform {

struct Reply::State {
  Sink sink;
  QString command;
  std::atomic<bool> answered{false};

  void answer(bool ok, const QString &payload) {
    if (answered.exchange(true)) return;
    if (sink) sink(ok, payload);
  }

  // A page's promise must always settle, even when a command loses its reply by mistake.
  ~State() {
    if (!answered) answer(false, QStringLiteral("command %1 ended without an answer").arg(command));
  }
};

Reply::Reply(Sink sink, QString command) : state_(std::make_shared<State>()) {
  state_->sink = std::move(sink);
  state_->command = std::move(command);
}

void Reply::resolve(const nlohmann::ordered_json &value) const {
  state_->answer(true,
                 QString::fromStdString(value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace)));
}

void Reply::reject(const QString &message) const {
  state_->answer(false, message);
}

bool Reply::answered() const {
  return state_->answered;
}

}  // namespace tessivo::platform

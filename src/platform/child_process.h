// The child-process facility the local browser components start their helper through: output as
// UTF-8 lines, then one termination event; terminate, terminate-all, and reading that waits while
// the consumer is behind, so a flooding child is held back by its own pipe instead of by memory.
#pragma once

#include <QObject>
#include <QPair>
#include <QPointer>
#include <QProcess>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>
#include <expected>
#include <functional>
#include <optional>

#include "platform/line_assembler.h"

namespace tessivo::platform {

class ChildProcess : public QObject {
  Q_OBJECT
 public:
  enum class Stream { Out, Err };

  struct Launch {
    QString program;
    QStringList arguments;
    QList<QPair<QString, QString>> extra_environment;  // on top of the client's own
  };

  struct Handlers {
    std::function<void(Stream, const QString &line)> line;
    std::function<void(const QString &error)> error;
    // Last, once every line has been delivered: the exit code, or none when the child was killed.
    std::function<void(std::optional<int> exit_code)> terminated;
    // Asked before each read: while it says the consumer is behind, reading waits.
    std::function<bool()> busy;
  };

  // A line longer than this is cut to it; the rest of the line is dropped.
  static constexpr qsizetype max_line_bytes = 4 * 1024 * 1024;

  // Starts the child; the object lives until its termination has been delivered, then deletes
  // itself. Callers keep a QPointer if they need to reach it later.
  static std::expected<ChildProcess *, QString> start(const Launch &what, Handlers handlers);

  // Closes the child's standard input; the child goes on.
  void close_stdin();
  // Ends the child (and what it started, where the platform lets us find it) at once.
  void terminate();
  qint64 pid() const;

  // Ends every child the client started that is still running.
  static void terminate_all();

 private:
  explicit ChildProcess(Handlers handlers);
  ~ChildProcess() override;

  struct Channel {
    explicit Channel(Stream of) : stream(of) {}
    Stream stream;
    int fd = -1;
    QSocketNotifier *notifier = nullptr;
    LineAssembler lines{max_line_bytes};
    bool at_end = false;
  };

  std::optional<QString> launch(const Launch &what);
  void read_some(Channel &channel);
  void deliver_last_line(Channel &channel);
  void finish_if_done();
  void wait_until_consumer_catches_up();

  Handlers handlers_;
  QProcess process_;
  Channel out_{Stream::Out};
  Channel err_{Stream::Err};
  QTimer retry_;
  bool exited_ = false;
  std::optional<int> exit_code_;
  bool finished_ = false;
};

}  // namespace tessivo::platform

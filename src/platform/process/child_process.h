// The child-process facility the local browser components start their helper through: output as
// UTF-8 lines, then one termination event; terminate, terminate-all, and reading that waits while
// the consumer is behind, so a flooding child's lines are taken no faster than they are used.
#pragma once

#include <QObject>
#include <QPair>
#include <QPointer>
#include <QProcess>
#include <QStringList>
#include <QTimer>
#include <expected>
#include <functional>
#include <memory>
#include <optional>

#include "platform/process/child_output.h"
#include "platform/process/line_assembler.h"
#include "platform/process/process_group.h"
#include "platform/status.h"

namespace tessivo::platform {

class ChildProcess : public QObject {
  Q_OBJECT
 public:
  using Stream = ChildStream;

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
  // Ends the child and everything it started, at once. What it wrote before is still delivered,
  // then its termination, without an exit code.
  void terminate();
  qint64 pid() const;
  // What the facility has taken from the child and not yet cut into lines: while the consumer is
  // behind, the rest waits in the child's pipe.
  qsizetype held_bytes() const { return output_->held(); }

  // Ends every child the client started that is still running.
  static void terminate_all();

 private:
  explicit ChildProcess(Handlers handlers);
  ~ChildProcess() override;

  struct Channel {
    explicit Channel(Stream of) : stream(of) {}
    Stream stream;
    LineAssembler lines{max_line_bytes};
    bool at_end = false;
  };

  Status launch(const Launch &what);
  void pump();
  void hold_back();
  void finish();

  Handlers handlers_;
  QProcess process_;
  ProcessGroup group_;
  std::unique_ptr<ChildOutput> output_;
  Channel out_{Stream::Out};
  Channel err_{Stream::Err};
  QTimer retry_;  // while the consumer is behind
  QTimer more_;   // output that is already there, left for the next turn of the event loop
  bool exited_ = false;
  bool killed_ = false;
  std::optional<int> exit_code_;
  bool finished_ = false;
};

}  // namespace tessivo::platform

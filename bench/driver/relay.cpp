#include "relay.h"

#include <QDeadlineTimer>

Relay::Relay(QString script, quint16 listen_port, quint16 service_port)
    : script_(std::move(script)), listen_port_(listen_port), service_port_(service_port) {
  process_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
}

Relay::~Relay() {
  // Its end of input is its signal to go; a relay that does not is not waited for long.
  process_.closeWriteChannel();
  if (!process_.waitForFinished(2000)) {
    process_.kill();
    process_.waitForFinished(2000);
  }
}

bool Relay::start() {
  process_.start(QStringLiteral("python3"),
                 {QStringLiteral("-u"), script_, QString::number(listen_port_), QString::number(service_port_)});
  return process_.waitForStarted(5000) && wait_for_report(QStringLiteral("listening"));
}

bool Relay::set_rtt(std::chrono::milliseconds rtt) {
  process_.write(QByteArray::number(qint64(rtt.count())) + '\n');
  if (!wait_for_report(QStringLiteral("ok ") + QString::number(rtt.count()))) return false;
  rtt_ = rtt;
  return true;
}

std::optional<int> Relay::cut_connections() {
  process_.write("cut\n");
  if (!wait_for_report(QStringLiteral("cut "))) return std::nullopt;
  return last_report_.mid(4).toInt();
}

std::vector<double> Relay::take_connections() {
  read_reports();
  return std::exchange(connections_, {});
}

void Relay::read_reports() {
  while (process_.canReadLine()) {
    const QString line = QString::fromUtf8(process_.readLine()).trimmed();
    if (line.startsWith(QLatin1String("open ")))
      connections_.push_back(line.mid(5).toDouble());
    else
      reports_ << line;
  }
}

bool Relay::wait_for_report(const QString &prefix) {
  const QDeadlineTimer deadline(5000);
  for (;;) {
    read_reports();
    for (qsizetype i = 0; i < reports_.size(); ++i)
      if (reports_[i].startsWith(prefix)) {
        last_report_ = reports_[i];
        reports_.remove(0, i + 1);
        return true;
      }
    if (process_.state() != QProcess::Running || deadline.hasExpired()) return false;
    process_.waitForReadyRead(int(deadline.remainingTime()));
  }
}

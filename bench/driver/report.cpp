#include "report.h"

#include <QDateTime>
#include <QFile>
#include <QSysInfo>
#include <cmath>
#include <thread>

#include "measure.h"

namespace {

QString figure(double value) {
  if (std::isnan(value)) return QStringLiteral("—");
  if (std::abs(value) >= 99.5) return QString::number(value, 'f', 0);
  if (std::abs(value) >= 10) return QString::number(value, 'f', 1);
  return QString::number(value, 'f', 2);
}

QString samples(const std::vector<double> &values) {
  QStringList out;
  for (double value : values) out << figure(value);
  return out.join(QStringLiteral(", "));
}

QString first_line_of(const QString &path, const QString &prefix) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  for (const QByteArray &line : file.readAll().split('\n'))
    if (line.startsWith(prefix.toLatin1())) return QString::fromUtf8(line.mid(line.indexOf(':') + 1)).trimmed();
  return {};
}

}  // namespace

double ratio(const Row &row) {
  const double client = median(row.client), floor = median(row.floor);
  return row.higher_is_better ? floor / client : client / floor;
}

QString machine_description() {
  const QString memory = first_line_of(QStringLiteral("/proc/meminfo"), QStringLiteral("MemTotal"));
  return QStringLiteral(
             "- CPU: %1, %2 logical cores\n- memory: %3\n- system: %4, kernel %5\n- Qt %6 (WebEngine, "
             "Chromium); X: Xvfb, no window manager, software GL\n")
      .arg(first_line_of(QStringLiteral("/proc/cpuinfo"), QStringLiteral("model name")))
      .arg(std::thread::hardware_concurrency())
      .arg(memory)
      .arg(QSysInfo::prettyProductName(), QSysInfo::kernelVersion(), QString::fromLatin1(qVersion()));
}

QString markdown_report(const std::vector<Row> &rows, const Settings &settings, bool quick) {
  QString out;
  out += QStringLiteral("# Benchmark results\n\n");
  out +=
      QStringLiteral("%1, %2 round(s) of client and floor taken alternately%3.\n\n")
          .arg(QDateTime::currentDateTime().toString(Qt::ISODate))
          .arg(settings.rounds)
          .arg(quick ? QStringLiteral(" (quick pass: small counts, the figures only show that it runs)") : QString());
  out += machine_description() + u'\n';
  out += QStringLiteral(
      "Medians over the rounds. Ratio: client ÷ floor (floor ÷ client for rates), "
      "so above 1 is what the client costs on top of the engine.\n\n");
  out += QStringLiteral("| Benchmark | Client | Floor | Ratio | Goal | Met |\n|---|---:|---:|---:|---:|:---:|\n");
  for (const Row &row : rows) {
    const double r = ratio(row);
    const double client = median(row.client);
    QString goal = QStringLiteral("—"), met = QStringLiteral("—");
    const auto judge = [](double value, double bound) {
      return std::isnan(value) ? QStringLiteral("failed")
             : value <= bound  ? QStringLiteral("yes")
                               : QStringLiteral("**no**");
    };
    const double difference = client - median(row.floor);
    QString compared = row.limit > 0 ? QStringLiteral("—") : figure(r);
    if (row.goal > 0) {
      goal = QStringLiteral("ratio ≤ %1").arg(row.goal, 0, 'f', 2);
      met = judge(r, row.goal);
    } else if (row.margin > 0) {
      // A difference, not a ratio: what the client adds before the step, whatever the step takes.
      compared = (difference >= 0 ? QStringLiteral("+") : QString()) + figure(difference) + u' ' + row.unit;
      goal = QStringLiteral("client − floor ≤ %1 %2").arg(row.margin).arg(row.unit);
      met = judge(difference, row.margin);
    } else if (row.limit > 0) {
      goal = QStringLiteral("client ≤ %1 %2").arg(row.limit).arg(row.unit);
      met = judge(client, row.limit);
    }
    out += QStringLiteral("| %1 | %2 %3 | %4 %3 | %5 | %6 | %7 |\n")
               .arg(row.name, figure(client), row.unit, figure(median(row.floor)), compared, goal, met);
  }
  out += QStringLiteral("\n## Samples, one per round\n\n| Benchmark | Client | Floor | Note |\n|---|---|---|---|\n");
  for (const Row &row : rows)
    out += QStringLiteral("| %1 (%2) | %3 | %4 | %5 |\n")
               .arg(row.name, row.unit, samples(row.client), samples(row.floor), row.note);
  return out;
}

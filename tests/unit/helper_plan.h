// Plans for the stand-in login helper: what one run prints and how it ends.
#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>
#include <QString>

namespace tessivo::test {

inline QJsonObject out(const QString &line) {
  return {{"out", line}};
}
inline QJsonObject err(const QString &line) {
  return {{"err", line}};
}
inline QJsonObject raw(const QByteArray &bytes, bool to_stderr = false) {
  return {{to_stderr ? "err_raw" : "out_raw", QString::fromLatin1(bytes.toHex())}};
}
inline QJsonObject event(const QJsonObject &object) {
  return {{"event", object}};
}
inline QJsonObject exit_with(int code) {
  return {{"exit", code}};
}
inline QJsonObject sleep_ms(int ms) {
  return {{"sleep_ms", ms}};
}

// Writes the plan whole, so a helper starting at that moment never reads half of it.
inline bool write_plan(const QString &path, const QJsonObject &plan) {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  file.write(QJsonDocument(plan).toJson(QJsonDocument::Compact));
  return file.commit();
}

}  // namespace tessivo::test

// The round-trip relay (bench/rtt_relay.py) between the benchmarked programs and the stand-in
// service: one process for the whole run, whose round-trip time the benchmarks set as they go.
#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <chrono>
#include <optional>
#include <vector>

class Relay {
 public:
  Relay(QString script, quint16 listen_port, quint16 service_port);
  ~Relay();
  Relay(const Relay &) = delete;
  Relay &operator=(const Relay &) = delete;

  bool start();
  // Sets the round-trip time for the connections opened from now on; false if the relay did not
  // confirm it.
  bool set_rtt(std::chrono::milliseconds rtt);
  std::chrono::milliseconds rtt() const { return rtt_; }
  // Resets every connection open now, at both ends; how many, or none if the relay did not say.
  std::optional<int> cut_connections();
  // When each connection opened since the last call was accepted, in seconds since the epoch.
  std::vector<double> take_connections();

 private:
  // Reads the relay's reports until one starts with `prefix`; false on timeout or exit.
  bool wait_for_report(const QString &prefix);
  void read_reports();

  QString script_;
  quint16 listen_port_;
  quint16 service_port_;
  QProcess process_;
  QStringList reports_;
  QString last_report_;  // the one wait_for_report found
  std::vector<double> connections_;
  std::chrono::milliseconds rtt_{0};
};

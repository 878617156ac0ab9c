// Runs the client's readiness check against an address COUNT times, one after the other, and
// prints the microseconds each took, one line each. Exits 1 at the first check that fails.
//   readiness_probe URL COUNT
#include <QCoreApplication>
#include <QTimer>
#include <QUrl>
#include <chrono>
#include <cstdio>
#include <functional>

#include "platform/network/tls.h"
#include "startup/readiness.h"

int main(int argc, char *argv[]) {
  QCoreApplication app(argc, argv);
  if (argc != 3) {
    std::fprintf(stderr, "usage: readiness_probe URL COUNT\n");
    return 2;
  }
  // As the client does before its first check.
  tessivo::platform::install_extra_certificate_authorities();
  const QUrl address(QString::fromLocal8Bit(argv[1]));
  const int count = std::atoi(argv[2]);

  int done_checks = 0;
  std::function<void()> next = [&] {
    const auto started = std::chrono::steady_clock::now();
    tessivo::startup::check_service_ready(
        &app,
        [&, started](tessivo::platform::Status ready) {
          const auto took = std::chrono::steady_clock::now() - started;
          if (!ready) {
            std::fprintf(stderr, "check failed: %s\n", qPrintable(ready.error()));
            QCoreApplication::exit(1);
            return;
          }
          std::printf("%lld\n",
                      static_cast<long long>(std::chrono::duration_cast<std::chrono::microseconds>(took).count()));
          if (++done_checks == count) return QCoreApplication::exit(0);
          // The next check starts from a clean event loop, as a real one would.
          QTimer::singleShot(0, &app, next);
        },
        address);
  };
  QTimer::singleShot(0, &app, next);
  const int code = QCoreApplication::exec();
  std::fflush(stdout);
  return code;
}

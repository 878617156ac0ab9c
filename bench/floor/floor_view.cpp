// The floor of the benchmarks: the same work as the client done by a bare QWebEngineView on the
// same engine, with nothing of the client in it.
//
//   floor_view startup [--stay]
//       shows the client's own startup page, served from a "tessivo" scheme registered with the
//       client's flags, and exits 50 ms after the document is ready, writing a small result file
//       to $XHS_DESKTOP_SMOKE_RESULT_FILE first; with --stay it stays open (idle memory).
//   floor_view workbench URL --ca PEM [--bridge] [--hide] [--ready]
//       loads URL in a hidden view and shows the window, titled "floor-workbench", once loaded;
//       with --hide it hides the window again right after, as a user hides a client to the tray.
//       --bridge publishes an object on a web channel with the client's own page-side bridge
//       script: every command is answered with one constant, and start_local_worker evaluates
//       $TESSIVO_BENCH_FLOOD status callback scripts in the page.
//       --ready shows the window at the page's own ready moment instead: the page runs as a shown
//       page while its window is not on screen yet (as the client's workbench does), finds a load
//       id and a bridge function that tells the view of its ready report in a console line (the
//       cheapest way from a page to its view), and is put on screen when that line comes.
#include <QApplication>
#include <QBuffer>
#include <QFile>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QTimer>
#include <QWebChannel>
#include <QWebEngineCertificateError>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <cstdio>
#include <cstdlib>

namespace {

// What the client answers desktop_runtime_info with, so both sides carry the same bytes back.
constexpr char constant_answer[] = R"({"version":"1.0.21","worker_protocol":3,"publish_adapter":2,"platform":"linux"})";
// The callback script the client evaluates for each worker status line of the flood.
constexpr char status_script[] = R"(if (window.onNativeWorkerStatus) window.onNativeWorkerStatus(true, "s");)";

constexpr char ready_line[] = "floor-workbench: ready";

// A load id, and a bridge that only says when the page reports ready.
constexpr char ready_script[] =
    "window.__XHS_LOAD_ID__=1;window.__XHS_INVOKE__=function(command){"
    "if(command==='report_workbench_ready')console.info('floor-workbench: ready');"
    "return Promise.resolve(null);};";

class ReadyPage : public QWebEnginePage {
 public:
  ReadyPage(QWebEngineProfile *profile, QObject *parent, std::function<void()> ready)
      : QWebEnginePage(profile, parent), ready_(std::move(ready)) {}

 protected:
  void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int line,
                                const QString &source) override {
    if (message == QLatin1String(ready_line) && ready_) return std::exchange(ready_, nullptr)();
    QWebEnginePage::javaScriptConsoleMessage(level, message, line, source);
  }

 private:
  std::function<void()> ready_;
};

QByteArray resource(const QString &path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

[[noreturn]] void quit_now(int code) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(code);
}

class IndexHandler : public QWebEngineUrlSchemeHandler {
 public:
  explicit IndexHandler(QObject *parent) : QWebEngineUrlSchemeHandler(parent), index_(resource(":/floor/index.html")) {}
  void requestStarted(QWebEngineUrlRequestJob *job) override {
    auto *buffer = new QBuffer(job);
    buffer->setData(index_);
    buffer->open(QIODevice::ReadOnly);
    job->reply("text/html;charset=utf-8", buffer);
  }

 private:
  QByteArray index_;
};

class EchoBridge : public QObject {
  Q_OBJECT
 public:
  explicit EchoBridge(QWebEnginePage *page) : QObject(page), page_(page) {}

  Q_INVOKABLE void invoke(const QString &document, int id, const QString &command, const QString &) {
    if (command == QLatin1String("start_local_worker")) {
      emit answered(document, id, true, QStringLiteral("\"started\""));
      const int total = qEnvironmentVariableIntValue("TESSIVO_BENCH_FLOOD");
      const QString script = QString::fromLatin1(status_script);
      // All at once and fire-and-forget: the engine then never waits for more work and sends
      // nothing back, which is as fast as it evaluates scripts one by one.
      for (int i = 0; i < total; ++i) page_->runJavaScript(script, QWebEngineScript::MainWorld);
      return;
    }
    emit answered(document, id, true, QString::fromLatin1(constant_answer));
  }
  Q_INVOKABLE void document_created(const QString &, const QString &) {}

 signals:
  void answered(const QString &document, int id, bool ok, const QString &payload);

 private:
  QWebEnginePage *page_;
};

QWebEngineScript creation_script(const QString &name, const QString &source) {
  QWebEngineScript script;
  script.setName(name);
  script.setSourceCode(source);
  script.setInjectionPoint(QWebEngineScript::DocumentCreation);
  script.setWorldId(QWebEngineScript::MainWorld);
  script.setRunsOnSubFrames(false);
  return script;
}

int run_startup(bool stay) {
  auto *profile = QWebEngineProfile::defaultProfile();
  profile->installUrlSchemeHandler("tessivo", new IndexHandler(profile));
  auto *view = new QWebEngineView;
  view->setWindowTitle(QStringLiteral("floor-startup"));
  view->resize(760, 560);
  QObject::connect(view, &QWebEngineView::loadFinished, view, [stay](bool) {
    if (stay) return;
    QTimer::singleShot(50, [] {
      QFile result(qEnvironmentVariable("XHS_DESKTOP_SMOKE_RESULT_FILE"));
      const bool written = result.open(QIODevice::WriteOnly) && result.write("{\"floor\":true}") > 0;
      result.close();
      quit_now(written ? 0 : 1);
    });
  });
  view->load(QUrl(QStringLiteral("tessivo://localhost/index.html")));
  view->show();
  return QApplication::exec();
}

// On screen: the attribute that kept it off only counts when the window is shown.
void put_on_screen(QWidget *view) {
  view->hide();
  view->setAttribute(Qt::WA_DontShowOnScreen, false);
  view->setAttribute(Qt::WA_ShowWithoutActivating, false);
  view->setWindowFlag(Qt::WindowDoesNotAcceptFocus, false);
  view->show();
}

int run_workbench(const QUrl &url, const QString &ca_path, bool bridge, bool hide, bool ready) {
  auto config = QSslConfiguration::defaultConfiguration();
  config.addCaCertificates(QSslCertificate::fromPath(ca_path));
  QSslConfiguration::setDefaultConfiguration(config);

  auto *view = new QWebEngineView;
  QWebEnginePage *page = ready
                             ? new ReadyPage(QWebEngineProfile::defaultProfile(), view, [view] { put_on_screen(view); })
                             : new QWebEnginePage(QWebEngineProfile::defaultProfile(), view);
  view->setPage(page);
  if (ready) page->scripts().insert(creation_script(QStringLiteral("ready"), QString::fromLatin1(ready_script)));
  QObject::connect(page, &QWebEnginePage::certificateError, page, [](const QWebEngineCertificateError &error) {
    auto decision = error;
    if (QSslCertificate::verify(error.certificateChain(), error.url().host()).isEmpty())
      decision.acceptCertificate();
    else
      decision.rejectCertificate();
  });
  if (bridge) {
    auto *channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("tessivoBridge"), new EchoBridge(page));
    page->setWebChannel(channel, QWebEngineScript::MainWorld);
    const QString script = QStringLiteral("(function(){\n") +
                           QString::fromUtf8(resource(":/qtwebchannel/qwebchannel.js")) + QStringLiteral("\n") +
                           QString::fromUtf8(resource(":/floor/invoke_bridge.js")) + QStringLiteral("\n})();");
    page->scripts().insert(creation_script(QStringLiteral("bridge"), script));
    // The demo page then reports ready through this bridge, as it does in the client.
    page->scripts().insert(creation_script(QStringLiteral("load-id"), QStringLiteral("window.__XHS_LOAD_ID__=1;")));
  }
  view->setWindowTitle(QStringLiteral("floor-workbench"));
  view->resize(1440, 900);
  if (ready) {
    view->setAttribute(Qt::WA_DontShowOnScreen);
    view->setAttribute(Qt::WA_ShowWithoutActivating);
    view->setWindowFlag(Qt::WindowDoesNotAcceptFocus);
    view->load(url);
    view->show();
    return QApplication::exec();
  }
  QObject::connect(view, &QWebEngineView::loadFinished, view, [view, hide](bool ok) {
    if (!ok) return;
    view->show();
    if (hide) QTimer::singleShot(0, view, [view] { view->hide(); });
  });
  view->load(url);
  return QApplication::exec();
}

}  // namespace

int main(int argc, char *argv[]) {
  QWebEngineUrlScheme scheme("tessivo");
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  QApplication::setQuitOnLastWindowClosed(false);

  const QStringList args = QApplication::arguments().mid(1);
  if (args.value(0) == QLatin1String("startup")) return run_startup(args.contains(QStringLiteral("--stay")));
  const qsizetype ca = args.indexOf(QStringLiteral("--ca"));
  if (args.value(0) == QLatin1String("workbench") && args.size() >= 2 && ca > 0 && ca + 1 < args.size())
    return run_workbench(QUrl(args.value(1)), args.value(ca + 1), args.contains(QStringLiteral("--bridge")),
                         args.contains(QStringLiteral("--hide")), args.contains(QStringLiteral("--ready")));
  std::fprintf(stderr, "usage: floor_view startup [--stay] | workbench URL --ca PEM [--bridge] [--hide] [--ready]\n");
  return 2;
}

#include "floor_view.moc"

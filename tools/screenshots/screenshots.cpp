// Saves a PNG of every screen of the real client, run against the stand-in service: the startup
// page in each of its states, the password dialog, the workbench and its right-click menu, the post
// viewer and the tray menu. Driven by scripts/screenshots.sh, which gives it a display and the post
// host's certificate.
//   tessivo_screenshots OUT_DIR
#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QTcpServer>
#include <cstdio>

#include "app/messages.h"
#include "startup/messages.h"
#include "support/desktop_windows.h"
#include "support/page_helpers.h"
#include "support/wait_until.h"
#include "support/workbench_rig.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

namespace {

const QString startup_address = QStringLiteral("tessivo://localhost/index.html");
const QString post_host = QStringLiteral("www.xiaohongshu.com");
const QString post_path = QStringLiteral("/app/demo-post");
// The certificate scripts/screenshots.sh makes for the post host (and localhost, for the
// stand-in's control calls), signed by the stand-in's test authority.
const QString post_certificate = QStringLiteral("xiaohongshu");

// A post as the viewer would show one; the real site is not reached.
const QString post_page = QStringLiteral(R"HTML(<!doctype html>
<html lang="zh-CN"><head><meta charset="utf-8"><title>春日通勤穿搭｜一周不重样 - 小红书</title>
<style>
 body { margin: 0; font: 15px/1.6 "WenQuanYi Micro Hei", sans-serif; background: #f7f7f7; color: #333; }
 header { background: #fff; border-bottom: 1px solid #eee; padding: 12px 24px; color: #ff2442; font-weight: bold; font-size: 20px; }
 main { display: flex; gap: 24px; max-width: 980px; margin: 24px auto; background: #fff; border-radius: 12px; overflow: hidden; }
 .cover { flex: 0 0 420px; height: 520px; background: linear-gradient(135deg, #ffd1dc, #ffe9c7 55%, #d7f0ff); display: flex; align-items: center; justify-content: center; font-size: 64px; color: #fff; }
 .body { padding: 24px 24px 24px 0; }
 .author { display: flex; align-items: center; gap: 10px; margin-bottom: 16px; }
 .avatar { width: 40px; height: 40px; border-radius: 50%; background: #ff2442; }
 h1 { font-size: 20px; margin: 0 0 12px; }
 .tags { color: #13386c; }
 .stats { margin-top: 24px; color: #999; }
</style></head>
<body><header>小红书</header>
<main><div class="cover">春日</div>
<div class="body">
 <div class="author"><div class="avatar"></div><div><b>演示账号</b><br><small>小红书号 95270001</small></div></div>
 <h1>春日通勤穿搭｜一周不重样</h1>
 <p>早春的通勤穿搭分享：浅色针织配直筒裤，外搭一件短款风衣，舒适又有精神。周五换上半身裙，下班直接去看展。</p>
 <p class="tags">#通勤穿搭 #春日穿搭 #一周穿搭</p>
 <p class="stats">赞 1.2万 · 收藏 3826 · 评论 512</p>
</div></main></body></html>)HTML");

const QString startup_state = QStringLiteral(
    "JSON.stringify({title: document.getElementById('title').textContent, status: "
    "document.getElementById('status').textContent, error: document.getElementById('error').textContent})");

QString startup_field(DevToolsPage &page, const QString &field) {
  return QJsonDocument::fromJson(text_of(page, startup_state).toUtf8()).object().value(field).toString();
}

quint16 free_port() {
  QTcpServer server;
  if (!server.listen(QHostAddress::LocalHost, 0)) return 0;
  return server.serverPort();
}

class Shooter {
 public:
  explicit Shooter(QString out_dir) : out_dir_(std::move(out_dir)) {}

  bool run() {
    QDir().mkpath(out_dir_);
    rig_ = make_standin_rig();
    if (!need(rig_->start_service(), "the stand-in service did not start")) return false;
    return startup_states() && proxy_failure() && password_prompt() && workbench_viewer_and_tray();
  }

 private:
  bool need(bool condition, const char *what) {
    if (!condition) {
      std::fprintf(stderr, "screenshots: %s\n", what);
      if (rig_ && rig_->client().is_running())
        std::fprintf(stderr, "%s\n", qPrintable(rig_->client().diagnostics().right(2000)));
    }
    return condition;
  }

  bool save(const QString &name, const QByteArray &png) {
    QFile file(QDir(out_dir_).filePath(name));
    if (!need(!png.isEmpty() && file.open(QIODevice::WriteOnly) && file.write(png) == png.size(), "a PNG was lost"))
      return false;
    std::printf("%s\n", qPrintable(file.fileName()));
    return true;
  }

  // A fresh client in a home of its own, trusting the stand-in's authority as the demo does.
  ClientRun &install() {
    ClientRun &client = rig_->install();
    const QString trust_store = qEnvironmentVariable("TESSIVO_SCREENSHOT_NSSDB");
    if (!trust_store.isEmpty()) {
      QDir().mkpath(client.data_dir() + QStringLiteral("/.pki/nssdb"));
      for (const QString &name : QDir(trust_store).entryList(QDir::Files))
        QFile::copy(trust_store + u'/' + name, client.data_dir() + QStringLiteral("/.pki/nssdb/") + name);
    }
    return client;
  }

  bool configure_ready(const QJsonObject &ready) {
    return need(rig_->service().reset() && rig_->service().configure({{"ready", ready}}),
                "the stand-in refused its configuration");
  }

  bool wait_for(const QString &field, const QString &start, std::chrono::milliseconds timeout = 30s) {
    return need(wait_until([&] { return startup_field(rig_->startup(), field).startsWith(start); }, timeout),
                "the startup page did not reach the expected screen");
  }

  void retry() { rig_->startup().evaluate(QStringLiteral("document.getElementById('retry').click()")); }

  bool shoot_startup(const QString &name) { return save(name, rig_->startup().screenshot_png()); }

  // One client through the startup page's screens: checking, the service out of reach, a
  // workbench that fails to load, and a service that wants a newer client.
  bool startup_states() {
    if (!configure_ready({{"mode", "hang"}})) return false;
    install();
    if (!need(rig_->start(false), "the client did not start")) return false;
    if (!wait_for(QStringLiteral("status"), QStringLiteral("正在检查服务并加载"), 10s)) return false;
    if (!shoot_startup(QStringLiteral("startup-checking.png"))) return false;
    // The hanging check runs into its deadline: the service is out of reach.
    if (!wait_for(QStringLiteral("title"), QStringLiteral("工作台暂时无法连接"))) return false;
    if (!shoot_startup(QStringLiteral("startup-offline.png"))) return false;

    if (!configure_ready({}) ||
        !need(rig_->service().configure({{"workbench", QJsonObject{{"report", "failed"}}}}), "no workbench setting"))
      return false;
    retry();
    if (!wait_for(QStringLiteral("error"), QStringLiteral("页面资源或脚本未能正常加载"))) return false;
    if (!shoot_startup(QStringLiteral("startup-load-failure.png"))) return false;

    const QJsonObject newer{{"service", "tessivo-cloud"}, {"status", "ready"}, {"minimum_client_version", "1.2.0"}};
    if (!configure_ready({{"body", QString::fromUtf8(QJsonDocument(newer).toJson(QJsonDocument::Compact))}}))
      return false;
    retry();
    if (!wait_for(QStringLiteral("title"), QStringLiteral("客户端需要更新"))) return false;
    return shoot_startup(QStringLiteral("startup-update-required.png"));
  }

  // A system proxy that does not answer in front of a service that does.
  bool proxy_failure() {
    if (!configure_ready({})) return false;
    ClientRun &client = install();
    client.set_env(QStringLiteral("https_proxy"), QStringLiteral("http://127.0.0.1:9"));
    client.set_env(QStringLiteral("http_proxy"), QStringLiteral("http://127.0.0.1:9"));
    if (!need(rig_->start(false), "the client did not start")) return false;
    if (!wait_for(QStringLiteral("status"), QStringLiteral("服务可以直连，但系统代理连接失败"), 40s)) return false;
    return shoot_startup(QStringLiteral("startup-proxy-failure.png"));
  }

  // A gateway in front of the service asks for a password: the client's dialog, a user name and
  // a password typed (the password hidden).
  bool password_prompt() {
    if (!configure_ready({}) ||
        !need(rig_->service().configure({{"auth", QJsonObject{{"user", "zhangsan"}, {"password", "demo-password"}}}}),
              "no auth setting"))
      return false;
    install();
    if (!need(rig_->start(false), "the client did not start")) return false;
    unsigned long window = 0;
    if (!need(wait_until([&] { return (window = visible_window(tessivo::app::msg::password_title)) != 0; }, 30s),
              "no password dialog"))
      return false;
    xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(window)});
    xdotool({QStringLiteral("type"), QStringLiteral("zhangsan")});
    xdotool({QStringLiteral("key"), QStringLiteral("Tab")});
    xdotool({QStringLiteral("type"), QStringLiteral("demo-password")});
    const auto geometry =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    if (!need(geometry.has_value(), "the dialog has no geometry")) return false;
    QHash<QString, int> values;
    for (const QString &line : geometry->split(QLatin1Char('\n')))
      values.insert(line.section(QLatin1Char('='), 0, 0), line.section(QLatin1Char('='), 1).toInt());
    QScreen *screen = QGuiApplication::primaryScreen();
    QImage shot;
    QImage previous;
    // Painted with what was typed: two grabs in a row agree.
    const bool painted = wait_until(
        [&] {
          previous = std::exchange(
              shot, screen->grabWindow(0, values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]).toImage());
          return !shot.isNull() && shot == previous;
        },
        5s);
    if (!need(painted, "the password dialog was not painted")) return false;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    shot.save(&buffer, "PNG");
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    return save(QStringLiteral("password-prompt.png"), png);
  }

  // The workbench after a login and a worker start, a post in the viewer, and the tray menu on
  // a real notification area.
  bool workbench_viewer_and_tray() {
    QProcess tray_host;
    tray_host.start(
        QStringLiteral("trayer"),
        {QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
         QStringLiteral("--widthtype"), QStringLiteral("pixel"), QStringLiteral("--width"), QStringLiteral("200"),
         QStringLiteral("--height"), QStringLiteral("32")});
    if (!need(tray_host.waitForStarted(5000), "trayer did not start")) return false;
    struct Stop {
      QProcess &process;
      ~Stop() {
        process.kill();
        process.waitForFinished();
      }
    } stop_tray_host{tray_host};

    const quint16 post_port = free_port();
    StandinService posts(QStringLiteral(TESSIVO_STANDIN_SCRIPT), QStringLiteral(TESSIVO_STANDIN_CA_DIR), post_port);
    posts.use_certificate(post_certificate);
    if (!need(post_port && posts.start(), "the post host did not start")) return false;
    if (!need(posts.configure({{"pages", QJsonObject{{post_path, QJsonObject{{"html", post_page}}}}}}),
              "the post host refused its page"))
      return false;

    if (!configure_ready({})) return false;
    ClientRun &client = install();
    // The post host's name leads to the second stand-in, so the viewer shows a post without the
    // real site. The engine reads a quoted flag from its variable as one.
    client.set_env(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
                   QStringLiteral("--host-resolver-rules=\"MAP %1:443 127.0.0.1:%2\"").arg(post_host).arg(post_port));
    if (!need(rig_->start(true), "the workbench did not open")) return false;

    DevToolsPage &workbench = rig_->workbench();
    workbench.evaluate(
        QStringLiteral("document.getElementById('btn-login').click();"
                       "document.getElementById('node-token').value = 'demo-node-token-0000000001';"
                       "document.getElementById('btn-worker').click();"));
    const auto seen = [&](const char *name) {
      return text_of(workbench,
                     QStringLiteral("String(__demoEvents.some(e => e.name === '%1'))").arg(QLatin1String(name))) ==
             QLatin1String("true");
    };
    if (!need(wait_until([&] { return seen("onNativeXhsLoginSuccess") && seen("onNativeWorkerStatus"); }, 20s),
              "the login and the worker did not report"))
      return false;
    if (!save(QStringLiteral("workbench.png"), workbench.screenshot_png())) return false;
    if (!context_menu(workbench)) return false;

    if (!need(invoke(workbench, QStringLiteral("open_external_action"),
                     QStringLiteral("{url: 'https://%1%2'}").arg(post_host, post_path)) == QLatin1String("ok:null"),
              "the post link was refused"))
      return false;
    auto viewer = client.wait_for_page([&](const QUrl &url) { return url.host() == post_host; });
    if (!need(viewer != nullptr, "no post viewer")) return false;
    if (!need(wait_until(
                  [&] {
                    return text_of(*viewer, QStringLiteral("document.readyState + document.title"))
                        .startsWith(QStringLiteral("complete春日"));
                  },
                  20s),
              qPrintable(
                  QStringLiteral("the post did not load: ") +
                  text_of(*viewer, QStringLiteral("location.href + ' ' + document.body.innerText.slice(0, 300)")))))
      return false;
    if (!save(QStringLiteral("post-viewer.png"), viewer->screenshot_png())) return false;
    return tray_menu();
  }

  // A grab of the screen's area once the window over its middle has been painted: the middle
  // differs from what was there before, and two grabs in a row agree.
  static std::optional<QImage> painted(const QRect &area, const QImage &before, const QPoint &middle) {
    QScreen *screen = QGuiApplication::primaryScreen();
    QImage shot;
    QImage previous;
    const bool done = wait_until(
        [&] {
          previous =
              std::exchange(shot, screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage());
          return shot.pixelColor(middle) != before.pixelColor(middle) && shot == previous;
        },
        5s);
    if (!done) return std::nullopt;
    return shot;
  }

  // The menu of a right click on an outside link in the workbench, with the link beneath it.
  bool context_menu(DevToolsPage &workbench) {
    const unsigned long window = visible_window(tessivo::startup::msg::workbench_title);
    const auto geometry =
        xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
    if (!need(window && geometry, "the workbench window is not on screen")) return false;
    QPoint origin;
    for (const QString &line : geometry->split(QLatin1Char('\n'))) {
      if (line.startsWith(QLatin1String("X="))) origin.setX(line.mid(2).toInt());
      if (line.startsWith(QLatin1String("Y="))) origin.setY(line.mid(2).toInt());
    }
    const QString link = text_of(workbench, QStringLiteral("(() => { const e = document.getElementById('link-payment');"
                                                           " e.scrollIntoView({block: 'center'});"
                                                           " const r = e.getBoundingClientRect();"
                                                           " return [r.left, r.top, r.width, r.height].map(Math.round)"
                                                           ".join(','); })()"));
    const QStringList parts = link.split(QLatin1Char(','));
    if (!need(parts.size() == 4, "the link is not on the page")) return false;
    const QRect on_screen(origin + QPoint(parts[0].toInt(), parts[1].toInt()),
                          QSize(parts[2].toInt(), parts[3].toInt()));
    const QPoint at = on_screen.center();
    QScreen *screen = QGuiApplication::primaryScreen();
    const QRect area = QRect(at - QPoint(160, 60), QSize(480, 260)).intersected(screen->geometry());
    const QImage before = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("3")});
    std::optional<QRect> menu;
    const auto menu_open = [&] {
      for (const QRect &shown : product_windows())
        if (shown.height() > 40) menu = shown;
      return menu.has_value();
    };
    if (!need(wait_until(menu_open, 5s), "the context menu did not open")) return false;
    const auto shot = painted(area, before, menu->center() - area.topLeft());
    if (!need(shot.has_value(), "the context menu was not painted")) return false;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    shot->save(&buffer, "PNG");
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    if (!need(wait_until([&] { return menu.reset(), !menu_open(); }, 5s), "the context menu did not close"))
      return false;
    return save(QStringLiteral("context-menu.png"), png);
  }

  bool tray_menu() {
    std::optional<QRect> icon;
    const auto find_icon = [&] {
      if (const QList<QRect> icons = tray_icons(); !icons.isEmpty()) icon = icons.last();
      return icon.has_value();
    };
    if (!need(wait_until(find_icon, 10s), "no tray icon")) return false;
    QScreen *screen = QGuiApplication::primaryScreen();
    // The menu opens below the icon, towards the screen's middle: the corner it will cover, seen
    // before, tells when it has been painted.
    const QRect area = QRect(icon->right() - 400, 0, 400 + 40, 300).intersected(screen->geometry());
    const QImage before = screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    const QPoint at = icon->center();
    xdotool({QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()), QStringLiteral("click"),
             QStringLiteral("3")});
    std::optional<QRect> menu;
    const auto menu_open = [&] {
      for (const QRect &window : product_windows())
        if (window.height() > 40) menu = window;
      return menu.has_value();
    };
    if (!need(wait_until(menu_open, 5s), "the tray menu did not open")) return false;
    // The pointer off the menu, so that no item is shown as chosen.
    xdotool({QStringLiteral("mousemove"), QStringLiteral("5"), QStringLiteral("500")});
    const QRect shown = menu->united(*icon).adjusted(-48, -8, 40, 40).intersected(area);
    const QPoint middle = menu->center() - area.topLeft();
    QImage shot;
    QImage previous;
    // Painted: the menu's middle differs from what was there, and two grabs in a row agree.
    const bool painted = wait_until(
        [&] {
          previous =
              std::exchange(shot, screen->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage());
          return shot.pixelColor(middle) != before.pixelColor(middle) && shot == previous;
        },
        5s);
    if (!need(painted, "the tray menu was not painted")) return false;
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    shot.copy(shown.translated(-area.topLeft())).save(&buffer, "PNG");
    xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
    return save(QStringLiteral("tray-menu.png"), png);
  }

  QString out_dir_;
  std::unique_ptr<WorkbenchRig> rig_;
};

}  // namespace

int main(int argc, char *argv[]) {
  QApplication app(argc, argv);
  if (argc != 2) {
    std::fprintf(stderr, "usage: tessivo_screenshots OUT_DIR\n");
    return 2;
  }
  Shooter shooter(QString::fromLocal8Bit(argv[1]));
  return shooter.run() ? 0 : 1;
}

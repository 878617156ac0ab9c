// Outside links from the demo workbench in the real client: the default browser, the post
// viewer, and everything else refused.
#include <QtTest>

#include <dlfcn.h>

#include "links/messages.h"
#include "startup/messages.h"
#include "support/page_helpers.h"
#include "support/wait_until.h"
#include "support/workbench_rig.h"

// Last: Xlib's macros (Bool, Status, None, True, False) would spoil Qt's headers.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

using namespace std::chrono_literals;
using namespace tessivo::test;

#ifdef TESSIVO_STANDIN_SCRIPT

namespace {

using tessivo::links::msg::post_viewer_title;

// No window manager runs on the test display, so the test does a manager's part where it needs
// one, the way every manager does it to the client: an iconified window is unmapped and marked
// Iconic in WM_STATE, and the frame's close button sends WM_DELETE_WINDOW (ICCCM 4.1.4, 4.2.8.1).
// Xlib is looked up at run time, so the test needs no link to it.
class WindowManagerPart {
 public:
  WindowManagerPart() : library_(dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL)) {
    if (!library_) return;
    open_display_ = function<decltype(&XOpenDisplay)>("XOpenDisplay");
    close_display_ = function<decltype(&XCloseDisplay)>("XCloseDisplay");
    intern_atom_ = function<decltype(&XInternAtom)>("XInternAtom");
    change_property_ = function<decltype(&XChangeProperty)>("XChangeProperty");
    unmap_window_ = function<decltype(&XUnmapWindow)>("XUnmapWindow");
    send_event_ = function<decltype(&XSendEvent)>("XSendEvent");
    sync_ = function<decltype(&XSync)>("XSync");
    if (open_display_ && close_display_ && intern_atom_ && change_property_ && unmap_window_ && send_event_ && sync_)
      display_ = open_display_(nullptr);
  }
  ~WindowManagerPart() {
    if (display_) close_display_(display_);
    if (library_) dlclose(library_);
  }
  WindowManagerPart(const WindowManagerPart &) = delete;
  WindowManagerPart &operator=(const WindowManagerPart &) = delete;

  bool usable() const { return display_; }

  void iconify(Window window) {
    const Atom wm_state = intern_atom_(display_, "WM_STATE", 0);
    const long state[2] = {IconicState, 0};
    change_property_(display_, window, wm_state, wm_state, 32, PropModeReplace,
                     reinterpret_cast<const unsigned char *>(state), 2);
    unmap_window_(display_, window);
    sync_(display_, 0);
  }

  void close(Window window) {
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = intern_atom_(display_, "WM_PROTOCOLS", 0);
    event.xclient.format = 32;
    event.xclient.data.l[0] = long(intern_atom_(display_, "WM_DELETE_WINDOW", 0));
    event.xclient.data.l[1] = CurrentTime;
    send_event_(display_, window, 0, NoEventMask, &event);
    sync_(display_, 0);
  }

 private:
  template <typename F>
  F function(const char *name) {
    return reinterpret_cast<F>(dlsym(library_, name));
  }

  void *library_;
  Display *display_ = nullptr;
  decltype(&XOpenDisplay) open_display_ = nullptr;
  decltype(&XCloseDisplay) close_display_ = nullptr;
  decltype(&XInternAtom) intern_atom_ = nullptr;
  decltype(&XChangeProperty) change_property_ = nullptr;
  decltype(&XUnmapWindow) unmap_window_ = nullptr;
  decltype(&XSendEvent) send_event_ = nullptr;
  decltype(&XSync) sync_ = nullptr;
};

// The X window of the post viewer, mapped or not (0 while there is none).
Window viewer_window() {
  const auto ids =
      xdotool({QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^%1$").arg(post_viewer_title)});
  return ids && !ids->isEmpty() ? ids->section(QLatin1Char('\n'), 0, 0).toULong() : 0;
}

Window focused_window() {
  const auto id = xdotool({QStringLiteral("getwindowfocus")});
  return id ? id->toULong() : 0;
}

}  // namespace

class TestOutsideLinks : public QObject {
  Q_OBJECT

  std::unique_ptr<WorkbenchRig> rig_;

  void click(const char *id) {
    rig_->workbench().evaluate(QStringLiteral("document.getElementById('%1').click()").arg(QLatin1String(id)));
  }
  QStringList page_targets(const QString &containing) {
    QStringList found;
    for (const QJsonValue &target : rig_->client().targets())
      if (target[QStringLiteral("type")].toString() == QLatin1String("page") &&
          target[QStringLiteral("url")].toString().contains(containing))
        found << target[QStringLiteral("url")].toString();
    return found;
  }

 private slots:
  void initTestCase() {
    rig_ = make_standin_rig();
    QVERIFY(rig_->start_service());
    rig_->install();
    QVERIFY2(rig_->start(true), qPrintable(rig_->client().diagnostics()));
  }

  void allowed_links_go_to_the_default_browser() {
    click("link-payment");
    click("link-image-search");
    click("link-download");
    click("link-wrapped");
    QTRY_COMPARE_WITH_TIMEOUT(rig_->opened_in_browser().size(), 4, 10000);
    // Each hand-over starts its own opener, so they may finish in any order.
    QStringList opened = rig_->opened_in_browser();
    opened.sort();
    QStringList expected{"https://www.alipay.com/",
                         "https://image.baidu.com/search/index?tn=baiduimage&word=%E6%89%8B%E6%9C%BA",
                         rig_->origin() + "/downloads/windows/", "https://www.alipay.com/"};
    expected.sort();
    QCOMPARE(opened, expected);
  }

  void other_links_go_nowhere() {
    const QString here = text_of(rig_->workbench(), QStringLiteral("location.href"));
    const qsizetype pages = page_targets(QString()).size();
    // The plain link's navigation has ended once the page stops loading, refused or not (a
    // document that went and came back would have lost the mark); a window of the other link's is
    // asked for before a later call of the page's is answered.
    const int stops = rig_->workbench().stops();
    rig_->workbench().evaluate(QStringLiteral("window.__stays = true"));
    click("link-plain");
    QTRY_VERIFY_WITH_TIMEOUT(rig_->workbench().stops() > stops, 10000);
    click("link-blank");
    QVERIFY(invoke(rig_->workbench(), "desktop_runtime_info").startsWith(QStringLiteral("ok:")));
    QCOMPARE(text_of(rig_->workbench(), QStringLiteral("location.href")), here);
    QVERIFY(rig_->workbench().evaluate(QStringLiteral("window.__stays === true")).value.toBool());
    QCOMPARE(page_targets(QString()).size(), pages);
    QVERIFY(page_targets(QStringLiteral("example.com")).isEmpty());
    QCOMPARE(rig_->opened_in_browser().size(), 4);

    QCOMPARE(invoke(rig_->workbench(), "open_external_action", "{url: 'https://example.com/'}"),
             QStringLiteral("err:仅允许客户端打开官方下载、原帖、找图及支付入口。"));
    QCOMPARE(invoke(rig_->workbench(), "open_external_action", "{url: '/downloads/windows/'}"),
             QStringLiteral("err:链接地址无效。"));
    QCOMPARE(invoke(rig_->startup(), "open_external_action", "{url: 'https://www.alipay.com/'}"),
             QStringLiteral("err:仅允许客户端打开官方下载、原帖、找图及支付入口。"));
    QCOMPARE(invoke(rig_->workbench(), "open_client_download", "{}"), QStringLiteral("err:请从本地启动页下载安装。"));
    QCOMPARE(invoke(rig_->startup(), "open_client_download", "{}"), QStringLiteral("ok:null"));
    QTRY_COMPARE(rig_->opened_in_browser().last(), rig_->origin() + "/downloads/windows/");
  }

  void posts_open_in_the_post_viewer() {
    click("link-xhs");
    QTRY_COMPARE_WITH_TIMEOUT(page_targets(QStringLiteral("xiaohongshu.com")).size(), 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(post_viewer_title), 5000);
    auto viewer = rig_->client().wait_for_page(
        [](const QUrl &url) { return url.host() == QLatin1String("www.xiaohongshu.com"); });
    QVERIFY(viewer);
    // The viewer's pages get neither the page script nor any way to call the client.
    QCOMPARE(
        text_of(*viewer,
                "typeof window.__XHS_INVOKE__ + ' ' + typeof window.qt + ' ' + typeof window.__IS_DESKTOP_CLIENT__"),
        QStringLiteral("undefined undefined undefined"));
    QCOMPARE(text_of(*viewer, "window.innerWidth + 'x' + window.innerHeight"), QStringLiteral("980x780"));

    // A second post reuses the viewer.
    rig_->workbench().evaluate(QStringLiteral("window.open('https://www.xiaohongshu.com/explore/second')"));
    QTRY_VERIFY_WITH_TIMEOUT(page_targets(QStringLiteral("/explore/second")).size() == 1, 10000);
    QCOMPARE(page_targets(QStringLiteral("xiaohongshu.com")).size(), 1);
    QVERIFY(rig_->opened_in_browser().filter(QStringLiteral("xiaohongshu")).isEmpty());
  }

  // A post link brings a minimised viewer back with the new post; a viewer the user closed is
  // gone, and the next post link makes a new one.
  void the_viewer_comes_back_from_minimised_and_after_a_close() {
    WindowManagerPart window_manager;
    QVERIFY(window_manager.usable());
    const auto open_post = [&](const QString &path) {
      return invoke(rig_->workbench(), "open_external_action",
                    QStringLiteral("{url: 'https://www.xiaohongshu.com/explore/%1'}").arg(path));
    };
    const auto viewer_page = [&] {
      return rig_->client().wait_for_page(
          [](const QUrl &url) { return url.host() == QLatin1String("www.xiaohongshu.com"); });
    };
    QCOMPARE(open_post("before-minimising"), QStringLiteral("ok:null"));
    QTRY_VERIFY_WITH_TIMEOUT(page_targets(QStringLiteral("/explore/before-minimising")).size() == 1, 10000);
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(post_viewer_title), 5000);
    const Window viewer = viewer_window();
    QVERIFY(viewer);
    auto page = viewer_page();
    QVERIFY(page);

    window_manager.iconify(viewer);
    // The client has taken in the new state once the page behind the window is hidden.
    QTRY_COMPARE_WITH_TIMEOUT(text_of(*page, "document.visibilityState"), QStringLiteral("hidden"), 5000);
    QVERIFY(!visible_window_titled(post_viewer_title));

    QCOMPARE(open_post("after-minimising"), QStringLiteral("ok:null"));
    QTRY_VERIFY_WITH_TIMEOUT(page_targets(QStringLiteral("/explore/after-minimising")).size() == 1, 10000);
    QCOMPARE(page_targets(QStringLiteral("xiaohongshu.com")).size(), 1);
    QCOMPARE(viewer_window(), viewer);
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(post_viewer_title), 5000);
    QTRY_COMPARE_WITH_TIMEOUT(focused_window(), viewer, 5000);
    QTRY_COMPARE_WITH_TIMEOUT(text_of(*page, "document.visibilityState"), QStringLiteral("visible"), 5000);

    page.reset();
    window_manager.close(viewer);
    QTRY_VERIFY_WITH_TIMEOUT(page_targets(QStringLiteral("xiaohongshu.com")).isEmpty(), 10000);
    QTRY_COMPARE_WITH_TIMEOUT(viewer_window(), Window(0), 5000);
    QVERIFY(visible_window_titled(tessivo::startup::msg::workbench_title));  // closing it hid nothing else

    QCOMPARE(open_post("after-closing"), QStringLiteral("ok:null"));
    QTRY_VERIFY_WITH_TIMEOUT(page_targets(QStringLiteral("/explore/after-closing")).size() == 1, 10000);
    QCOMPARE(page_targets(QStringLiteral("xiaohongshu.com")).size(), 1);
    QTRY_VERIFY_WITH_TIMEOUT(visible_window_titled(post_viewer_title), 5000);
    QVERIFY(viewer_window() != viewer);
  }
};

#else

class TestOutsideLinks : public QObject {
  Q_OBJECT
 private slots:
  void needs_the_stand_in_service() { QSKIP("build with scripts/test.sh to point the client at the stand-in service"); }
};

#endif

QTEST_MAIN(TestOutsideLinks)
#include "tst_outside_links.moc"

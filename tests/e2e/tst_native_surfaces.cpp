// What surrounds the pages speaks the product's language on a system set to another: the engine's
// own texts and the language pages are told, the right-click menu with a user's items only, and
// the page's dialogs titled with the product and the page's host.
#include <QtTest>

#include "startup/messages.h"
#include "support/desktop_windows.h"
#include "support/page_helpers.h"
#include "support/wait_until.h"
#include "support/workbench_rig.h"

using namespace std::chrono_literals;
using namespace tessivo::test;

#ifdef TESSIVO_STANDIN_SCRIPT

namespace {

using tessivo::startup::msg::workbench_title;

QString clipboard() {
  QProcess xclip;
  xclip.start(QStringLiteral("xclip"),
              {QStringLiteral("-o"), QStringLiteral("-selection"), QStringLiteral("clipboard")});
  return xclip.waitForFinished(10000) ? QString::fromUtf8(xclip.readAllStandardOutput()) : QString();
}

// The client's popup menus are named after the product, as its tray icon is; the icon is not on
// screen here (no tray host), so any such window taller than a tray icon is an open menu.
bool menu_open() {
  const QList<QRect> windows = product_windows();
  return std::any_of(windows.begin(), windows.end(), [](const QRect &window) { return window.height() > 40; });
}

std::optional<QPoint> window_origin(unsigned long window) {
  const auto geometry =
      xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), QString::number(window)});
  if (!geometry) return std::nullopt;
  QPoint at;
  for (const QString &line : geometry->split(QLatin1Char('\n'))) {
    if (line.startsWith(QLatin1String("X="))) at.setX(line.mid(2).toInt());
    if (line.startsWith(QLatin1String("Y="))) at.setY(line.mid(2).toInt());
  }
  return at;
}

}  // namespace

class TestNativeSurfaces : public QObject {
  Q_OBJECT

  std::unique_ptr<WorkbenchRig> rig_;

  DevToolsPage &page() { return rig_->workbench(); }

  // The middle of the element on the screen, brought into view first.
  std::optional<QPoint> on_screen(const QString &id) {
    const unsigned long window = visible_window(workbench_title);
    const auto origin = window ? window_origin(window) : std::nullopt;
    if (!origin) return std::nullopt;
    const QString at = text_of(page(), QStringLiteral("(() => { const e = document.getElementById(%1);"
                                                      " e.scrollIntoView({block: 'center'});"
                                                      " const r = e.getBoundingClientRect();"
                                                      " return Math.round(r.left + r.width / 2) + ',' +"
                                                      " Math.round(r.top + r.height / 2); })()")
                                           .arg(js_string(id)));
    if (!at.contains(QLatin1Char(','))) return std::nullopt;
    return *origin + QPoint(at.section(QLatin1Char(','), 0, 0).toInt(), at.section(QLatin1Char(','), 1).toInt());
  }

  // A right click on the element, then the item's key. A menu is mapped a moment before it holds
  // the keyboard, and a key sent in that moment is lost: the menu closing is what proves the
  // key was taken, and until it does the menu is closed and opened again.
  [[nodiscard]] bool choose(const QString &id, const QString &key) {
    const auto at = on_screen(id);
    if (!at) return false;
    for (int attempt = 0; attempt < 5; ++attempt) {
      xdotool({QStringLiteral("mousemove"), QString::number(at->x()), QString::number(at->y()), QStringLiteral("click"),
               QStringLiteral("3")});
      if (!wait_until(menu_open, 5s)) return false;
      xdotool({QStringLiteral("key"), key});
      if (wait_until([] { return !menu_open(); }, 2s)) return true;
      xdotool({QStringLiteral("key"), QStringLiteral("Escape")});
      if (!wait_until([] { return !menu_open(); }, 5s)) return false;
    }
    return false;
  }

  // Answers the page's dialog with the key, once it is on screen with this title. A key sent
  // before the dialog holds the keyboard is lost: it is sent again until that dialog is gone (the
  // next one may have the same title).
  [[nodiscard]] bool answer_dialog(const QString &title, const QString &key) {
    unsigned long dialog = 0;
    if (!wait_until([&] { return (dialog = visible_window(title)) != 0; }, 10s)) return false;
    const auto shown = [&] {
      const auto ids = xdotool(
          {QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--name"), QStringLiteral(".")});
      return ids && ids->split(QLatin1Char('\n')).contains(QString::number(dialog));
    };
    for (int attempt = 0; attempt < 5; ++attempt) {
      xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), QString::number(dialog)});
      xdotool({QStringLiteral("key"), key});
      if (wait_until([&] { return !shown(); }, 2s)) return true;
    }
    return false;
  }

 private slots:
  void initTestCase() {
    rig_ = make_standin_rig();
    QVERIFY(rig_->start_service());
    rig_->install();
    // A user whose system speaks English (the only locale every test machine has is C.UTF-8; a
    // locale that is not installed would spoil the windows' names on X11).
    rig_->client().set_env(QStringLiteral("LANG"), QStringLiteral("C.UTF-8"));
    rig_->client().set_env(QStringLiteral("LANGUAGE"), QStringLiteral("en_US:en"));
    rig_->client().unset_env(QStringLiteral("LC_ALL"));
    QVERIFY(rig_->start(true));
    QVERIFY2(wait_until([] { return visible_window(workbench_title) != 0; }, 10s),
             qPrintable(titles_of_visible_windows().join(QStringLiteral(" / "))));
  }

  void cleanupTestCase() { rig_.reset(); }

  void pages_are_told_the_products_language() {
    QCOMPARE(text_of(page(), QStringLiteral("navigator.language")), QStringLiteral("zh-CN"));
    // The engine's own texts: a required field left empty.
    QCOMPARE(text_of(page(), QStringLiteral("(() => { const i = document.createElement('input'); i.required = true;"
                                            " return i.validationMessage; })()")),
             QStringLiteral("请填写此字段。"));
    QJsonArray requests = rig_->service().requests();
    const auto workbench = std::find_if(requests.begin(), requests.end(), [](const QJsonValue &request) {
      return request[QLatin1String("path")].toString().startsWith(QLatin1String("/app/"));
    });
    QVERIFY(workbench != requests.end());
    QVERIFY2((*workbench)[QLatin1String("accept_language")].toString().startsWith(QLatin1String("zh-CN,zh")),
             qPrintable((*workbench)[QLatin1String("accept_language")].toString()));
  }

  void a_links_menu_copies_its_address_and_opens_it_as_a_click_would() {
    QVERIFY(choose(QStringLiteral("link-payment"), QStringLiteral("l")));
    QTRY_COMPARE(clipboard(), QStringLiteral("https://www.alipay.com/"));

    // Not allowed: refused, nowhere opened. Allowed outside the service: the default browser gets
    // it. The second coming through proves the first was decided: both reach the window's rule in
    // the order chosen.
    const QString before = page().url().toString();
    QVERIFY(choose(QStringLiteral("link-plain"), QStringLiteral("o")));
    QVERIFY(choose(QStringLiteral("link-payment"), QStringLiteral("o")));
    QTRY_COMPARE(rig_->opened_in_browser(), QStringList{QStringLiteral("https://www.alipay.com/")});
    QCOMPARE(text_of(page(), QStringLiteral("location.href")), before);
  }

  void a_fields_menu_selects_all_and_copies() {
    const QString text = QStringLiteral("右键菜单里的文字");
    page().evaluate(QStringLiteral("document.getElementById('account-id').value = %1; 0").arg(js_string(text)));
    QVERIFY(choose(QStringLiteral("account-id"), QStringLiteral("a")));
    QTRY_COMPARE(text_of(page(), QStringLiteral("(() => { const i = document.getElementById('account-id');"
                                                " return i.value.substring(i.selectionStart, i.selectionEnd); })()")),
                 text);
    QVERIFY(choose(QStringLiteral("account-id"), QStringLiteral("c")));
    QTRY_COMPARE(clipboard(), text);
  }

  void a_pages_dialogs_name_the_product_and_the_host() {
    const QString title = QStringLiteral("Tessivo - localhost");
    page().evaluate(
        QStringLiteral("window.__answers = []; setTimeout(() => { alert('提示'); __answers.push("
                       "'alerted', confirm('继续？'), prompt('名称', '默认')); }, 0); 0"));
    QVERIFY(answer_dialog(title, QStringLiteral("Return")));  // the alert
    QVERIFY(answer_dialog(title, QStringLiteral("Escape")));  // the confirm: cancelled
    QVERIFY(answer_dialog(title, QStringLiteral("Return")));  // the prompt: its default taken
    QTRY_COMPARE(text_of(page(), QStringLiteral("JSON.stringify(__answers)")),
                 QStringLiteral(R"(["alerted",false,"默认"])"));
  }

  void the_file_chooser_speaks_the_products_language() {
    page().call(QStringLiteral("Runtime.evaluate"),
                {{"expression",
                  "(() => { const i = document.createElement('input'); i.type = 'file';"
                  " document.body.appendChild(i); i.click(); return 0; })()"},
                 {"userGesture", true}});
    QVERIFY(answer_dialog(QStringLiteral("打开"), QStringLiteral("Escape")));
  }
};

#else

class TestNativeSurfaces : public QObject {
  Q_OBJECT
 private slots:
  void needs_the_stand_in_service() { QSKIP("build with scripts/test.sh to point the client at the stand-in service"); }
};

#endif

QTEST_MAIN(TestNativeSurfaces)
#include "tst_native_surfaces.moc"

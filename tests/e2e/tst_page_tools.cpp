// Find in page and page zoom on the real engine, driven by keys and the wheel as a user drives
// them, through the navigations that replace the page and the widget it is drawn in.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWheelEvent>
#include <QtTest>
#include <cmath>
#include <memory>
#include <optional>

#include "platform/web/asset_scheme.h"
#include "platform/web/find_bar.h"
#include "platform/web/page_zoom.h"

using namespace tessivo;

namespace {

// The text holds "apple" five times and "apples" nowhere, so a search ends in "/5" and typing one
// more "s" leaves no match.
const QString five_apples =
    QStringLiteral("<p>apple pie</p><p>banana, apple</p><div>apple</div><ul><li>apple</li><li>an apple</li></ul>");

// Rounds instead of cutting off, so 0.333 gives 33, and a product that lands a hair below a whole
// number still gives that number.
int percent(double factor) {
  return static_cast<int>(std::lround(factor * 100));
}

}  // namespace

// Qt Test runs init() before each test function and data row, so each starts with a fresh view
// that has no page. The test attaches the bar or the zoom to it, then show_page() loads a document
// and hands it the keyboard. key() and wheel() then act through whichever widget is current.
// Results are read back from the bar's labels, from chosen_, from the view's zoom factor and, by
// script, from the page itself.
class TestPageTools : public QObject {
  Q_OBJECT

  std::unique_ptr<QWebEngineView> view_;
  // Filled by the callback that attach_zoom() passes. Comparing the whole list therefore checks
  // how many changes were reported as well as their values, and a step that changes nothing must
  // leave no entry.
  QList<int> chosen_;  // what the zoom handed out to be stored, in percent

  // Shows the view with `html`, the keyboard in the page.
  bool show_page(const QString &html) {
    view_->resize(800, 600);
    view_->show();
    // Without a window manager, a window can take the keyboard only once it is on the screen.
    if (!QTest::qWaitForWindowExposed(view_.get())) return false;
    view_->activateWindow();
    if (!QTest::qWaitForWindowActive(view_.get())) return false;
    if (!load([&] { view_->setHtml(html); })) return false;
    // Comes after the load, so that the focus goes to the proxy widget the loaded page is drawn
    // in.
    view_->setFocus();
    return QTest::qWaitFor([&] { return page_has_focus(); }) && drawn();
  }

  // Gives false both when no loadFinished arrives within 15 s and when the load reports failure.
  // The wait has to come first in the condition, because last() on an empty spy is invalid.
  bool load(const std::function<void()> &start) {
    QSignalSpy finished(view_.get(), &QWebEngineView::loadFinished);
    start();
    return finished.wait(15000) && finished.last().first().toBool();
  }

  // Until the page has drawn, the engine may drop the input sent to it (a wheel scrolled nothing
  // in three runs of ten); two animation frames prove a frame has gone out.
  bool drawn() {
    // The flag is cleared first, so that a true left by an earlier call on the same document
    // cannot end the wait early.
    evaluate(
        QStringLiteral("window.__drawn = false; requestAnimationFrame(() => requestAnimationFrame(() => "
                       "window.__drawn = true))"));
    return QTest::qWaitFor([&] { return evaluate(QStringLiteral("window.__drawn")).toBool(); }, 10000);
  }

  // The view passes its focus on to a proxy, so the proxy is what gets compared. Without the null
  // check, no proxy and no focused widget would compare equal and pass for focus.
  bool page_has_focus() const { return view_->focusProxy() && QApplication::focusWidget() == view_->focusProxy(); }

  QVariant evaluate(const QString &script) {
    // runJavaScript answers later, through the event loop. The callback shares ownership of the
    // slot because it may still run after the wait below has given up and this method has
    // returned. The optional tells "no answer yet" from an answer that is itself an invalid
    // QVariant, such as undefined.
    auto answer = std::make_shared<std::optional<QVariant>>();
    view_->page()->runJavaScript(script, [answer](const QVariant &value) { *answer = value; });
    (void)QTest::qWaitFor([&] { return answer->has_value(); }, 10000);
    // On a timeout the caller gets an invalid QVariant, which reads as 0, false or an empty
    // string, so polling callers simply try again.
    return answer->value_or(QVariant());
  }

  // The zoom the page itself renders at (the screen under test has one pixel per point).
  int page_percent() { return percent(evaluate(QStringLiteral("window.devicePixelRatio")).toDouble()); }

  // The target is looked up at each call: the same method sends Ctrl+F to the page and, once the
  // bar has taken the focus, Return to its text field.
  void key(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QTest::keyClick(QApplication::focusWidget(), static_cast<Qt::Key>(key), modifiers);
  }

  bool wheel(int delta, Qt::KeyboardModifiers modifiers = Qt::ControlModifier) {
    // Asks for the proxy at each call, so after a navigation the event goes to the widget the page
    // is drawn in now.
    QWidget *page = view_->focusProxy();
    const QPointF at(200, 200);
    // The turn goes in as an angle delta, in eighths of a degree: 120 is one notch of a common
    // wheel, positive away from the user. The pixel delta stays empty.
    QWheelEvent event(at, page->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, modifiers, Qt::NoScrollPhase,
                      false);
    return QApplication::sendEvent(page, &event);
  }

  // The engine marks matches in yellow and the current one in orange; nothing else on the test
  // pages or in the bar has those colours.
  int highlighted_pixels() const {
    const QImage shot = view_->grab().toImage();
    int found = 0;
    for (int y = 0; y < shot.height(); ++y) {
      for (int x = 0; x < shot.width(); ++x) {
        const QColor c = shot.pixelColor(x, y);
        // Pure yellow (255, 255, 0) passes; white fails on blue, black and pure red fail on green.
        // The green bound is the looser one so that orange passes too.
        if (c.red() > 200 && c.green() > 120 && c.blue() < 100) ++found;
      }
    }
    return found;
  }

  enum class Leave { reload, another_document, another_site, renderer_restart };

  bool leave_page(Leave how) {
    switch (how) {
      case Leave::reload:
        return load([&] { view_->reload(); });
      case Leave::another_document:
        return load([&] { view_->setHtml(QStringLiteral("<p>another</p>")); });
      case Leave::another_site:
        return load([&] { view_->setUrl(platform::asset_url(QStringLiteral("/blank-test.html"))); });
      case Leave::renderer_restart: {
        // The crash is awaited as the end of the render process, not as a load. Only after that
        // signal does the reload start, and its own loadFinished is the one that counts.
        QSignalSpy ended(view_->page(), &QWebEnginePage::renderProcessTerminated);
        view_->setUrl(QUrl(QStringLiteral("chrome://crash")));
        return ended.wait(15000) && load([&] { view_->reload(); });
      }
    }
    // Each enumerator returns above; this covers a value outside the enum and gives every path a
    // result.
    return false;
  }

  platform::PageZoom *attach_zoom(double initial) {
    return platform::PageZoom::attach(view_.get(), initial, [this](double factor) { chosen_ << percent(factor); });
  }

 private slots:
  void initTestCase() {
    // Views made without a profile use the default one, so installing the handler here once serves
    // each view init() creates. The handler is the profile's child and lives as long as it does.
    QWebEngineProfile *profile = QWebEngineProfile::defaultProfile();
    profile->installUrlSchemeHandler(platform::asset_scheme, new platform::AssetSchemeHandler(profile));
  }

  void init() {
    view_ = std::make_unique<QWebEngineView>();
    chosen_.clear();
  }

  // Runs after a failed check too, so the view is gone before the next one is made and while the
  // application still exists.
  void cleanup() { view_.reset(); }

  void find_counts_matches_as_the_user_types_and_steps() {
    auto *bar = platform::FindBar::attach(view_.get());
    QVERIFY(show_page(five_apples));
    auto *field = bar->findChild<QLineEdit *>(QStringLiteral("find_text"));
    auto *count = bar->findChild<QLabel *>(QStringLiteral("find_count"));
    QVERIFY(bar->isHidden());

    key(Qt::Key_F, Qt::ControlModifier);
    QVERIFY(bar->isVisible());
    QCOMPARE(QApplication::focusWidget(), field);
    QTest::keyClicks(field, QStringLiteral("apple"));
    // The engine counts matches asynchronously, hence the retrying comparisons. The text is the
    // current match, then the total.
    QTRY_COMPARE(count->text(), QStringLiteral("1/5"));
    key(Qt::Key_Return);
    QTRY_COMPARE(count->text(), QStringLiteral("2/5"));
    // The keypad's Enter has a key code of its own, apart from Return, so it needs its own check.
    key(Qt::Key_Enter, Qt::KeypadModifier);
    QTRY_COMPARE(count->text(), QStringLiteral("3/5"));
    key(Qt::Key_Return, Qt::ShiftModifier);
    QTRY_COMPARE(count->text(), QStringLiteral("2/5"));
    QTest::mouseClick(bar->findChild<QToolButton *>(QStringLiteral("find_next")), Qt::LeftButton);
    QTRY_COMPARE(count->text(), QStringLiteral("3/5"));
    QTest::mouseClick(bar->findChild<QToolButton *>(QStringLiteral("find_previous")), Qt::LeftButton);
    QTRY_COMPARE(count->text(), QStringLiteral("2/5"));
    // The button clicks must leave the focus in the field, since the keys that follow are sent to
    // the focused widget.
    QCOMPARE(QApplication::focusWidget(), field);

    key(Qt::Key_S);
    QTRY_COMPARE(count->text(), QStringLiteral("无结果"));
    key(Qt::Key_Backspace);
    // Only the total is checked: which match is current after a search that found nothing is left
    // open.
    QTRY_VERIFY(count->text().endsWith(QLatin1String("/5")));
    field->selectAll();
    key(Qt::Key_Backspace);
    QTRY_COMPARE(count->text(), QString());

    // Ctrl+F in an open bar makes the text ready to be typed over, and searches nothing.
    QTest::keyClicks(field, QStringLiteral("apple"));
    QTRY_COMPARE(count->text(), QStringLiteral("1/5"));
    // Leaves the caret at the end with nothing selected, so the selection checked next can only
    // come from Ctrl+F.
    key(Qt::Key_End);
    key(Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(field->selectedText(), QStringLiteral("apple"));
    // One Return moves 1/5 to 2/5. Had Ctrl+F searched as well, the count would be one further on.
    key(Qt::Key_Return);
    QTRY_COMPARE(count->text(), QStringLiteral("2/5"));
  }

  void escape_closes_the_bar_and_takes_the_highlight_away() {
    auto *bar = platform::FindBar::attach(view_.get());
    QVERIFY(show_page(five_apples));
    auto *field = bar->findChild<QLineEdit *>(QStringLiteral("find_text"));
    auto *count = bar->findChild<QLabel *>(QStringLiteral("find_count"));
    key(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(field, QStringLiteral("apple"));
    QTRY_COMPARE(count->text(), QStringLiteral("1/5"));
    // The highlight must be seen first, or finding no such pixels after Escape would prove
    // nothing.
    QTRY_VERIFY(highlighted_pixels() > 0);

    key(Qt::Key_Escape);
    QVERIFY(bar->isHidden());
    QVERIFY(page_has_focus());
    QTRY_COMPARE(highlighted_pixels(), 0);

    // Opened again, the bar offers its text to be typed over and shows its matches again.
    key(Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(field->selectedText(), QStringLiteral("apple"));
    QTRY_VERIFY(count->text().endsWith(QLatin1String("/5")));
    QTRY_VERIFY(highlighted_pixels() > 0);
  }

  void a_new_document_is_searched_again() {
    auto *bar = platform::FindBar::attach(view_.get());
    QVERIFY(show_page(five_apples));
    auto *count = bar->findChild<QLabel *>(QStringLiteral("find_count"));
    key(Qt::Key_F, Qt::ControlModifier);
    QTest::keyClicks(QApplication::focusWidget(), QStringLiteral("apple"));
    // Steps off the first match on purpose: the new page must then show 1/2, where a position
    // carried over would show 2/2.
    key(Qt::Key_Return);
    QTRY_COMPARE(count->text(), QStringLiteral("2/5"));

    QVERIFY(load([&] { view_->setHtml(QStringLiteral("<p>apple</p><p>apple</p>")); }));
    QTRY_COMPARE(count->text(), QStringLiteral("1/2"));
  }

  // At the top right of the view whatever its size, and above the page even once the engine has
  // put a new widget for it into the view (here for a page of another site).
  void the_bar_stays_over_the_pages_corner() {
    auto *bar = platform::FindBar::attach(view_.get());
    QVERIFY(show_page(five_apples));
    key(Qt::Key_F, Qt::ControlModifier);
    const auto in_corner = [&] {
      // QRect::right() is x + width - 1, so a bar flush with the edge of an 800 wide view has
      // right() 799 and a gap of 0.
      const int gap = view_->width() - 1 - bar->geometry().right();
      return bar->y() == 0 && gap >= 0 && gap < 40;
    };
    QVERIFY(in_corner());

    view_->resize(520, 400);
    QTRY_COMPARE(view_->width(), 520);
    QVERIFY(in_corner());

    // A QPointer turns null if the engine deletes the old widget, so a new widget that happens to
    // get the same address is not mistaken for it.
    const QPointer<QWidget> first_page_widget = view_->focusProxy();
    QVERIFY(load([&] { view_->setUrl(platform::asset_url(QStringLiteral("/blank-test.html"))); }));
    QTRY_VERIFY(view_->focusProxy() && view_->focusProxy() != first_page_widget);
    // childAt() gives the topmost child at that point, which may be a field or label inside the
    // bar, so descendants of the bar count too.
    QWidget *top = view_->childAt(bar->geometry().center());
    QVERIFY(top == bar || bar->isAncestorOf(top));
  }

  void keys_step_through_the_levels_to_either_end_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QList<int>>("steps");
    // Both lists start beside 100, the level the test begins at, and end at the limits, 500 and
    // 25.
    const QList<int> up{110, 125, 150, 175, 200, 250, 300, 400, 500};
    const QList<int> down{90, 80, 75, 67, 50, 33, 25};
    // A lone Qt::ControlModifier is a plain enum value and would not match the column's flags
    // type, hence the conversion. Two modifiers joined with | already have that type.
    QTest::newRow("Ctrl+=") << int(Qt::Key_Equal) << Qt::KeyboardModifiers(Qt::ControlModifier) << up;
    QTest::newRow("Ctrl++") << int(Qt::Key_Plus) << Qt::KeyboardModifiers(Qt::ControlModifier) << up;
    QTest::newRow("Ctrl+Shift+= as a layout sends it")
        << int(Qt::Key_Plus) << (Qt::ControlModifier | Qt::ShiftModifier) << up;
    QTest::newRow("Ctrl+Shift+=") << int(Qt::Key_Equal) << (Qt::ControlModifier | Qt::ShiftModifier) << up;
    QTest::newRow("Ctrl+keypad +") << int(Qt::Key_Plus) << (Qt::ControlModifier | Qt::KeypadModifier) << up;
    QTest::newRow("Ctrl+-") << int(Qt::Key_Minus) << Qt::KeyboardModifiers(Qt::ControlModifier) << down;
    QTest::newRow("Ctrl+keypad -") << int(Qt::Key_Minus) << (Qt::ControlModifier | Qt::KeypadModifier) << down;
  }

  void keys_step_through_the_levels_to_either_end() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QList<int>, steps);
    auto *zoom = attach_zoom(1.0);
    QVERIFY(show_page(five_apples));

    // Two presses more than there are levels, 11 for the nine steps up: the extra ones must report
    // nothing. The fetched variable hides the method of the same name, hence this->.
    for (int i = 0; i < steps.size() + 2; ++i) this->key(key, modifiers);
    QCOMPARE(chosen_, steps);
    QCOMPARE(percent(zoom->factor()), steps.last());
    QCOMPARE(percent(view_->zoomFactor()), steps.last());
    QTRY_COMPARE(page_percent(), steps.last());

    this->key(Qt::Key_0, Qt::ControlModifier);
    // The reset counts as a choice as well, so 100 is added to the reported steps.
    QCOMPARE(chosen_, steps + QList<int>{100});
    QTRY_COMPARE(page_percent(), 100);
  }

  void ctrl_wheel_steps_by_notches_data() {
    QTest::addColumn<QList<int>>("turns");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<QList<int>>("steps");
    const auto ctrl = Qt::KeyboardModifiers(Qt::ControlModifier);
    QTest::newRow("notches each way") << QList<int>{120, 120, -120} << ctrl << QList<int>{110, 125, 110};
    // Parentheses matter: this is eight turns of 15, together 120 or one notch. Braces would make
    // a list of the two numbers 8 and 15.
    QTest::newRow("a fine wheel's parts add up to a notch") << QList<int>(8, 15) << ctrl << QList<int>{110};
    // Twelve notches against nine levels, and ten against seven in the next row, so the surplus
    // runs into the limit.
    QTest::newRow("past the top") << QList<int>(12, 120) << ctrl
                                  << QList<int>{110, 125, 150, 175, 200, 250, 300, 400, 500};
    QTest::newRow("past the bottom") << QList<int>(10, -120) << ctrl << QList<int>{90, 80, 75, 67, 50, 33, 25};
    QTest::newRow("no Ctrl") << QList<int>{-120, -120} << Qt::KeyboardModifiers() << QList<int>{};
  }

  void ctrl_wheel_steps_by_notches() {
    QFETCH(QList<int>, turns);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(QList<int>, steps);
    auto *zoom = attach_zoom(1.0);
    QVERIFY(show_page(QStringLiteral("<body style='height: 5000px'>tall</body>")));

    for (const int turn : turns) wheel(turn, modifiers);
    QCOMPARE(chosen_, steps);
    // With no steps expected the zoom stays where it began, and last() must not be called on an
    // empty list.
    const int now = steps.isEmpty() ? 100 : steps.last();
    QCOMPARE(percent(zoom->factor()), now);
    QTRY_COMPARE(page_percent(), now);
    // A wheel without Ctrl is the page's, to scroll with.
    if (!(modifiers & Qt::ControlModifier)) QTRY_VERIFY(evaluate(QStringLiteral("window.scrollY")).toDouble() > 0);
  }

  void zoom_outlasts_the_page_data() {
    QTest::addColumn<Leave>("leave");
    QTest::addColumn<bool>("new_page_widget");
    QTest::newRow("reload") << Leave::reload << false;
    QTest::newRow("another document") << Leave::another_document << false;
    QTest::newRow("another site") << Leave::another_site << true;
    QTest::newRow("renderer restart") << Leave::renderer_restart << true;
  }

  // The user's zoom stays, and Ctrl+wheel still reaches it through whatever widget the page is
  // drawn in afterwards.
  void zoom_outlasts_the_page() {
    QFETCH(Leave, leave);
    QFETCH(bool, new_page_widget);
    auto *zoom = attach_zoom(1.0);
    QVERIFY(show_page(five_apples));
    key(Qt::Key_Equal, Qt::ControlModifier);
    key(Qt::Key_Equal, Qt::ControlModifier);
    // Waits until the page really renders at 125 (100, 110, 125) before leaving it, so the
    // navigation does not overtake the zoom change.
    QTRY_COMPARE(page_percent(), 125);

    const QPointer<QWidget> page_widget = view_->focusProxy();
    QVERIFY(leave_page(leave));
    if (new_page_widget) QTRY_VERIFY(view_->focusProxy() && view_->focusProxy() != page_widget);
    QCOMPARE(percent(view_->zoomFactor()), 125);
    // Compared once, without retrying: when the load has finished, the page must already be at the
    // kept zoom.
    QCOMPARE(page_percent(), 125);

    QVERIFY(wheel(120));
    QCOMPARE(percent(zoom->factor()), 150);
    QTRY_COMPARE(page_percent(), 150);
    // Two keys and one notch make three entries, so the navigation in between reported nothing of
    // its own.
    QCOMPARE(chosen_, (QList<int>{110, 125, 150}));
  }

  void a_stored_factor_is_taken_when_usable_data() {
    QTest::addColumn<double>("stored");
    QTest::addColumn<int>("taken");
    QTest::addColumn<int>("next");
    QTest::newRow("150 %") << 1.5 << 150 << 175;
    // A usable factor is kept as it is, not moved to a level, and the next step goes to the
    // nearest level above: 33 to 50, and 130 in the row below to 150.
    QTest::newRow("one third, rounded") << 0.333 << 33 << 50;
    QTest::newRow("between steps") << 1.3 << 130 << 150;
    QTest::newRow("500 %") << 5.0 << 500 << 500;
    QTest::newRow("NaN") << std::nan("") << 100 << 110;
    QTest::newRow("infinity") << HUGE_VAL << 100 << 110;
    QTest::newRow("zero") << 0.0 << 100 << 110;
    QTest::newRow("negative") << -1.5 << 100 << 110;
    QTest::newRow("1e9") << 1e9 << 100 << 110;
    // Values outside 25 to 500 % fall back to 100 and are not clamped: 5.5 gives 100, not 500.
    QTest::newRow("just past 500 %") << 5.5 << 100 << 110;
    QTest::newRow("just under 25 %") << 0.2 << 100 << 110;
  }

  void a_stored_factor_is_taken_when_usable() {
    QFETCH(double, stored);
    QFETCH(int, taken);
    QFETCH(int, next);
    auto *zoom = attach_zoom(stored);
    QVERIFY(show_page(five_apples));
    QCOMPARE(percent(zoom->factor()), taken);
    QCOMPARE(page_percent(), taken);
    // Taking over the stored factor is not a choice of the user's, so it must not be handed out to
    // be stored again.
    QVERIFY(chosen_.isEmpty());

    key(Qt::Key_Plus, Qt::ControlModifier);
    QCOMPARE(percent(zoom->factor()), next);
    // At 500 the key has nowhere to go, so next equals taken and no report is expected.
    QCOMPARE(chosen_, next == taken ? QList<int>{} : QList<int>{next});
  }
};

// Written out instead of using QTEST_MAIN because the URL scheme has to be registered, and the
// context sharing attribute set, before the application object exists.
int main(int argc, char *argv[]) {
  tessivo::platform::register_asset_scheme();
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  TestPageTools test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_page_tools.moc"

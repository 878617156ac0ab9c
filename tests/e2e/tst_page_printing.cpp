// Printing pages in the real engine: window.print(), a frame's window.print() and Ctrl+P bring up
// the print dialog, what it accepts is printed (here into a PDF file whose text is read back), what
// it cancels is not, and a view that goes while the dialog is open or the print runs takes nothing
// down with it.
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintDialog>
#include <QProcess>
#include <QPushButton>
#include <QStandardPaths>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>
#include <csignal>

#include "platform/messages.h"
#include "platform/web/page_printing.h"
#include "support/child_processes.h"

using namespace tessivo;

namespace {

// The frame stands for a report the workbench shows inside its page, with a print button of its own.
const QString page_html = QStringLiteral(
    "<!doctype html><meta charset='utf-8'><title>打印页</title>"
    "<h1>打印测试 Quokka</h1><p><input id='field'></p>"
    "<iframe name='report' srcdoc=\"<meta charset='utf-8'><h2>框架报表 Wombat</h2>\"></iframe>");

// Both return at once, dialog or not: window.print() never waits for printing here.
const QString print_in_page = QStringLiteral("window.print(), 'returned'");
// The frame's own script calls it, as its print button would.
const QString print_in_frame = QStringLiteral("frames.report.eval('window.print()'), 'returned'");

template <typename Dialog>
QList<Dialog *> visible_windows() {
  QList<Dialog *> found;
  for (QWidget *w : QApplication::topLevelWidgets())
    if (auto *d = qobject_cast<Dialog *>(w); d && d->isVisible()) found << d;
  return found;
}

// Whatever the event loop was given before this call has run once it returns.
bool drain_event_loop() {
  bool reached = false;
  QMetaObject::invokeMethod(
      qApp, [&] { reached = true; }, Qt::QueuedConnection);
  return QTest::qWaitFor([&] { return reached; }, 5000);
}

}  // namespace

class TestPagePrinting : public QObject {
  Q_OBJECT

 public:
  enum class Failure { unwritable_file, dead_process, removed_frame };
  Q_ENUM(Failure)

 private:
  QTemporaryDir dir_;
  std::unique_ptr<QWebEngineView> view_;

  std::unique_ptr<QWebEngineView> printing_view() {
    auto view = std::make_unique<QWebEngineView>();
    view->resize(800, 600);
    platform::attach_printing(view.get());
    platform::attach_printing(view.get());  // a second attachment must not print twice
    QSignalSpy loaded(view.get(), &QWebEngineView::loadFinished);
    view->setHtml(page_html);
    view->show();
    if (!loaded.wait(15000)) return nullptr;
    return view;
  }

  QVariant run(QWebEngineView *view, const QString &script) {
    QVariant result;
    bool answered = false;
    view->page()->runJavaScript(script, [&](const QVariant &v) {
      result = v;
      answered = true;
    });
    if (!QTest::qWaitFor([&] { return answered; }, 10000)) qWarning("no answer to %s", qPrintable(script));
    return result;
  }

  // Asks for printing from the page (or its frame) and returns the one print dialog that it brings up.
  QPrintDialog *dialog_from_page(QWebEngineView *view, const QString &script = print_in_page) {
    if (run(view, script) != QStringLiteral("returned")) return nullptr;
    if (!QTest::qWaitFor([] { return visible_windows<QPrintDialog>().size() == 1; }, 10000)) return nullptr;
    return visible_windows<QPrintDialog>().constFirst();
  }

  // Asks for printing and returns once Qt has announced the request and the event loop has run
  // whatever that set off.
  bool ask(QWebEngineView *view, const QString &script) {
    QSignalSpy page(view, &QWebEngineView::printRequested);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QSignalSpy frame(view, &QWebEngineView::printRequestedByFrame);
#else
    QSignalSpy &frame = page;  // Qt 6.4 announces a frame's request as the page's
#endif
    if (run(view, script) != QStringLiteral("returned")) return false;
    return QTest::qWaitFor([&] { return !page.isEmpty() || !frame.isEmpty(); }, 10000) && drain_event_loop();
  }

  static void choose_pdf_file(QPrintDialog *dialog, const QString &path) {
    auto *printers = dialog->findChild<QComboBox *>(QStringLiteral("printers"));
    auto *file = dialog->findChild<QLineEdit *>(QStringLiteral("filename"));
    QVERIFY(printers && file);
    printers->setCurrentIndex(printers->count() - 1);  // "Print to File (PDF)" comes last
    file->setText(path);
  }

  static void click_print(QPrintDialog *dialog) {
    QPushButton *print = dialog->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok);
    QVERIFY(print);
    QTest::mouseClick(print, Qt::LeftButton);
  }

  // The text of a PDF file, or nothing when the file is none.
  static QString pdf_text(const QString &path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.read(5) != "%PDF-") return {};
    QProcess pdftotext;
    pdftotext.start(QStringLiteral("pdftotext"), {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, "-"});
    if (!pdftotext.waitForFinished(30000) || pdftotext.exitCode() != 0) return {};
    return QString::fromUtf8(pdftotext.readAllStandardOutput());
  }

  static bool holds_the_page(const QString &text) {
    return text.contains(QStringLiteral("打印测试")) && text.contains(QStringLiteral("Quokka"));
  }

  static bool holds_the_frame(const QString &text) {
    return text.contains(QStringLiteral("框架报表")) && text.contains(QStringLiteral("Wombat"));
  }

  static void verify_pdf_of_the_page(const QString &path) {
    const QString text = pdf_text(path);
    QVERIFY2(holds_the_page(text), qPrintable(text));
  }

  // The frame alone where the engine prints frames; Qt 6.4 prints the whole page for them.
  static void verify_pdf_of_the_frame(const QString &path) {
    const QString text = pdf_text(path);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    QVERIFY2(holds_the_frame(text) && !text.contains(QStringLiteral("Quokka")), qPrintable(text));
#else
    QVERIFY2(holds_the_page(text) && holds_the_frame(text), qPrintable(text));
#endif
  }

 private slots:
  void initTestCase() {
    QVERIFY(dir_.isValid());
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty(),
             "pdftotext is missing: run scripts/install-deps.sh");
  }

  void init() {
    view_ = printing_view();
    QVERIFY(view_);
  }

  void cleanup() {
    for (QMessageBox *box : visible_windows<QMessageBox>()) box->reject();
    for (QPrintDialog *dialog : visible_windows<QPrintDialog>()) dialog->reject();
    view_.reset();
  }

  void requests_bring_up_the_print_dialog_data() {
    QTest::addColumn<bool>("keys");
    // The request itself, or what takes the focus before the keys.
    QTest::addColumn<QString>("script");
    QTest::newRow("window.print()") << false << print_in_page;
    QTest::newRow("a frame's window.print()") << false << print_in_frame;
    QTest::newRow("Ctrl+P") << true << QString();
    QTest::newRow("Ctrl+P in a text field") << true << QStringLiteral("document.getElementById('field').focus()");
    QTest::newRow("Ctrl+P in the frame") << true << QStringLiteral("frames.report.focus()");
  }

  void requests_bring_up_the_print_dialog() {
    QFETCH(bool, keys);
    QFETCH(QString, script);
    QPrintDialog *dialog = nullptr;
    if (!keys) {
      dialog = dialog_from_page(view_.get(), script);
    } else {
      view_->activateWindow();
      QVERIFY(QTest::qWaitForWindowActive(view_.get()));
      view_->setFocus();
      if (!script.isEmpty()) run(view_.get(), script);
      QTest::keySequence(QApplication::focusWidget(), QKeySequence::Print);
      QTRY_COMPARE(visible_windows<QPrintDialog>().size(), 1);
      dialog = visible_windows<QPrintDialog>().constFirst();
    }
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), platform::msg::print_title);
    QCOMPARE(dialog->windowModality(), Qt::WindowModal);
    QCOMPARE(dialog->parentWidget(), view_.get());

    // Asked again while the dialog is open, by the page or its frame: still the one dialog.
    QVERIFY(ask(view_.get(), print_in_page));
    QVERIFY(ask(view_.get(), print_in_frame));
    QCOMPARE(visible_windows<QPrintDialog>(), QList<QPrintDialog *>{dialog});

    // Cancelled with a file chosen: nothing is written, nothing reported, and the next request is
    // answered again (it would be dropped while a print ran).
    const QString path = dir_.filePath(QStringLiteral("cancelled.pdf"));
    choose_pdf_file(dialog, path);
    QPointer<QPrintDialog> cancelled = dialog;
    dialog->reject();
    QTRY_VERIFY(!cancelled);
    QVERIFY(dialog_from_page(view_.get()));
    QVERIFY(!QFile::exists(path));
    QVERIFY(visible_windows<QMessageBox>().isEmpty());
  }

  void the_accepted_dialog_prints_the_page() {
    // A file of this name left from before would make the dialog ask whether to overwrite it.
    const QString path = dir_.filePath(QString::fromLatin1(QTest::currentTestFunction()) + QStringLiteral(".pdf"));
    QPrintDialog *dialog = dialog_from_page(view_.get());
    QVERIFY(dialog);
    choose_pdf_file(dialog, path);
    // The frame asks while the page's print is chosen: dropped, the print is still the page's.
    QVERIFY(ask(view_.get(), print_in_frame));
    QSignalSpy written(view_->page(), &QWebEnginePage::pdfPrintingFinished);
    click_print(dialog);
    // A request while the print runs is dropped.
    emit view_->printRequested();
    QVERIFY(drain_event_loop());
    QVERIFY(visible_windows<QPrintDialog>().isEmpty());
    QVERIFY(written.wait(30000));
    QCOMPARE(written.takeFirst(), (QVariantList{path, true}));
    verify_pdf_of_the_page(path);
    if (QTest::currentTestFailed()) return;
    QVERIFY(visible_windows<QMessageBox>().isEmpty());

    // Once it has ended the next print can begin, and the dialog offers the last choice.
    QVERIFY(QFile::remove(path));
    dialog = dialog_from_page(view_.get());
    QVERIFY(dialog);
    QCOMPARE(dialog->findChild<QLineEdit *>(QStringLiteral("filename"))->text(), path);
    click_print(dialog);
    QVERIFY(written.wait(30000));
    QCOMPARE(written.takeFirst(), (QVariantList{path, true}));
    verify_pdf_of_the_page(path);
  }

  // A report in a frame prints as a browser prints it: the frame alone, into the same dialog.
  void a_frame_prints_itself() {
    const QString path = dir_.filePath(QStringLiteral("frame.pdf"));
    QPrintDialog *dialog = dialog_from_page(view_.get(), print_in_frame);
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), platform::msg::print_title);
    QCOMPARE(dialog->parentWidget(), view_.get());
    choose_pdf_file(dialog, path);
    // The page asks while the frame's print is chosen: dropped, the print is still the frame's.
    QVERIFY(ask(view_.get(), print_in_page));
    QSignalSpy written(view_->page(), &QWebEnginePage::pdfPrintingFinished);
    click_print(dialog);
    QVERIFY(written.wait(30000));
    QCOMPARE(written.takeFirst(), (QVariantList{path, true}));
    verify_pdf_of_the_frame(path);
    if (QTest::currentTestFailed()) return;
    QVERIFY(visible_windows<QMessageBox>().isEmpty());
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    QSKIP("Qt 6.4 announces a frame's window.print() as the page's and prints the whole page for it");
#endif

    // The page's next request prints the page again.
    QVERIFY(QFile::remove(path));
    dialog = dialog_from_page(view_.get());
    QVERIFY(dialog);
    click_print(dialog);
    QVERIFY(written.wait(30000));
    QCOMPARE(written.takeFirst(), (QVariantList{path, true}));
    verify_pdf_of_the_page(path);
  }

  void a_failed_print_is_reported_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<Failure>("failure");
    // The folder is gone by the time the page is written: accepted without the dialog's own check.
    QTest::newRow("the file cannot be written") << print_in_page << Failure::unwritable_file;
    // The page's process is gone by the time the dialog is accepted.
    QTest::newRow("the page's process dies") << print_in_page << Failure::dead_process;
    QTest::newRow("the page's process dies under a frame's print") << print_in_frame << Failure::dead_process;
    // The page took the frame away while the dialog was open.
    QTest::newRow("the frame is gone") << print_in_frame << Failure::removed_frame;
  }

  void a_failed_print_is_reported() {
    QFETCH(QString, script);
    QFETCH(Failure, failure);
#if QT_VERSION < QT_VERSION_CHECK(6, 8, 0)
    if (failure == Failure::removed_frame)
      QSKIP("Qt 6.4 prints the whole page for a frame's print(), and it is still there");
#endif
    QPrintDialog *dialog = dialog_from_page(view_.get(), script);
    QVERIFY(dialog);
    const QString folder = failure == Failure::unwritable_file ? dir_.filePath(QStringLiteral("gone")) : dir_.path();
    choose_pdf_file(dialog, QDir(folder).filePath(QString::fromLatin1(QTest::currentDataTag()) + ".pdf"));
    if (failure == Failure::removed_frame)
      QCOMPARE(run(view_.get(), QStringLiteral("document.querySelector('iframe').remove(), frames.length")).toInt(), 0);
    if (failure == Failure::dead_process) {
      // Killed from outside while the dialog is open, as the system ends a renderer that uses too
      // much memory. (One killed while the engine makes the PDF takes the engine down with it in
      // about two runs of five: a fault of Qt 6.4 that no caller can stop.)
      QSignalSpy died(view_->page(), &QWebEnginePage::renderProcessTerminated);
      QVERIFY(test::signal_process(view_->page()->renderProcessPid(), SIGKILL));
      QVERIFY(died.wait(10000));
    }
    dialog->accept();
    QTRY_COMPARE(visible_windows<QMessageBox>().size(), 1);
    QMessageBox *box = visible_windows<QMessageBox>().constFirst();
    QCOMPARE(box->windowTitle(), platform::msg::print_failed_title);
    QCOMPARE(box->text(), platform::msg::print_failed_text);
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    box->accept();

    // The failed print is over: the next one may begin.
    QSignalSpy loaded(view_.get(), &QWebEngineView::loadFinished);
    view_->setHtml(page_html);
    QVERIFY(loaded.wait(15000));
    QVERIFY(dialog_from_page(view_.get()));
  }

  void a_view_deleted_while_the_dialog_is_open_takes_it_along() {
    QPointer<QPrintDialog> dialog = dialog_from_page(view_.get());
    QVERIFY(dialog);
    view_.reset();
    QTRY_VERIFY(!dialog);
    // The engine still prints for another view.
    view_ = printing_view();
    QVERIFY(view_);
    the_accepted_dialog_prints_the_page();
  }

  void a_view_closed_while_printing_goes_once_the_print_has_ended_data() {
    QTest::addColumn<bool>("frame");
    QTest::newRow("the page's print") << false;
    QTest::newRow("a frame's print") << true;
  }

  // A closed window is deleted later; one whose page is printing stays until the print has ended,
  // and the print is whole. (Qt 6.4 itself crashes when a page is deleted outright while it makes
  // the print's data.)
  void a_view_closed_while_printing_goes_once_the_print_has_ended() {
    QFETCH(bool, frame);
    const QString path = dir_.filePath(QString::fromLatin1(QTest::currentDataTag()) + QStringLiteral(".pdf"));
    QPrintDialog *dialog = dialog_from_page(view_.get(), frame ? print_in_frame : print_in_page);
    QVERIFY(dialog);
    choose_pdf_file(dialog, path);
    QSignalSpy written(view_->page(), &QWebEnginePage::pdfPrintingFinished);
    click_print(dialog);
    QPointer<QWebEngineView> closed = view_.release();
    closed->deleteLater();
    QVERIFY(written.wait(30000));
    QCOMPARE(written.takeFirst(), (QVariantList{path, true}));
    QTRY_VERIFY(!closed);
    if (frame)
      verify_pdf_of_the_frame(path);
    else
      verify_pdf_of_the_page(path);
    QVERIFY(visible_windows<QMessageBox>().isEmpty());
  }
};

int main(int argc, char *argv[]) {
  // The print dialog proposes files in, and watches, the home folder: the test gets one of its own.
  QTemporaryDir home;
  qputenv("HOME", home.path().toLocal8Bit());
  for (const char *name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"}) qunsetenv(name);
  QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
  QApplication app(argc, argv);
  TestPagePrinting test;
  return QTest::qExec(&test, argc, argv);
}
#include "tst_page_printing.moc"

#include "platform/web/page_printing.h"

#include <QApplication>
#include <QEvent>
#include <QKeySequence>
#include <QList>
#include <QMessageBox>
#include <QPointer>
#include <QShortcut>
#include <QWebEnginePage>
#include <QWebEngineView>
// Spelled with their module: the Windows check (scripts/windows-check.sh) puts only the folders of
// the other Qt modules on its include path.
#include <QtPrintSupport/QPrintDialog>
#include <QtPrintSupport/QPrinter>
#include <memory>
#include <optional>

#include "platform/messages.h"

namespace tessivo::platform {

namespace {

const QString printing_name = QStringLiteral("tessivo-page-printing");

// A printer gets the page from Qt 6.4 as one image a page. Past 300 dpi text looks no sharper on
// paper, while every step up costs memory by the square: an A4 page at 600 dpi is about 140 MB.
constexpr int max_image_dpi = 300;

// The printer's document name names the print job in the system's queue and the PDF file the
// dialog proposes, so it may not hold a folder separator.
QString document_name(QString title) {
  title.replace(u'/', u'-');
  title.replace(u'\\', u'-');
  return title.trimmed();
}

class PagePrinting : public QObject {
 public:
  explicit PagePrinting(QWebEngineView *view) : QObject(view), view_(view) {
    setObjectName(printing_name);
    // Qt announces window.print() on the page and again on its view; the view's follows whichever
    // page it shows. Qt 6.4 announces a frame's window.print() there too, and prints the whole page
    // for it.
    connect(view, &QWebEngineView::printRequested, this, &PagePrinting::request);
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // From 6.8 a frame's print() has a signal of its own, and a browser prints that frame alone.
    connect(view, &QWebEngineView::printRequestedByFrame, this, [this](const QWebEngineFrame &frame) {
      if (request()) frame_ = frame;
    });
#endif
    connect(new QShortcut(QKeySequence::Print, view), &QShortcut::activated, this, &PagePrinting::request);
    view->installEventFilter(this);
  }

  ~PagePrinting() override {
    // The dialog reads the printer until it is gone, and its end is no choice of the user's.
    if (dialog_) dialog_->disconnect(this);
    delete dialog_;
    // Deleted outright while a print runs: Qt draws onto the printer from a thread of its own, which
    // outlives the view and tells only the view when it is done. The printer is left to it rather
    // than freed under it.
    if (stage_ == Stage::printing_images) (void)printer_.release();
  }

 protected:
  // A view that is deleted later (as a closed window is) waits until its print has ended: Qt 6.4
  // crashes when a page goes while it still makes the print's data, and its printing thread draws
  // onto the printer after that.
  bool eventFilter(QObject *watched, QEvent *event) override {
    if (watched != view_ || event->type() != QEvent::DeferredDelete || !printing()) return false;
    delete_when_done_ = true;
    return true;
  }

 private:
  enum class Stage { idle, choosing, writing_pdf, printing_images };

  bool printing() const {
    return stage_ == Stage::writing_pdf || stage_ == Stage::printing_images;
  }

  // Whether the request is taken: then the page prints, unless the caller names its frame.
  bool request() {
    // One print at a time, as in a browser: what is asked meanwhile is dropped, not queued.
    if (stage_ != Stage::idle) return false;
    stage_ = Stage::choosing;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    frame_.reset();
#endif
    // Never inside the engine's call: the dialog opens from the event loop. (Qt 6.4 already sends
    // printRequested from a timer of its own, which is nothing to build on.)
    QMetaObject::invokeMethod(this, &PagePrinting::open_dialog, Qt::QueuedConnection);
    return true;
  }

  void open_dialog() {
    if (!printer_) printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
    printer_->setDocName(document_name(view_->title()));
    dialog_ = new QPrintDialog(printer_.get(), view_);
    dialog_->setWindowTitle(msg::print_title);
    dialog_->setAttribute(Qt::WA_DeleteOnClose);
    connect(dialog_, &QDialog::finished, this, [this](int result) {
      if (result == QDialog::Accepted)
        print();
      else
        stage_ = Stage::idle;
    });
    // open(), not exec(): window-modal, and no event loop of its own that everything else would
    // have to run inside.
    dialog_->open();
  }

  void print() {
    QWebEnginePage *page = view_->page();
    if (printer_->outputFormat() == QPrinter::PdfFormat) {
      // QWebEngineView::print would fill the file with one image a page: megabytes each, and no
      // text to find or copy. The engine writes the PDF itself, as a browser saves one.
      stage_ = Stage::writing_pdf;
      const QString path = printer_->outputFileName();
      job_ = {connect(page, &QWebEnginePage::pdfPrintingFinished, this,
                      [this, path](const QString &written, bool ok) {
                        if (written == path) finish(ok);
                      }),
              // The engine never reports a PDF whose page died with its process.
              connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] { finish(false); })};
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
      if (frame_) {
        // Qt takes no layout for a frame: its PDF comes on A4, portrait, without margins, whatever
        // the dialog chose. A frame whose page no longer has it would never be reported: Qt ignores
        // the call.
        if (frame_->isValid())
          frame_->printToPdf(path);
        else
          finish(false);
        return;
      }
#endif
      page->printToPdf(path, printer_->pageLayout(), printer_->pageRanges());
      return;
    }
    // A printer gets the whole page, for a frame's request too: QWebEngineView::print has no frame
    // to take, even in Qt 6.8.
    stage_ = Stage::printing_images;
    if (printer_->resolution() > max_image_dpi) printer_->setResolution(max_image_dpi);
    job_ = {connect(view_, &QWebEngineView::printFinished, this, &PagePrinting::finish)};
    view_->print(printer_.get());
  }

  void finish(bool ok) {
    for (const QMetaObject::Connection &c : std::as_const(job_)) disconnect(c);
    job_.clear();
    stage_ = Stage::idle;
    if (delete_when_done_) {
      // The deletion the filter held back, done now. Not through deleteLater: Qt 6.8 ignores a
      // second call once the first one's event was posted, even when a filter took that event
      // (6.4 posted it again).
      QMetaObject::invokeMethod(
          qApp, [view = QPointer<QWebEngineView>(view_)] { delete view.data(); }, Qt::QueuedConnection);
      return;
    }
    if (ok) return;
    auto *box =
        new QMessageBox(QMessageBox::Warning, msg::print_failed_title, msg::print_failed_text, QMessageBox::Ok, view_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
  }

  QWebEngineView *const view_;  // the parent: this object goes with it
  Stage stage_ = Stage::idle;
  bool delete_when_done_ = false;
  std::unique_ptr<QPrinter> printer_;  // kept between prints, so the dialog offers the last choice
  QPointer<QPrintDialog> dialog_;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
  std::optional<QWebEngineFrame> frame_;  // the frame whose request is being printed
#endif
  QList<QMetaObject::Connection> job_;  // what reports the end of the print that runs
};

}  // namespace

void attach_printing(QWebEngineView *view) {
  if (!view || view->findChild<QObject *>(printing_name, Qt::FindDirectChildrenOnly)) return;
  new PagePrinting(view);
}

}  // namespace tessivo::platform

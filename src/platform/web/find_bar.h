// Find in page for any QWebEngineView, as browsers give it: Ctrl+F opens a small bar over the
// page's top-right corner that searches as the user types and counts the matches.
#pragma once

#include <QFrame>
#include <QPointer>

class QLabel;
class QLineEdit;
class QWebEngineFindTextResult;
class QWebEngineView;

namespace tessivo::platform {

class FindBar : public QFrame {
  Q_OBJECT
 public:
  // Puts a hidden bar over `view` and gives the view Ctrl+F. The view owns the bar.
  static FindBar *attach(QWebEngineView *view);

  // Shows the bar with its text selected, searching again for what it still holds.
  void open();
  // Hides the bar and takes the page's highlight away; the text stays for the next open().
  void dismiss();

 protected:
  bool eventFilter(QObject *watched, QEvent *event) override;

 private:
  explicit FindBar(QWebEngineView *view);

  void search(bool backward = false);
  void show_result(const QWebEngineFindTextResult &result);
  void stop_searching();
  void place();

  QPointer<QWebEngineView> view_;
  QLineEdit *field_;
  QLabel *count_;
  // Each search draws the next number; only the latest one's answer is shown, since the engine
  // also answers a search that a later one replaced, with no matches.
  quint64 search_ = 0;
};

}  // namespace tessivo::platform

#include "platform/web/find_bar.h"

#include <QApplication>
#include <QEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>
#include <QStyle>
#include <QToolButton>
#include <QWebEngineFindTextResult>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <algorithm>

#include "platform/messages.h"

namespace tessivo::platform {

namespace {

// The bar keeps clear of the page's own vertical scrollbar, which Chromium draws along the right
// edge of the view.
constexpr int right_margin = 20;

QToolButton *tool_button(const QString &name, const QString &tip, QWidget *parent) {
  auto *button = new QToolButton(parent);
  button->setObjectName(name);
  button->setToolTip(tip);
  button->setAutoRaise(true);
  // A click leaves the keyboard in the field, so Enter goes on from where the button left off.
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

FindBar *FindBar::attach(QWebEngineView *view) {
  return new FindBar(view);
}

FindBar::FindBar(QWebEngineView *view) : QFrame(view), view_(view) {
  setObjectName(QStringLiteral("find_bar"));
  setFrameShape(QFrame::StyledPanel);
  setAutoFillBackground(true);

  field_ = new QLineEdit(this);
  field_->setObjectName(QStringLiteral("find_text"));
  field_->setPlaceholderText(msg::find_placeholder);
  field_->setMinimumWidth(field_->fontMetrics().averageCharWidth() * 24);
  field_->installEventFilter(this);

  count_ = new QLabel(this);
  count_->setObjectName(QStringLiteral("find_count"));
  count_->setAlignment(Qt::AlignCenter);
  // Wide enough for the usual answers, so the bar does not jump as the count changes.
  count_->setMinimumWidth(std::max(count_->fontMetrics().horizontalAdvance(QStringLiteral("999/999")),
                                   count_->fontMetrics().horizontalAdvance(msg::find_no_match)) +
                          count_->fontMetrics().averageCharWidth());

  auto *previous = tool_button(QStringLiteral("find_previous"), msg::find_previous, this);
  previous->setArrowType(Qt::UpArrow);
  auto *next = tool_button(QStringLiteral("find_next"), msg::find_next, this);
  next->setArrowType(Qt::DownArrow);
  auto *close = tool_button(QStringLiteral("find_close"), msg::find_close, this);
  close->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));

  auto *row = new QHBoxLayout(this);
  row->setContentsMargins(6, 4, 4, 4);
  row->setSpacing(2);
  row->addWidget(field_);
  row->addWidget(count_);
  row->addWidget(previous);
  row->addWidget(next);
  row->addWidget(close);

  connect(field_, &QLineEdit::textChanged, this, [this] { search(); });
  connect(previous, &QToolButton::clicked, this, [this] { search(true); });
  connect(next, &QToolButton::clicked, this, [this] { search(); });
  connect(close, &QToolButton::clicked, this, &FindBar::dismiss);

  // A new document has none of the old one's matches: the count goes at once, and an open bar
  // searches the new document when it has loaded. Moves within a document start no load.
  connect(view, &QWebEngineView::loadStarted, this, [this] {
    ++search_;
    count_->clear();
  });
  connect(view, &QWebEngineView::loadFinished, this, [this] {
    if (!isHidden() && !field_->text().isEmpty()) search();
  });

  // On the view and not its whole window: a window may hold more than one page.
  new QShortcut(QKeySequence::Find, view, this, &FindBar::open, Qt::WidgetWithChildrenShortcut);
  view->installEventFilter(this);
  hide();
}

void FindBar::open() {
  const bool was_hidden = isHidden();
  show();
  place();
  raise();
  field_->setFocus(Qt::ShortcutFocusReason);
  field_->selectAll();
  if (was_hidden && !field_->text().isEmpty()) search();
}

void FindBar::dismiss() {
  const QWidget *focus = QApplication::focusWidget();
  const bool had_focus = focus && isAncestorOf(focus);
  hide();
  stop_searching();
  if (had_focus && view_) view_->setFocus(Qt::OtherFocusReason);
}

void FindBar::search(bool backward) {
  const QString text = field_->text();
  if (text.isEmpty() || !view_) {
    stop_searching();
    return;
  }
  const quint64 id = ++search_;
  // The engine goes on to the next match when asked for the same text again.
  view_->page()->findText(text, backward ? QWebEnginePage::FindBackward : QWebEnginePage::FindFlags{},
                          [self = QPointer(this), id](const QWebEngineFindTextResult &result) {
                            if (self && self->search_ == id) self->show_result(result);
                          });
}

void FindBar::show_result(const QWebEngineFindTextResult &result) {
  count_->setText(result.numberOfMatches() == 0
                      ? msg::find_no_match
                      : QStringLiteral("%1/%2").arg(result.activeMatch()).arg(result.numberOfMatches()));
}

void FindBar::stop_searching() {
  ++search_;
  count_->clear();
  if (view_) view_->page()->findText(QString());
}

void FindBar::place() {
  if (!view_) return;
  const QSize hint = sizeHint();
  const int width = std::min(hint.width(), view_->width());
  setGeometry(std::max(0, view_->width() - width - right_margin), 0, width, hint.height());
}

bool FindBar::eventFilter(QObject *watched, QEvent *event) {
  if (watched == view_) {
    switch (event->type()) {
      case QEvent::Resize:
        place();
        break;
      // The engine puts a new page widget into the view when the page moves to another renderer
      // process (another site, a restart after a crash); it would cover the bar.
      case QEvent::ChildAdded:
      case QEvent::ChildPolished:
      case QEvent::LayoutRequest:
        raise();
        break;
      default:
        break;
    }
    return false;
  }
  if (watched == field_ && event->type() == QEvent::KeyPress) {
    const auto *key = static_cast<QKeyEvent *>(event);
    if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
      search(key->modifiers() & Qt::ShiftModifier);
      return true;
    }
    if (key->key() == Qt::Key_Escape) {
      dismiss();
      return true;
    }
  }
  return QFrame::eventFilter(watched, event);
}

}  // namespace tessivo::platform

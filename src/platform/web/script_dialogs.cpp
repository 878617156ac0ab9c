#include "platform/web/script_dialogs.h"

#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

#include "platform/messages.h"

namespace tessivo::platform {

namespace {

// A page's message is shown as the text it is: markup in it is not the page's to render here.
void prepare(QMessageBox &box, const QString &title, const QString &message) {
  box.setWindowTitle(title);
  box.setTextFormat(Qt::PlainText);
  box.setText(message);
}

}  // namespace

QString script_dialog_title(const QString &product_name, const QUrl &origin) {
  const QString host = origin.host();
  return host.isEmpty() ? product_name : product_name + QStringLiteral(" - ") + host;
}

void show_alert(QWidget *parent, const QString &title, const QString &message) {
  QMessageBox box(QMessageBox::Information, QString(), QString(), QMessageBox::Ok, parent);
  prepare(box, title, message);
  box.button(QMessageBox::Ok)->setText(msg::ok);
  box.exec();
}

bool ask_confirm(QWidget *parent, const QString &title, const QString &message) {
  QMessageBox box(QMessageBox::Question, QString(), QString(), QMessageBox::Ok | QMessageBox::Cancel, parent);
  prepare(box, title, message);
  box.button(QMessageBox::Ok)->setText(msg::ok);
  box.button(QMessageBox::Cancel)->setText(msg::cancel);
  return box.exec() == QMessageBox::Ok;
}

std::optional<QString> ask_prompt(QWidget *parent, const QString &title, const QString &message,
                                  const QString &default_value) {
  QInputDialog dialog(parent);
  dialog.setWindowTitle(title);
  dialog.setLabelText(message);
  if (auto *label = dialog.findChild<QLabel *>()) label->setTextFormat(Qt::PlainText);
  dialog.setTextValue(default_value);
  dialog.setOkButtonText(msg::ok);
  dialog.setCancelButtonText(msg::cancel);
  if (dialog.exec() != QDialog::Accepted) return std::nullopt;
  return dialog.textValue();
}

}  // namespace tessivo::platform

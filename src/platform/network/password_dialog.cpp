/*
 * Builds a login dialog for one challenge, shows it and passes the outcome to a callback.
 * ask_password returns while the dialog is still open, so the widgets live on the heap and the
 * dialog deletes itself on closing. OK, Cancel and closing the window all end in the finished
 * signal, whose handler reads the two fields, clears the password field and then calls the
 * callback.
 */
#include "platform/network/password_dialog.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <utility>

#include "platform/messages.h"

namespace tessivo::platform {

namespace {

// Host and realm come from the network: shown as they are, never read as markup.
QLabel *plain_label(const QString &text, QWidget *parent) {
  auto *label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  label->setWordWrap(true);
  return label;
}

// A port is shown when it tells the user something: 8443 gives host:8443 and 80 gives host:80,
// while 443 and a proxy's -1 leave the bare host.
QString shown_host(const PasswordChallenge &challenge) {
  if (challenge.port < 0 || challenge.port == 443) return challenge.host;
  return QStringLiteral("%1:%2").arg(challenge.host).arg(challenge.port);
}

}  // namespace

void ask_password(const QString &title, const PasswordQuestion &question,
                  std::function<void(std::optional<Login>)> answer) {
  auto *dialog = new QDialog;
  dialog->setObjectName(QStringLiteral("password_dialog"));
  dialog->setWindowTitle(title);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  // Asked for while the workbench is still hidden or from the startup check: the dialog stands
  // alone, and nothing else of the client takes input until it is answered.
  dialog->setWindowModality(Qt::ApplicationModal);
  dialog->setWindowFlag(Qt::WindowContextHelpButtonHint, false);

  const PasswordChallenge &challenge = question.challenge;
  auto *layout = new QVBoxLayout(dialog);
  const QString &who = challenge.kind == PasswordChallenge::Kind::proxy ? msg::password_proxy : msg::password_server;
  layout->addWidget(plain_label(who.arg(shown_host(challenge)), dialog));
  if (!challenge.realm.isEmpty()) layout->addWidget(plain_label(msg::password_realm.arg(challenge.realm), dialog));
  if (question.refused) {
    QLabel *refused = plain_label(msg::password_refused, dialog);
    refused->setObjectName(QStringLiteral("password_refused"));
    refused->setStyleSheet(QStringLiteral("color: #c0392b;"));
    layout->addWidget(refused);
  }

  auto *form = new QFormLayout;
  auto *user = new QLineEdit(dialog);
  user->setObjectName(QStringLiteral("password_user"));
  auto *password = new QLineEdit(dialog);
  password->setObjectName(QStringLiteral("password_password"));
  password->setEchoMode(QLineEdit::Password);
  form->addRow(msg::password_user, user);
  form->addRow(msg::password_password, password);
  layout->addLayout(form);

  auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, dialog);
  QPushButton *ok = buttons->button(QDialogButtonBox::Ok);
  ok->setText(msg::ok);
  buttons->button(QDialogButtonBox::Cancel)->setText(msg::cancel);
  // The user field starts empty and textChanged fires on changes alone, so OK has to be disabled
  // here first. An empty password does not block it.
  ok->setEnabled(false);
  QObject::connect(user, &QLineEdit::textChanged, ok, [ok](const QString &text) { ok->setEnabled(!text.isEmpty()); });
  QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
  QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
  layout->addWidget(buttons);

  QObject::connect(dialog, &QDialog::finished, dialog,
                   [user, password, answer = std::move(answer)](int result) mutable {
                     if (!answer) return;
                     std::optional<Login> login;
                     // Accepting with an empty user name counts as no answer, the same as Cancel,
                     // so a Login made here has a user name.
                     if (result == QDialog::Accepted && !user->text().isEmpty())
                       login = Login{user->text(), password->text()};
                     // What was typed stays in the answer alone, not in a widget that lives on until deletion.
                     password->clear();
                     // Emptying answer before the call means that a second finished signal finds
                     // it null and returns above, so the callback can't run twice.
                     std::exchange(answer, nullptr)(std::move(login));
                   });

  // The width follows the font: at an average of 7 pixels a character it is 336 pixels.
  dialog->setMinimumWidth(dialog->fontMetrics().averageCharWidth() * 48);
  user->setFocus();
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
}

}  // namespace tessivo::platform

// The dialogs a page's alert(), confirm() and prompt() open: titled with the product's name and the
// page's host, so the user sees whose question it is, and with the product's own button texts.
#pragma once

#include <QString>
#include <QUrl>
#include <optional>

class QWidget;

namespace tessivo::platform {

// "Tessivo - host"; the product's name alone for a page without a host.
QString script_dialog_title(const QString &product_name, const QUrl &origin);

void show_alert(QWidget *parent, const QString &title, const QString &message);
bool ask_confirm(QWidget *parent, const QString &title, const QString &message);
// The text entered; none when the user cancelled.
std::optional<QString> ask_prompt(QWidget *parent, const QString &title, const QString &message,
                                  const QString &default_value);

}  // namespace tessivo::platform

// How native code tells pages about events: short guarded scripts that call a page's callback
// only when the page defines it, with every text quoted as a JSON string literal.
#pragma once

#include <QString>
#include <QStringView>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "platform/shell.h"

namespace tessivo::core {

// The text as a JSON string literal that is also a valid script string literal; none when the
// text is not valid Unicode (an unpaired surrogate), which no literal could carry faithfully.
std::optional<QString> quote_script_string(QStringView text);

// A quoted text, or the given fallback literal when it cannot be quoted.
QString quoted_or(QStringView text, const QString &fallback_literal);

// Puts the literals into the template's {} placeholders, in order, in one pass.
QString fill_script(QStringView script_template, std::initializer_list<QString> literals);

// Evaluates a script in the workbench window, if there is one, without waiting for it. With
// `latest_of`, a later script of that kind replaces this one while the page cannot take them.
void eval_in_workbench(platform::Shell &shell, const QString &script, const QString &latest_of = {});

void send_login_progress(platform::Shell &shell, const QString &task_id, const QString &message);
void send_login_error(platform::Shell &shell, const QString &task_id, const QString &message);
void send_login_success(platform::Shell &shell, const std::optional<QString> &account_name,
                        std::optional<std::int64_t> account_id, const QString &task_id,
                        const std::optional<QString> &red_id, const QString &local_profile_id);
void send_worker_status(platform::Shell &shell, bool running, const QString &message);

// The scripts run directly in one named window (their senders evaluate them there).
QString startup_error_script(const QString &message);
QString post_viewer_navigation_script(const QString &address);
QString post_viewer_failure_script(const QString &error);
QString load_id_script(std::uint64_t load_id);

}  // namespace tessivo::core

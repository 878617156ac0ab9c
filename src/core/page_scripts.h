// What every feature needs to tell a page about an event: texts quoted as JSON string literals,
// filled into short script templates, and evaluated in the workbench window. The scripts
// themselves, and the callbacks they call, belong to the features that send them.
#pragma once

#include <QString>
#include <QStringView>
#include <initializer_list>
#include <optional>

#include "platform/shell.h"

namespace tessivo::core {

// The text as a JSON string literal that is also a valid script string literal; none when the
// text is not valid Unicode (an unpaired surrogate), which no literal could carry faithfully.
std::optional<QString> quote_script_string(QStringView text);

// A quoted text, or the given fallback literal when it cannot be quoted.
QString quoted_or(QStringView text, const QString &fallback_literal);

// A quoted text, or the fallback text quoted when the text cannot be (an empty literal when
// neither can).
QString quoted(QStringView text, QStringView fallback_text = {});

// Puts the literals into the template's {} placeholders, in order, in one pass.
QString fill_script(QStringView script_template, std::initializer_list<QString> literals);

// Evaluates a script in the workbench window, if there is one, without waiting for it. With
// `latest_of`, a later script of that kind replaces this one while the page cannot take them.
void eval_in_workbench(platform::Shell &shell, const QString &script, const QString &latest_of = {});

}  // namespace tessivo::core

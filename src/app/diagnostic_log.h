// The client's diagnostic log: a file in its data folder that receives every diagnostic line
// and the toolkit's messages, with the secrets of the local components hidden.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace tessivo::app {

// Past this size the log becomes tessivo.log.1 and a new one starts.
inline constexpr qint64 diagnostic_log_bound = 1 << 20;

// <data folder>/logs/tessivo.log; none when the data folder cannot be found.
std::optional<QString> diagnostic_log_path();

// From now on every diagnostic line is filtered and also written to the log. Needs no
// QApplication; call it before one is built, so that the toolkit's first words are kept too.
void start_diagnostic_log();

// From now on the debug lines of every layer (every refusal and rule's decision, with its reason)
// are written too, unless QT_LOGGING_RULES says otherwise of some: the user's own rules come last.
void write_debug_lines();

// The client's logging categories whose debug lines are written, by name; empty when none is.
QStringList debug_categories_on();

}  // namespace tessivo::app

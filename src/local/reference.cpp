#include "local/reference.h"

#include <QTimer>

#include "core/predicates.h"
#include "core/window_labels.h"
#include "local/helper_event.h"
#include "local/helper_run.h"
#include "local/logging.h"
#include "local/messages.h"
#include "local/reference_answer.h"
#include "platform/process/child_process.h"

namespace tessivo::local {

namespace {

constexpr qsizetype max_reference_characters = 3000;

// What one run leaves to answer with. Removal uses only the last message of the output.
struct RunOutcome {
  ReferenceOutput output;
  std::optional<QString> facility_error;
  // The helper was ended at its time limit. It had ended by itself if it still left an exit code.
  bool stopped_at_limit = false;

  bool ended_at_limit(std::optional<int> exit_code) const { return stopped_at_limit && !exit_code; }
};

using LineReader = std::function<void(RunOutcome &, const QString &line)>;
using Answer = std::function<void(const RunOutcome &, std::optional<int> exit_code)>;

// Runs the helper to its end, reading its standard output with `read_line`; standard error is not
// used. Its standard input stays open and unwritten until it ends: a helper may take the end of its
// input for the client having gone, and stop. A helper still running after `limit` is ended with
// all it started: the page's call would otherwise wait for it until the client quits.
std::optional<QString> run_helper(core::App &app, const QString &kind, const HelperLaunch &helper,
                                  QStringList arguments, std::chrono::milliseconds limit, LineReader read_line,
                                  Answer answer) {
  auto outcome = std::make_shared<RunOutcome>();
  auto started =
      start_helper(app, kind, {helper.program, std::move(arguments), helper.environment},
                   {.line =
                        [outcome, read_line](platform::ChildProcess::Stream stream, const QString &line) {
                          if (stream == platform::ChildProcess::Stream::Out) read_line(*outcome, line);
                        },
                    .error = [outcome](const QString &error) { outcome->facility_error = error; },
                    .terminated = [outcome, answer](std::optional<int> exit_code) { answer(*outcome, exit_code); },
                    .busy = {}});
  if (!started) return started.error();
  platform::ChildProcess *child = *started;
  // On the child itself, so that the limit goes with it when it is gone.
  QTimer::singleShot(limit, child, [outcome, child, kind, limit] {
    qCDebug(local_log).noquote() << kind << "helper ended: still running after its time limit of"
                                 << limit.count() / 1000.0 << "s";
    outcome->stopped_at_limit = true;
    child->terminate();
  });
  return std::nullopt;
}

void read_removal_line(RunOutcome &outcome, const QString &line) {
  if (const auto event = parse_helper_event(line); event && event->message)
    outcome.output.last_message = event->message;
}

bool reference_text_usable(const QString &text) {
  // The text is one argument of the helper's command line; one that begins as an option would be
  // read as one.
  if (text.trimmed().isEmpty() || text.startsWith(u'-')) return false;
  qsizetype characters = 0;
  for (qsizetype i = 0; i < text.size(); ++i) {
    if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ++i;
    ++characters;
  }
  return characters <= max_reference_characters;
}

}  // namespace

bool is_valid_profile_id(QStringView id) {
  // The id is an argument of the helper's command line: a leading '-' would make it an option.
  if (id.size() < 8 || id.size() > 64 || id.startsWith(u'-')) return false;
  // The helper makes the id a folder name, and Windows strips a name's trailing dots: such an id
  // would reach another profile's folder, or the account-state folder itself. The ids travel
  // between machines with the workbench's data, so every platform refuses them.
  if (id.endsWith(u'.')) return false;
  for (const QChar c : id) {
    const char16_t u = c.unicode();
    const bool allowed = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                         u == u'-' || u == u'.' || u == u'_';
    if (!allowed) return false;
  }
  return true;
}

void read_local_reference(Local &local, const platform::CommandCall &, const ReadReferenceArgs &args,
                          platform::Reply reply) {
  const QString &reference_text = args.reference_text;
  const QString &profile_id = args.local_profile_id;
  if (!reference_text_usable(reference_text)) {
    qCDebug(local_log) << "read_local_reference refused: the post's text is empty, begins with '-' or is longer than"
                       << max_reference_characters << "characters";
    return reply.reject(msg::bad_reference);
  }
  if (!is_valid_profile_id(profile_id)) {
    qCDebug(local_log) << "read_local_reference refused: not a profile id:" << profile_id;
    return reply.reject(msg::read_bad_profile);
  }

  const auto helper = prepare_helper(true);
  if (!helper) return reply.reject(helper.error());

  const auto failure = run_helper(
      local.app, QStringLiteral("read"), *helper,
      {QStringLiteral("--read-reference"), QStringLiteral("--reference-url"), reference_text,
       QStringLiteral("--profile-id"), profile_id},
      local.helper_limits.read,
      [](RunOutcome &outcome, const QString &line) { read_reference_line(outcome.output, line); },
      [reply](const RunOutcome &outcome, std::optional<int> exit_code) {
        if (outcome.ended_at_limit(exit_code)) return reply.reject(msg::read_timed_out);
        if (outcome.facility_error) return reply.reject(*outcome.facility_error);
        answer_reference(outcome.output, exit_code, reply);
      });
  if (failure) reply.reject(msg::read_not_started.arg(*failure));
}

void delete_local_account_profile(Local &local, const platform::CommandCall &, const RemoveProfileArgs &args,
                                  platform::Reply reply) {
  const QString &profile_id = args.local_profile_id;
  if (!is_valid_profile_id(profile_id)) {
    qCDebug(local_log) << "delete_local_account_profile refused: not a profile id:" << profile_id;
    return reply.reject(msg::remove_bad_profile);
  }

  // The browser files are of no use for removing a profile.
  const auto helper = prepare_helper(false);
  if (!helper) return reply.reject(helper.error());

  const auto failure = run_helper(local.app, QStringLiteral("remove"), *helper,
                                  {QStringLiteral("--remove-profile"), profile_id}, local.helper_limits.remove,
                                  read_removal_line, [reply](const RunOutcome &outcome, std::optional<int> exit_code) {
                                    if (outcome.ended_at_limit(exit_code)) return reply.reject(msg::remove_timed_out);
                                    if (outcome.facility_error) return reply.reject(*outcome.facility_error);
                                    if (exit_code == 0) return reply.resolve();
                                    reply.reject(outcome.output.last_message.value_or(msg::profile_in_use));
                                  });
  if (failure) reply.reject(msg::remove_not_started.arg(*failure));
}

}  // namespace tessivo::local

#include "platform/web/hang_probe.h"

#include <QWebEnginePage>
#include <QWebEngineScript>

#include "platform/diagnostics.h"
#include "platform/messages.h"
#include "platform/process/process_group.h"

namespace tessivo::platform {

HangProbe::HangProbe(QString label, std::function<bool()> judged, PageClock clock, QObject *parent)
    : QObject(parent), label_(std::move(label)), judged_(std::move(judged)), clock_(std::move(clock)) {
  connect(&timer_, &QTimer::timeout, this, &HangProbe::check);
}

void HangProbe::watch(QWebEnginePage *page) {
  watched_ = page;
  // A probe sent to a document that a navigation then replaced is never answered: every step of
  // a navigation starts the judging afresh.
  connect(page, &QWebEnginePage::loadingChanged, this, &HangProbe::forget);
  connect(page, &QWebEnginePage::urlChanged, this, &HangProbe::forget);
  connect(page, &QWebEnginePage::renderProcessTerminated, this, &HangProbe::forget);
}

void HangProbe::forget() {
  sent_at_ = -1;
  ++epoch_;
}

void HangProbe::check() {
  if (!judged_()) return forget();
  if (sent_at_ < 0) {
    sent_at_ = clock_();
    QPointer<HangProbe> self(this);
    ask([self, epoch = epoch_] {
      if (self && self->epoch_ == epoch) self->sent_at_ = -1;
    });
    return;
  }
  if (clock_() - sent_at_ < unresponsive_after_ms) return;
  forget();
  emit unresponsive();
  end_renderer();
}

void HangProbe::ask(std::function<void()> answered) {
  if (watched_)
    watched_->runJavaScript(QStringLiteral("0"), QWebEngineScript::ApplicationWorld,
                            [answered = std::move(answered)](const QVariant &) { answered(); });
}

void HangProbe::end_renderer() {
  if (!watched_) return;
  const qint64 renderer = watched_->renderProcessPid();
  // Its end comes back as the renderer's death, which the window's owner recovers from.
  log_error(msg::page_unresponsive.arg(label_).arg(unresponsive_after_ms / 1000).arg(renderer));
  if (!end_process(renderer)) log_error(msg::renderer_not_ended.arg(label_).arg(renderer));
}

}  // namespace tessivo::platform

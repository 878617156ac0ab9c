// A window set without a browser: records what the client's logic asks of its windows.
#pragma once

#include <QStringList>
#include <map>
#include <memory>

#include "platform/shell.h"

namespace tessivo::test {

class FakeWindow : public platform::Window {
 public:
  explicit FakeWindow(platform::WindowSettings settings)
      : settings(std::move(settings)), address(this->settings.content) {}

  QString label() const override { return settings.label; }
  std::optional<QUrl> url() const override { return address; }
  QString document() const override { return document_token; }
  std::optional<bool> is_visible() const override { return visible; }
  std::optional<QSize> inner_size() const override { return size; }
  platform::Status show() override {
    return record(QStringLiteral("show"), [this] { visible = true; });
  }
  platform::Status hide() override {
    return record(QStringLiteral("hide"), [this] { visible = false; });
  }
  platform::Status unminimize() override {
    return record(QStringLiteral("unminimize"), [] {});
  }
  platform::Status set_focus() override {
    return record(QStringLiteral("focus"), [] {});
  }
  platform::Status set_title(const QString &title) override {
    return record(QStringLiteral("title:") + title, [this, title] { settings.title = title; });
  }
  platform::Status close() override {
    return record(QStringLiteral("close"), [] {});
  }
  platform::Status reload() override {
    return record(QStringLiteral("reload"), [] {});
  }
  platform::Status eval(const QString &script) override {
    return record(QStringLiteral("eval"), [this, script] { scripts << script; });
  }

  platform::WindowSettings settings;
  std::optional<QUrl> address;
  QString document_token = QStringLiteral("document-1");  // the token of the document shown
  std::optional<QSize> size = QSize(760, 560);
  bool visible = true;
  bool fail_operations = false;  // every operation is refused, as for a window being destroyed
  QStringList operations;
  QStringList scripts;

 private:
  template <typename F>
  platform::Status record(const QString &operation, F apply) {
    if (fail_operations) return std::unexpected(QStringLiteral("window is gone"));
    operations << operation;
    apply();
    return {};
  }
};

class FakeShell : public platform::Shell {
 public:
  platform::Window *window(const QString &label) override {
    auto found = windows.find(label);
    return found == windows.end() ? nullptr : found->second.get();
  }
  FakeWindow *fake(const QString &label) { return static_cast<FakeWindow *>(window(label)); }

  std::expected<platform::Window *, QString> create_window(const platform::WindowSettings &settings) override {
    if (create_error) return std::unexpected(*create_error);
    if (windows.count(settings.label)) return std::unexpected(QStringLiteral("label taken"));
    created << settings.label;
    auto &slot = windows[settings.label];
    slot = std::make_unique<FakeWindow>(settings);
    return slot.get();
  }
  bool post(std::function<void()> work) override {
    if (refuse_posts) return false;
    work();
    return true;
  }
  platform::Status open_in_browser(const QString &address) override {
    if (open_error) return std::unexpected(*open_error);
    opened << address;
    return {};
  }

  std::map<QString, std::unique_ptr<FakeWindow>> windows;
  std::optional<QString> create_error;
  std::optional<QString> open_error;  // the default browser cannot be started
  bool refuse_posts = false;          // the main thread takes no more work, as while the client quits
  QStringList created;                // labels of the windows made, in order
  QStringList opened;                 // addresses handed to the default browser
};

}  // namespace tessivo::test

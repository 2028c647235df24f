// The machine as the client core sees it on the desktop: the host's secret
// store, the profile's preferences, the host's relay for service calls, the
// build's connect sources, links handed to the program, the external opener
// and the web view. Lives on the core thread; everything of the host's that
// belongs to the GTK thread is reached by posting there, and answers come
// back by posting to the core loop, so neither thread ever waits on the other.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/notify/notify_watcher.h"
#include "core/platform/platform_adapter.h"
#include "host/secrets/secret_store.h"

namespace velna::host {

struct DesktopHost {
  // Runs a task on the GTK thread.
  std::function<void(std::function<void()>)> postToGtk;
  // Used on the GTK thread only.
  SecretStore* secrets = nullptr;
  std::shared_ptr<core::Transport> transport;
  std::string serverAddress;
  std::vector<std::string> launchLinks;
  // Each runs on the GTK thread.
  std::function<void(const std::string& url)> openExternal;
  std::function<void(const std::string& route)> showRoute;
  std::function<void(const std::string& path)> loadInterfaceAt;
  // The tray's and badge's count; a desktop notice of a new message, shown
  // only while the window is not in front, whose click opens `route`.
  std::function<void(std::int64_t count)> setUnread;
  std::function<void(const std::string& title, const std::string& body, const std::string& route)> showNotice;
};

class DesktopPlatform final : public core::PlatformAdapter {
 public:
  DesktopPlatform(DesktopHost host, core::Preferences preferences);

  core::HostKind kind() const override { return core::HostKind::Desktop; }
  std::string userAgent() const override;
  std::string buildServerAddress() const override { return host_.serverAddress; }

  core::Task<std::optional<std::string>> getSecret(std::string key) override;
  core::Task<void> setSecret(std::string key, std::string value) override;
  core::Task<void> deleteSecret(std::string key) override;

  core::Preferences& preferences() override { return preferences_; }
  std::shared_ptr<core::Transport> transport() override { return host_.transport; }
  core::Task<std::vector<std::string>> connectSources() override;

  void openExternal(std::string url) override;
  void navigate(std::string route) override;
  void reload(std::string path) override;

  std::vector<std::string> launchLinks() override { return host_.launchLinks; }
  std::function<void()> onDeepLink(std::function<void(const std::string&)> handler) override;
  // A later start's link, on the core thread.
  void deliverLink(const std::string& url);

  // Watches the signed-in user's messenger: unread counts to the tray and
  // badge, new messages to desktop notices.
  void attach(core::SessionClient& client) override;
  void detach() override;
  // The watcher while a client is attached, else null.
  std::shared_ptr<core::NotifyWatcher> notifications() const { return notify_; }

 private:
  using Operation = std::function<void(SecretStore&, SecretDone)>;
  // Runs one secret store operation on the GTK thread; raises its failure.
  core::Task<SecretOutcome> onSecretStore(std::string key, Operation operation);

  DesktopHost host_;
  core::Preferences preferences_;
  std::map<int, std::function<void(const std::string&)>> linkHandlers_;
  int nextHandler_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::shared_ptr<core::NotifyWatcher> notify_;
};

}  // namespace velna::host

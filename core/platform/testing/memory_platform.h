// A platform held in memory for tests: secrets in a map (optionally
// failing), preferences in memory, a given transport and allowed sources,
// and a record of pages shown, reloads, opened addresses and attachments.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/platform/platform_adapter.h"

namespace velna::core::testing {

class MemoryPlatform : public PlatformAdapter {
 public:
  MemoryPlatform(std::shared_ptr<Transport> transport, std::string serverAddress,
                 std::vector<std::string> sources = {});

  HostKind kind() const override { return kind_; }
  std::string userAgent() const override { return "Velna/0.1.0 (X11; Linux x86_64)"; }
  std::string buildServerAddress() const override { return serverAddress_; }
  Task<std::optional<std::string>> getSecret(std::string key) override;
  Task<void> setSecret(std::string key, std::string value) override;
  Task<void> deleteSecret(std::string key) override;
  Preferences& preferences() override { return preferences_; }
  std::shared_ptr<Transport> transport() override { return transport_; }
  Task<std::vector<std::string>> connectSources() override;
  void openExternal(std::string url) override { opened.push_back(std::move(url)); }
  void navigate(std::string route) override { routes.push_back(std::move(route)); }
  void reload(std::string path) override { reloads.push_back(std::move(path)); }
  std::vector<std::string> launchLinks() override { return launch; }
  std::function<void()> onDeepLink(std::function<void(const std::string&)> handler) override;
  void attach(SessionClient& client) override { attached = &client; }
  void detach() override { attached = nullptr; }

  // Hands a link to the program as a later start would.
  void deliverLink(const std::string& url);

  HostKind kind_ = HostKind::Desktop;
  std::map<std::string, std::string> secrets;
  bool secretsFail = false;
  std::vector<std::string> launch;
  std::vector<std::string> opened;
  std::vector<std::string> routes;
  std::vector<std::string> reloads;
  SessionClient* attached = nullptr;

 private:
  std::shared_ptr<Transport> transport_;
  std::string serverAddress_;
  std::vector<std::string> sources_;
  Preferences preferences_ = Preferences::inMemory();
  std::vector<std::function<void(const std::string&)>> linkHandlers_;
};

}  // namespace velna::core::testing

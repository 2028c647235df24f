// The machine as the client core sees it: secrets, the service transport,
// preferences, the build's allowed sources, links handed to the program,
// the external opener, page loads and the watchers attached to a running
// client. The desktop binds it to the host; tests use MemoryPlatform.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/api/transport.h"
#include "core/platform/session_client.h"
#include "core/runtime/task.h"
#include "core/store/preferences.h"

namespace velna::core {

enum class HostKind { Desktop, Browser };

// The secret store failed; the text is the host's.
struct SecretStoreError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class PlatformAdapter {
 public:
  virtual ~PlatformAdapter() = default;

  virtual HostKind kind() const = 0;
  virtual std::string userAgent() const = 0;
  // The build's server address (may fail the origin check).
  virtual std::string buildServerAddress() const = 0;

  // Raise SecretStoreError; a missing entry reads as nothing.
  virtual Task<std::optional<std::string>> getSecret(std::string key) = 0;
  virtual Task<void> setSecret(std::string key, std::string value) = 0;
  virtual Task<void> deleteSecret(std::string key) = 0;

  virtual Preferences& preferences() = 0;
  virtual std::shared_ptr<Transport> transport() = 0;
  // The build's "connect-src" sources.
  virtual Task<std::vector<std::string>> connectSources() = 0;

  virtual void openExternal(std::string url) = 0;
  // Shows a page of the running interface.
  virtual void navigate(std::string route) = 0;
  // Loads the interface afresh at `path`.
  virtual void reload(std::string path) = 0;

  // Links the program was started with, then each later one.
  virtual std::vector<std::string> launchLinks() = 0;
  virtual std::function<void()> onDeepLink(std::function<void(const std::string&)> handler) = 0;

  // Hands the client's unread counts, notices and ringing to the host.
  virtual void attach(SessionClient& client) = 0;
  virtual void detach() = 0;
  // Called after a rejected token signed the user out.
  virtual void signedOut() {}
};

}  // namespace velna::core

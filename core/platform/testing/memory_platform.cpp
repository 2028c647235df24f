/*
 * Backs the test platform's secret store with a plain map and keeps deep-link handlers in a list
 * that deliverLink walks in order. Each secret call first checks that the key is one the core
 * claims. It then throws SecretStoreError when secretsFail is set, so tests can exercise both a
 * misnamed key and an unavailable keychain.
 */
#include "core/platform/testing/memory_platform.h"

#include <stdexcept>

#include "core/platform/secret_keys.h"

namespace velna::core::testing {

namespace {
constexpr const char* kUnavailable = "The keychain is not available.";

// Every entry the core touches must be one the host keeps from the page; a
// new kind of entry fails every test that uses it until secret_keys claims it.
void checkClaimed(const std::string& key) {
  if (!secret_keys::ownedByCore(key)) throw std::logic_error("the page could reach the keychain entry " + key);
}
}  // namespace

MemoryPlatform::MemoryPlatform(std::shared_ptr<Transport> transport, std::string serverAddress,
                               std::vector<std::string> sources)
    : transport_(std::move(transport)), serverAddress_(std::move(serverAddress)), sources_(std::move(sources)) {}

Task<std::optional<std::string>> MemoryPlatform::getSecret(std::string key) {
  // The claim check runs before the failure switch, so an unclaimed key throws logic_error even
  // while secretsFail is set.
  checkClaimed(key);
  if (secretsFail) throw SecretStoreError(kUnavailable);
  const auto found = secrets.find(key);
  co_return found == secrets.end() ? std::nullopt : std::optional<std::string>(found->second);
}

Task<void> MemoryPlatform::setSecret(std::string key, std::string value) {
  checkClaimed(key);
  if (secretsFail) throw SecretStoreError(kUnavailable);
  secrets[key] = std::move(value);
  co_return;
}

Task<void> MemoryPlatform::deleteSecret(std::string key) {
  checkClaimed(key);
  if (secretsFail) throw SecretStoreError(kUnavailable);
  secrets.erase(key);
  co_return;
}

Task<std::vector<std::string>> MemoryPlatform::connectSources() { co_return sources_; }

std::function<void()> MemoryPlatform::onDeepLink(std::function<void(const std::string&)> handler) {
  linkHandlers_.push_back(std::move(handler));
  // The unsubscribe clears the handler's slot instead of erasing it, so the indices held by other
  // subscribers stay valid; deliverLink skips cleared slots.
  const std::size_t index = linkHandlers_.size() - 1;
  return [this, index] { linkHandlers_[index] = nullptr; };
}

void MemoryPlatform::deliverLink(const std::string& url) {
  for (const auto& handler : linkHandlers_) {
    if (handler) handler(url);
  }
}

}  // namespace velna::core::testing

#include "core/platform/testing/memory_platform.h"

namespace velna::core::testing {

namespace {
constexpr const char* kUnavailable = "The keychain is not available.";
}

MemoryPlatform::MemoryPlatform(std::shared_ptr<Transport> transport, std::string serverAddress,
                               std::vector<std::string> sources)
    : transport_(std::move(transport)), serverAddress_(std::move(serverAddress)), sources_(std::move(sources)) {}

Task<std::optional<std::string>> MemoryPlatform::getSecret(std::string key) {
  if (secretsFail) throw SecretStoreError(kUnavailable);
  const auto found = secrets.find(key);
  co_return found == secrets.end() ? std::nullopt : std::optional<std::string>(found->second);
}

Task<void> MemoryPlatform::setSecret(std::string key, std::string value) {
  if (secretsFail) throw SecretStoreError(kUnavailable);
  secrets[key] = std::move(value);
  co_return;
}

Task<void> MemoryPlatform::deleteSecret(std::string key) {
  if (secretsFail) throw SecretStoreError(kUnavailable);
  secrets.erase(key);
  co_return;
}

Task<std::vector<std::string>> MemoryPlatform::connectSources() { co_return sources_; }

std::function<void()> MemoryPlatform::onDeepLink(std::function<void(const std::string&)> handler) {
  linkHandlers_.push_back(std::move(handler));
  const std::size_t index = linkHandlers_.size() - 1;
  return [this, index] { linkHandlers_[index] = nullptr; };
}

void MemoryPlatform::deliverLink(const std::string& url) {
  for (const auto& handler : linkHandlers_) {
    if (handler) handler(url);
  }
}

}  // namespace velna::core::testing

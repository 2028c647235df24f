// The setup of a client for tests against the local stand-in service: the
// signed-in user's record and token, a store, and a fixed pickle key.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "core/session/session_provider.h"
#include "core/store/sealed_record.h"

namespace velna::core::testing {

inline ClientSetup testSetup(const Json& user, const std::string& token, Database store,
                             std::function<void()> onNewDevice = {}) {
  return ClientSetup{.user = user,
                     .ownerId = user.at("id").get<std::string>(),
                     .store = std::move(store),
                     .oldStores = {},
                     .deviceName = "Test",
                     .device = "desktop",
                     .options = {.socketUrl = {},
                                 .token = [token] { return std::optional<std::string>(token); },
                                 .pickleKey = []() -> Task<SecretBytes> {
                                   co_return SecretBytes::copyOf(Bytes(kPickleKeySize, 3));
                                 }},
                     .onNewDevice = std::move(onNewDevice)};
}

}  // namespace velna::core::testing

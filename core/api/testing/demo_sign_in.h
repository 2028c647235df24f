// Signing a test's ApiClient in as a demo user of the local stand-in service.
#pragma once

#include <optional>
#include <string>

#include "core/api/api_client.h"
#include "core/runtime/task.h"

namespace velna::core::testing {

// Signs in as `email` (a demo account, its demo password), sets `token`,
// which `api`'s token source reads, and answers the first chat it lists.
inline Task<std::string> signInAsDemo(ApiClient& api, std::optional<std::string>& token, std::string email) {
  Task<Answer> signingIn = api.passwordLogin(email, "velna-demo-pass", "native");
  const Answer signedIn = co_await signingIn;
  token = signedIn->at("token").get<std::string>();
  Task<Answer> listing = api.chats();
  const Answer chats = co_await listing;
  co_return chats->at(0).at("id").get<std::string>();
}

}  // namespace velna::core::testing

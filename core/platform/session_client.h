// What the session needs of the per-user messenger client it runs, so the
// session and the platform do not depend on how that client is built.
#pragma once

#include <functional>
#include <string>

#include "core/web/address.h"
#include "core/runtime/task.h"
#include "core/runtime/timers.h"

namespace velna::core {

// Whether signing out would lose keys, and how the check found out.
struct SignOutCheck {
  bool safe = false;
  std::string via;
};

class SessionClient {
 public:
  virtual ~SessionClient() = default;
  virtual Task<void> start(Json user) = 0;
  virtual void stop() = 0;
  // Calls `listener` with the user id an account merge went into; returns
  // the unsubscribe.
  virtual std::function<void()> onAccountMerge(std::function<void(const std::string&)> listener) = 0;
  virtual Task<SignOutCheck> prepareSignOut(Milliseconds budget) = 0;
  virtual Task<bool> hasUnsent() = 0;
  // A newer record of the signed-in user (name, photo, settings).
  virtual void meChanged(const Json& user) = 0;
};

}  // namespace velna::core

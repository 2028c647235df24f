// A messenger client for session tests: its start can be held and failed,
// and it answers the sign-out check as told.
#pragma once

#include <exception>
#include <functional>
#include <string>

#include "core/runtime/deferred.h"
#include "core/session/session_provider.h"

namespace velna::core::testing {

class FakeClient : public SessionClient {
 public:
  explicit FakeClient(ClientSetup given) : setup(std::move(given)) {}
  Task<void> start(Json) override {
    if (newDevice) setup.onNewDevice();
    co_await gate;
    if (failure) std::rethrow_exception(failure);
  }
  void stop() override { stopped = true; }
  std::function<void()> onAccountMerge(std::function<void(const std::string&)> listener) override {
    merge = std::move(listener);
    return [this] { merge = nullptr; };
  }
  Task<SignOutCheck> prepareSignOut(Milliseconds) override { co_return check; }
  Task<bool> hasUnsent() override { co_return unsent; }
  void meChanged(const Json& user) override { me = user; }

  ClientSetup setup;
  Signal gate;
  std::exception_ptr failure;
  bool newDevice = false;
  bool stopped = false;
  std::function<void(const std::string&)> merge;
  SignOutCheck check{.safe = true, .via = "backup"};
  bool unsent = false;
  Json me;  // the last record handed on
};

}  // namespace velna::core::testing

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
  Task<SignOutCheck> prepareSignOut(Milliseconds) override {
    co_await checkGate;
    co_return check;
  }
  Task<bool> hasUnsent() override {
    if (unsentFailure) std::rethrow_exception(unsentFailure);
    co_return unsent;
  }
  void meChanged(const Json& user) override { me = user; }

  ClientSetup setup;
  Signal gate;
  std::exception_ptr failure;
  bool newDevice = false;
  bool stopped = false;
  std::function<void(const std::string&)> merge;
  SignOutCheck check{.safe = true, .via = "backup"};
  // The sign-out check answers once this settles (at once unless replaced).
  Signal checkGate = [] {
    Signal open;
    open.resolve({});
    return open;
  }();
  bool unsent = false;
  Json me;  // the last record handed on
  std::exception_ptr unsentFailure;  // raised instead of answering whether anything is unsent
};

}  // namespace velna::core::testing

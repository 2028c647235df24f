// A sealing key derived from the user's pickle key once, on first use.
#pragma once

#include <functional>
#include <memory>

#include "core/primitives/secret_bytes.h"
#include "core/runtime/single_flight.h"
#include "core/runtime/task.h"

namespace velna::core {

// Fetches the user's 32-byte pickle key (from the host's secret store). A
// successful answer is kept for the store's life; a failure is not kept, so
// the next operation asks again.
using PickleKeySource = std::function<Task<SecretBytes>()>;

// Callers that ask while the key is being derived share that work; a failure
// is not kept, so the next caller tries again.
class DerivedKey {
 public:
  using Shared = std::shared_ptr<const SecretBytes>;
  using Derive = SecretBytes (*)(ByteView pickleKey);

  DerivedKey(PickleKeySource pickleKey, Derive derive) : pickleKey_(std::move(pickleKey)), derive_(derive) {}

  Task<Shared> get() {
    if (key_) co_return key_;
    co_return co_await flight_.run([this]() -> Task<Shared> {
      SecretBytes pickle = co_await pickleKey_();
      key_ = std::make_shared<const SecretBytes>(derive_(pickle.view()));
      co_return key_;
    });
  }

 private:
  PickleKeySource pickleKey_;
  Derive derive_;
  SingleFlight<Shared> flight_;
  Shared key_;
};

}  // namespace velna::core

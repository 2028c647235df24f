// CryptoLock: serialises every operation of the crypto manager that reads
// and writes pickles. Encryption, decryption and incoming device messages ask
// as urgent and go before queued background work (key preparation, backups,
// trust). Not re-entrant: code holding it calls the inner variants directly.
#pragma once

#include <functional>

#include "core/runtime/locks.h"
#include "core/runtime/task.h"

namespace velna::core {

struct CryptoLockOptions {
  bool urgent = false;
};

class CryptoLock {
 public:
  // Runs `operation` once the lock is its; its result or error is the
  // caller's.
  template <class T>
  Task<T> run(std::function<Task<T>()> operation, CryptoLockOptions options = {}) {
    LockGuard held = co_await lock_.acquire(options.urgent ? Urgency::Urgent : Urgency::Background);
    co_return co_await operation();
  }

  bool busy() const { return lock_.held(); }
  std::size_t waiting() const { return lock_.waiting(); }

 private:
  PriorityLock lock_;
};

}  // namespace velna::core

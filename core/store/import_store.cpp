/*
 * ImportStore seals values with its own AES-GCM key and keeps them in a Database, all through a
 * State behind a shared_ptr. Each operation copies that pointer first, so the State outlives the
 * coroutine even if the ImportStore is dropped. Each operation takes a turn from KeyedQueue for
 * its value's name, so operations on one id run one after another. The key is fetched lazily by
 * importKey under a SingleFlight, so concurrent first uses share one lookup or creation.
 */
#include "core/store/import_store.h"

#include "core/primitives/aes_gcm.h"
#include "core/primitives/random.h"
#include "core/runtime/locks.h"
#include "core/runtime/single_flight.h"
#include "core/store/value_text.h"

namespace velna::core {

namespace {

using ImportKey = std::shared_ptr<const SecretBytes>;

// Only a binary value of exactly kAesGcmKeySize bytes counts; absent, text or wrong-sized values
// give nullopt, which importKey treats as no key. A usable key is copied into SecretBytes.
std::optional<ImportKey> usableKey(const std::optional<Value>& stored) {
  if (!stored || !stored->is_binary() || stored->get_binary().size() != kAesGcmKeySize) return std::nullopt;
  return std::make_shared<const SecretBytes>(SecretBytes::copyOf(stored->get_binary()));
}

}  // namespace

struct ImportStore::State {
  Database table;
  std::string prefix;
  KeyedQueue queues;
  SingleFlight<ImportKey> keyFlight;
  ImportKey key;

  std::string keyName() const { return prefix + "key"; }
  std::string valueName(const std::string& id) const { return prefix + "v:" + id; }

  Task<ImportKey> importKey() {
    if (key) co_return key;
    co_return co_await keyFlight.run([this]() -> Task<ImportKey> {
      auto stored = co_await table.get(keyName());
      auto found = usableKey(stored);
      if (!found) {
        Value fresh = byteArray(randomBytes(kAesGcmKeySize));
        // A key that exists but is unusable is overwritten; a missing one is added with add, so
        // that if another handle made one first, add returns false and that key is read back
        // instead.
        if (stored) {
          // Nothing can be opened with an unusable key; replacing it lets
          // imports be queued again.
          co_await table.set(keyName(), fresh);
          found = usableKey(fresh);
        } else if (co_await table.add(keyName(), fresh)) {
          found = usableKey(fresh);
        } else {
          found = usableKey(co_await table.get(keyName()));  // another handle made it first
        }
        // usableKey has already copied the bytes, so the key material inside the Value can be
        // wiped.
        wipe(fresh.get_binary());
        // Reached when the read-back finds no usable key.
        if (!found) throw StoreError("The import key could not be made.");
      }
      key = *found;
      co_return key;
    });
  }
};

ImportStore::ImportStore(Database table, std::string prefix)
    : state_(std::make_shared<State>(State{std::move(table), std::move(prefix), {}, {}, {}})) {}

Task<std::optional<Value>> ImportStore::get(std::string id) {
  auto state = state_;
  // The try covers the key lookup as well, so get never raises.
  try {
    const std::string name = state->valueName(id);
    // The turn is held until the coroutine ends, so a set on the same id cannot land between the
    // read and the decryption.
    auto turn = co_await state->queues.acquire(name);
    auto stored = co_await state->table.get(name);
    if (!stored || !stored->is_object()) co_return std::nullopt;
    auto iv = stored->find("iv");
    auto data = stored->find("data");
    if (iv == stored->end() || data == stored->end() || !iv->is_binary() || !data->is_binary()) {
      co_return std::nullopt;
    }
    auto key = co_await state->importKey();
    // Gives nothing when the key or the sealed bytes do not match, which then reads as absent.
    auto text = aesGcmOpen(*key, iv->get_binary(), data->get_binary(), {});
    if (!text) co_return std::nullopt;
    co_return valueFromText(asText(text->view()));
  } catch (const std::exception&) {
    co_return std::nullopt;
  }
}

Task<void> ImportStore::set(std::string id, Value value) {
  auto state = state_;
  const std::string name = state->valueName(id);
  auto turn = co_await state->queues.acquire(name);
  auto key = co_await state->importKey();
  std::string text = valueToText(value);
  // Every write gets a new random IV, stored beside the ciphertext because opening needs it.
  Bytes iv = randomBytes(kAesGcmIvSize);
  Value record = Value::object();
  record["data"] = byteArray(aesGcmSeal(*key, iv, asBytes(text), {}));
  record["iv"] = byteArray(std::move(iv));
  // The plaintext copy is wiped once it is sealed.
  wipe(text);
  co_await state->table.set(name, std::move(record));
}

Task<void> ImportStore::remove(std::string id) {
  auto state = state_;
  const std::string name = state->valueName(id);
  auto turn = co_await state->queues.acquire(name);
  co_await state->table.remove(name);
}

}  // namespace velna::core

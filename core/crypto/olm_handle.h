// The private slot of a module object: the memory libolm keeps its state in,
// released exactly once. Release clears the state with libolm's own clear
// function and wipes the memory; every use after release (or after the
// handle was moved from) fails with the type's name + " has been freed".
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

#include "core/crypto/crypto_module.h"
#include "core/primitives/secret_bytes.h"

namespace velna::core {

// Every pickle and unpickle first checks the key.
void checkPickleKey(ByteView key);

// Traits (olm_traits.h): `Object`, `kName`, `size()`, `init(void*)`,
// `clear(Object*)`, `lastError(Object*)`, `pickleLength(Object*)`,
// `pickle(Object*, key, out, size)` and `unpickle(Object*, key, in, size)`.
// libolm's failure value.
std::size_t olmError();

template <class Traits>
class OlmHandle {
 public:
  using Object = typename Traits::Object;

  // Every constructor of the module comes through here, so none works before
  // the module has started.
  OlmHandle() : memory_((requireCryptoInitialised(), Traits::size())), object_(Traits::init(memory_.data())) {}
  ~OlmHandle() { release(); }
  OlmHandle(OlmHandle&& other) noexcept
      : memory_(std::move(other.memory_)), object_(std::exchange(other.object_, nullptr)) {}
  OlmHandle& operator=(OlmHandle&& other) noexcept {
    if (this != &other) {
      release();
      memory_ = std::move(other.memory_);
      object_ = std::exchange(other.object_, nullptr);
    }
    return *this;
  }
  OlmHandle(const OlmHandle&) = delete;
  OlmHandle& operator=(const OlmHandle&) = delete;

  Object* get() const {
    if (object_ == nullptr) throwCryptoError(std::string(Traits::kName) + std::string(crypto_text::kFreed));
    return object_;
  }
  // Raises `context` with libolm's description of the last fault.
  [[noreturn]] void fail(std::string_view context) const { throwCryptoError(context, Traits::lastError(object_)); }

  std::string pickle(ByteView key) const {
    checkPickleKey(key);
    return text(Traits::pickleLength(get()), "could not pickle", [&](Object* object, std::uint8_t* out, std::size_t size) {
      return Traits::pickle(object, key.data(), key.size(), out, size);
    });
  }

  // Raises `context` and libolm's detail when the pickle does not open.
  static OlmHandle unpickle(std::string_view pickled, ByteView key, std::string_view context) {
    requireCryptoInitialised();
    checkPickleKey(key);
    OlmHandle handle;
    std::string scratch(pickled);  // libolm decodes in place
    const std::size_t result = Traits::unpickle(handle.get(), key.data(), key.size(), scratch.data(), scratch.size());
    wipe(scratch);
    if (result == olmError()) handle.fail(context);
    return handle;
  }

  // Text libolm writes into a buffer of `length` bytes: `write(object, data,
  // size)` returns the length written or libolm's failure value, which
  // raises `failure` with the detail.
  template <class Write>
  std::string text(std::size_t length, std::string_view failure, Write write) const {
    Object* object = get();
    std::string out(length, '\0');
    const std::size_t written = write(object, reinterpret_cast<std::uint8_t*>(out.data()), out.size());
    if (written == olmError()) fail(failure);
    out.resize(written);
    return out;
  }

  // A second release does nothing.
  void release() noexcept {
    if (object_ == nullptr) return;
    Traits::clear(object_);
    wipe(memory_.data(), memory_.size());
    object_ = nullptr;
  }
  bool released() const { return object_ == nullptr; }

 private:
  SecretBytes memory_;  // moves keep the address, so object_ stays valid
  Object* object_;
};

}  // namespace velna::core

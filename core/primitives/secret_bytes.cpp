/*
 * Implements the wipe helpers and the owner of secret bytes. Each path that gives up a buffer goes
 * through release, which wipes the first size_ bytes before freeing them.
 */
#include "core/primitives/secret_bytes.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <utility>

namespace velna::core {

void wipe(void* data, std::size_t size) {
  if (data != nullptr && size != 0) OPENSSL_cleanse(data, size);
}
void wipe(std::string& text) { wipe(text.data(), text.size()); }
void wipe(Bytes& bytes) { wipe(bytes.data(), bytes.size()); }

// make_unique value-initializes the array, hence the zero fill; size 0 allocates nothing.
SecretBytes::SecretBytes(std::size_t size) : data_(size ? std::make_unique<std::uint8_t[]>(size) : nullptr), size_(size) {}

SecretBytes SecretBytes::forOverwrite(std::size_t size) {
  SecretBytes secret;
  if (size) secret.data_ = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  secret.size_ = size;
  return secret;
}

void SecretBytes::shrinkTo(std::size_t size) {
  // Only lowers the recorded size. The memory stays allocated, and release later wipes just the
  // first size bytes.
  if (size < size_) size_ = size;
}

SecretBytes SecretBytes::copyOf(ByteView bytes) {
  // forOverwrite skips the zero fill, since every byte is copied in at once.
  SecretBytes secret = forOverwrite(bytes.size());
  std::copy(bytes.begin(), bytes.end(), secret.data());
  return secret;
}

SecretBytes::~SecretBytes() { release(); }

SecretBytes::SecretBytes(SecretBytes&& other) noexcept
    : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}

SecretBytes& SecretBytes::operator=(SecretBytes&& other) noexcept {
  // Without this check, self-assignment would wipe and free the very buffer it is meant to keep.
  if (this != &other) {
    release();
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

void SecretBytes::release() {
  wipe(data_.get(), size_);
  data_.reset();
  size_ = 0;
}

}  // namespace velna::core

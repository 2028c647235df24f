// Bytes, and key material that wipes itself when released.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace velna::core {

using Bytes = std::vector<std::uint8_t>;
using ByteView = std::span<const std::uint8_t>;

inline ByteView asBytes(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}
inline std::string_view asText(ByteView bytes) {
  return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// Overwrites memory in a way the compiler may not drop.
void wipe(void* data, std::size_t size);
void wipe(std::string& text);
void wipe(Bytes& bytes);

// Move-only owner of secret bytes (keys, decrypted text). Its size is fixed at
// construction, so the bytes are never copied by a reallocation, and they are
// wiped when the owner is destroyed or assigned over.
class SecretBytes {
 public:
  SecretBytes() = default;
  explicit SecretBytes(std::size_t size);  // zero-filled
  // Room for `size` bytes that the caller writes in full before reading any:
  // nothing is filled, so a large buffer costs memory only as it is written.
  static SecretBytes forOverwrite(std::size_t size);
  // Forgets the bytes past `size` (never written, or wiped already), so that
  // releasing the owner wipes only what it holds.
  void shrinkTo(std::size_t size);
  static SecretBytes copyOf(ByteView bytes);
  ~SecretBytes();

  SecretBytes(SecretBytes&& other) noexcept;
  SecretBytes& operator=(SecretBytes&& other) noexcept;
  SecretBytes(const SecretBytes&) = delete;
  SecretBytes& operator=(const SecretBytes&) = delete;

  std::uint8_t* data() { return data_.get(); }
  const std::uint8_t* data() const { return data_.get(); }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  ByteView view() const { return {data_.get(), size_}; }

 private:
  void release();
  std::unique_ptr<std::uint8_t[]> data_;
  std::size_t size_ = 0;
};

}  // namespace velna::core

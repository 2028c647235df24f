/*
 * Builds an id by filling 16 bytes with getrandom and writing each byte as two lower-case hex
 * digits, high nibble first.
 */
#include "host/io/random_id.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <cstdint>

namespace velna::host {

std::optional<std::string> randomHexId() {
  std::array<std::uint8_t, 16> bytes{};
  std::size_t filled = 0;
  // Short reads continue from where they stopped and EINTR is retried. Any other failure yields
  // nothing.
  while (filled < bytes.size()) {
    const ssize_t got = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      return std::nullopt;
    }
    filled += static_cast<std::size_t>(got);
  }
  constexpr char kDigits[] = "0123456789abcdef";
  std::string id;
  for (const std::uint8_t byte : bytes) {
    id += kDigits[byte >> 4];
    id += kDigits[byte & 0x0f];
  }
  return id;
}

}  // namespace velna::host

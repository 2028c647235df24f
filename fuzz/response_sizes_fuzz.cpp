// Arbitrary Content-Length and Content-Range values from storage or the
// service: reading the sizes they announce never crashes, and a size comes
// out only when the value ends in the digits it was read from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/api/response_sizes.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  const std::string text(reinterpret_cast<const char*>(data), size);
  const Headers headers{{"content-length", text}, {"content-range", text}};
  if (contentLength(headers) && (text.empty() || text.find_first_not_of("0123456789") != std::string::npos)) {
    std::abort();
  }
  if (contentRangeTotal(headers) && (text.find('/') == std::string::npos || text.back() < '0' || text.back() > '9')) {
    std::abort();
  }
  return 0;
}

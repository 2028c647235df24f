// Any "x-velna-fetch" value is either refused with one of the relay's texts
// or read into a request whose address the relay calls and whose headers
// carry no control bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/http/relay_request.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  const std::string_view header(reinterpret_cast<const char*>(data), size);
  try {
    const FetchDescription description = readFetchDescription(header);
    const RelayRequest request = checkRequest(description.method, description.url, description.headers, {});
    if (!addressAllowed(request.url)) std::abort();
    for (const auto& [name, value] : request.headers) {
      for (const char c : value) {
        if (c == '\r' || c == '\n' || c == '\0') std::abort();
      }
    }
  } catch (const RelayRefusal&) {
  }
  return 0;
}

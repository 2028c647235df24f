// Any link handed to the program reads as one of the known kinds without
// crashing; routes are paths of this site and sign-in callbacks carry
// either a code or an error.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/platform/deep_link.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view url(reinterpret_cast<const char*>(data), size);
  const velna::core::DeepLink link = velna::core::readDeepLink(url, {"https://api.velna.chat", "http://localhost:8470"});
  if (const auto* route = std::get_if<velna::core::RouteLink>(&link)) {
    if (!route->route.starts_with('/') || route->route.starts_with("//")) std::abort();
  }
  if (const auto* signIn = std::get_if<velna::core::SignInCallback>(&link)) {
    if (signIn->code.empty() == signIn->error.empty()) std::abort();
  }
  return 0;
}

// Failures of the primitives themselves (bad sizes, a failing library call).
// Expected refusals, such as a tag that does not verify, are returned values.
#pragma once

#include <stdexcept>

namespace velna::core {

struct CryptoError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

}  // namespace velna::core

// A module operation's outcome as one line: its result, or "error: " and the
// module's failure text, so tables of cases can say what they expect.
#pragma once

#include <functional>
#include <string>

#include "core/crypto/crypto_module.h"

namespace velna::core::testing {

inline std::string cryptoOutcome(const std::function<std::string()>& operation) {
  try {
    return operation();
  } catch (const CryptoModuleError& error) {
    return std::string("error: ") + error.what();
  }
}

}  // namespace velna::core::testing

// The messages of a burst: one a line, from a file or standard input.
#pragma once

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velna::cli {

inline constexpr std::size_t kMostLines = 10000;
inline constexpr std::size_t kMostBurstBytes = 16 * 1024 * 1024;

// The burst could not be read or is too large; the text says why.
struct LinesError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One message per line, in order; blank lines are skipped and a line may end
// in "\r\n". Raises LinesError for more than kMostLines messages.
std::vector<std::string> splitMessageLines(std::string_view text);

// Reads `source` ("-" for standard input) whole, at most kMostBurstBytes,
// and splits it. Raises LinesError.
std::vector<std::string> readMessageLines(const std::string& source);

}  // namespace velna::cli

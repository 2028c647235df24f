// velna-cli's burst input from any bytes: never a crash; each message is one
// non-blank line without its line break, and there are never too many.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "tools/cli/message_lines.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  try {
    const auto lines = velna::cli::splitMessageLines(text);
    if (lines.size() > velna::cli::kMostLines) std::abort();
    for (const auto& line : lines) {
      if (line.find_first_not_of(" \t") == std::string::npos || line.find('\n') != std::string::npos) std::abort();
    }
  } catch (const velna::cli::LinesError&) {
  }
  return 0;
}

/*
 * Scans JSON text once, counting open brackets outside strings and stopping as soon as the count
 * passes the limit.
 */
#include "core/json/json_depth.h"

namespace velna::core {

bool textDepthAtMost(std::string_view jsonText, int limit) {
  int depth = 0;
  std::size_t i = 0;
  while (i < jsonText.size()) {
    const char c = jsonText[i++];
    if (c == '"') {
      while (true) {
        // Jumps to the next quote or backslash; a backslash also skips the character after it, so
        // \" does not end the string. An unterminated string answers true. For example, "[[1]]"
        // with limit 1 fails at the second '['.
        i = jsonText.find_first_of("\"\\", i);
        if (i == std::string_view::npos) return true;
        if (jsonText[i++] == '"') break;
        ++i;  // the escaped character
      }
    } else if (c == '{' || c == '[') {
      if (++depth > limit) return false;
    } else if (c == '}' || c == ']') {
      --depth;
    }
  }
  return true;
}

}  // namespace velna::core

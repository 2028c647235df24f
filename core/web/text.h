// Text helpers for what comes off the network: bytes read as the web
// platform reads them, and the ASCII-only case and blank rules of HTTP.
#pragma once

#include <string>
#include <string_view>

namespace velna::core {

// `bytes` with every ill-formed UTF-8 sequence replaced by U+FFFD (one per
// maximal subpart), so the result is always well-formed UTF-8.
std::string wellFormedUtf8(std::string_view bytes);

// Lower case of the ASCII letters only.
std::string asciiLower(std::string_view text);

// `text` without blanks and tabs at either end.
std::string_view trimBlanksAndTabs(std::string_view text);

}  // namespace velna::core

// The plaintext inside a sealed value: the value's JSON text in UTF-8. JSON
// text cannot carry byte arrays or non-finite numbers, so such a value is
// written instead as one marker byte (0xFF, which neither JSON text nor UTF-8
// can start with) followed by its table encoding; it then reads back exactly
// as well.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/store/value.h"

namespace velna::core {

inline constexpr char kEncodedTextMarker = '\xff';

// Raises ValueError (see encodeValue).
std::string valueToText(const Value& value);
// Nothing for anything else than what valueToText writes. Never raises.
std::optional<Value> valueFromText(std::string_view text);

}  // namespace velna::core

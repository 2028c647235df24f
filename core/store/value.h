// Values kept in the local store: JSON-like values whose byte arrays stay
// byte arrays (nlohmann::json with its binary kind), and their lossless
// encoding for the table.
//
// The encoding is CBOR (RFC 8949), restricted to what the writer produces:
// definite lengths only; unsigned and negative integers within 64 bits;
// float64; text strings (UTF-8), byte strings (an optional byte-array
// subtype rides as a tag in front), arrays, maps with text keys, false, true,
// null. Unlike JSON text it keeps byte arrays, integer versus float, -0.0,
// NaN and the infinities.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/primitives/secret_bytes.h"

namespace velna::core {

using Value = nlohmann::json;

// Values nest at most this deep (a scalar is depth 0); deeper ones are
// refused when written and read as absent, so nothing read back can exhaust
// the stack.
inline constexpr int kMaxValueDepth = 200;

// A value that cannot be stored: text that is not UTF-8, nesting beyond
// kMaxValueDepth, a discarded value.
struct ValueError : std::invalid_argument {
  using std::invalid_argument::invalid_argument;
};

inline Value byteArray(Bytes bytes) { return Value::binary(std::move(bytes)); }

bool isUtf8(std::string_view text);

// Raises ValueError.
std::string encodeValue(const Value& value);
// Nothing for anything that is not exactly one well-formed encoded value.
// Never raises (apart from running out of memory).
std::optional<Value> decodeValue(std::string_view encoded);

}  // namespace velna::core

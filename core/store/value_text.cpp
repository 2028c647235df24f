#include "core/store/value_text.h"

#include <cmath>

namespace velna::core {

namespace {

// Whether the JSON text of `value` reads back as the same value; raises
// ValueError for what cannot be stored at all.
bool jsonCarries(const Value& value, int depth) {
  if (depth > kMaxValueDepth) throw ValueError("A stored value is nested too deeply.");
  switch (value.type()) {
    case Value::value_t::binary:
      return false;
    case Value::value_t::number_float:
      return std::isfinite(value.get<double>());
    case Value::value_t::string:
      if (!isUtf8(value.get_ref<const std::string&>())) throw ValueError("A stored text must be UTF-8.");
      return true;
    case Value::value_t::array: {
      bool carries = true;
      for (const auto& item : value) carries = jsonCarries(item, depth + 1) && carries;
      return carries;
    }
    case Value::value_t::object: {
      bool carries = true;
      for (const auto& [key, item] : value.items()) {
        if (!isUtf8(key)) throw ValueError("A stored text must be UTF-8.");
        carries = jsonCarries(item, depth + 1) && carries;
      }
      return carries;
    }
    case Value::value_t::discarded:
      throw ValueError("A discarded value cannot be stored.");
    default:
      return true;
  }
}

}  // namespace

std::string valueToText(const Value& value) {
  if (jsonCarries(value, 0)) return value.dump();
  return kEncodedTextMarker + encodeValue(value);
}

std::optional<Value> valueFromText(std::string_view text) {
  if (!text.empty() && text.front() == kEncodedTextMarker) return decodeValue(text.substr(1));
  bool tooDeep = false;
  // The parser itself keeps its own stack; the callback only notes depth so
  // that what is handed on stays within what the rest of the store accepts.
  auto watchDepth = [&tooDeep](int depth, Value::parse_event_t, Value&) {
    if (depth > kMaxValueDepth) tooDeep = true;
    return true;
  };
  try {
    Value value = Value::parse(text, watchDepth, /*allow_exceptions=*/false);
    if (value.is_discarded() || tooDeep) return std::nullopt;
    return value;
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

}  // namespace velna::core

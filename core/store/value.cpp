/*
 * Turns a Value into the restricted CBOR described in value.h and back. encodeValue walks the
 * value recursively through write, which emits each item as a head and then its payload; the head
 * is the major type in the top three bits and the argument in the low five bits plus up to eight
 * following bytes, and writeHead picks the shortest head. decodeValue runs a Reader over the bytes
 * with one cursor, position_, that every step advances. The input is accepted only when exactly
 * one value uses all of it. Both directions count depth against kMaxValueDepth and check text with
 * isUtf8, so the reader refuses what the writer refuses.
 */
#include "core/store/value.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <limits>

namespace velna::core {

namespace {

enum Major : std::uint8_t {
  kUnsigned = 0,
  kNegative = 1,
  kByteString = 2,
  kTextString = 3,
  kArray = 4,
  kMap = 5,
  kTag = 6,
  kSimple = 7,
};
// These are whole first bytes of the simple items the writer emits; the reader refuses every other
// simple-type byte.
constexpr std::uint8_t kFalse = 0xf4, kTrue = 0xf5, kNull = 0xf6, kFloat64 = 0xfb;

// Arguments below 24 fit in the first byte. Larger ones get info 24 to 27, naming 1, 2, 4 or 8
// big-endian bytes, the fewest that hold the argument. For a text of length 500 (major 3), 500
// exceeds 0xff, so the head is 0x79 followed by 0x01 0xf4.
void writeHead(std::string& out, Major major, std::uint64_t argument) {
  const auto first = static_cast<std::uint8_t>(major << 5);
  int bytes = 0;
  if (argument < 24) {
    out.push_back(static_cast<char>(first | argument));
    return;
  }
  if (argument <= 0xff) {
    out.push_back(static_cast<char>(first | 24));
    bytes = 1;
  } else if (argument <= 0xffff) {
    out.push_back(static_cast<char>(first | 25));
    bytes = 2;
  } else if (argument <= 0xffffffff) {
    out.push_back(static_cast<char>(first | 26));
    bytes = 4;
  } else {
    out.push_back(static_cast<char>(first | 27));
    bytes = 8;
  }
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((argument >> (8 * i)) & 0xff));
}

void writeText(std::string& out, const std::string& text) {
  if (!isUtf8(text)) throw ValueError("A stored text must be UTF-8.");
  writeHead(out, kTextString, text.size());
  out += text;
}

void write(std::string& out, const Value& value, int depth) {
  // Depth counts array and map levels from 0 at the top, so a scalar inside kMaxValueDepth nested
  // arrays is written and one more level throws.
  if (depth > kMaxValueDepth) throw ValueError("A stored value is nested too deeply.");
  switch (value.type()) {
    case Value::value_t::null:
      out.push_back(static_cast<char>(kNull));
      return;
    case Value::value_t::boolean:
      out.push_back(static_cast<char>(value.get<bool>() ? kTrue : kFalse));
      return;
    case Value::value_t::number_unsigned:
      writeHead(out, kUnsigned, value.get<std::uint64_t>());
      return;
    case Value::value_t::number_integer: {
      const auto number = value.get<std::int64_t>();
      if (number >= 0) {
        writeHead(out, kUnsigned, static_cast<std::uint64_t>(number));
      } else {
        // For negative n the argument is -1 - n, which the bitwise complement of its
        // two's-complement bits gives without overflow: -1 becomes 0, and INT64_MIN becomes 2^63 -
        // 1.
        writeHead(out, kNegative, ~static_cast<std::uint64_t>(number));  // -1 - n
      }
      return;
    }
    case Value::value_t::number_float: {
      // The double's raw bits go out as eight big-endian bytes, so -0.0, NaN and the infinities
      // come back unchanged.
      const auto bits = std::bit_cast<std::uint64_t>(value.get<double>());
      out.push_back(static_cast<char>(kFloat64));
      for (int i = 7; i >= 0; --i) out.push_back(static_cast<char>((bits >> (8 * i)) & 0xff));
      return;
    }
    case Value::value_t::string:
      writeText(out, value.get_ref<const std::string&>());
      return;
    case Value::value_t::binary: {
      const auto& bytes = value.get_binary();
      // A subtype goes out as a tag head whose argument is the subtype, directly in front of the
      // byte string; readSubtypedBytes expects exactly this pair.
      if (bytes.has_subtype()) writeHead(out, kTag, bytes.subtype());
      writeHead(out, kByteString, bytes.size());
      out.append(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return;
    }
    case Value::value_t::array:
      writeHead(out, kArray, value.size());
      for (const auto& item : value) write(out, item, depth + 1);
      return;
    case Value::value_t::object:
      writeHead(out, kMap, value.size());
      for (const auto& [key, item] : value.items()) {
        writeText(out, key);
        write(out, item, depth + 1);
      }
      return;
    case Value::value_t::discarded:
      break;
  }
  // Only a discarded value reaches this point; every other kind returns inside the switch.
  throw ValueError("A discarded value cannot be stored.");
}

// Decodes from a borrowed view, so the input must outlive the Reader; position_ only moves forward
// and never past input_.size().
class Reader {
 public:
  explicit Reader(std::string_view input) : input_(input) {}

  bool atEnd() const { return position_ == input_.size(); }

  // On a malformed item it returns nothing and leaves the cursor mid-item; decodeValue then drops
  // the whole input. Simple items are judged by their whole first byte, so they branch off before
  // readArgument.
  std::optional<Value> read(int depth) {
    if (depth > kMaxValueDepth || atEnd()) return std::nullopt;
    const auto first = static_cast<std::uint8_t>(input_[position_++]);
    const auto major = static_cast<Major>(first >> 5);
    const std::uint8_t info = first & 0x1f;
    if (major == kSimple) return readSimple(first);
    std::uint64_t argument = 0;
    if (!readArgument(info, argument)) return std::nullopt;
    switch (major) {
      case kUnsigned:
        return Value(argument);
      case kNegative:
        // Only arguments up to INT64_MAX map into int64: 2^63 - 1 gives INT64_MIN, and anything
        // larger is refused.
        if (argument > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return Value(-1 - static_cast<std::int64_t>(argument));
      case kByteString: {
        auto bytes = take(argument);
        if (!bytes) return std::nullopt;
        return Value::binary(Bytes(bytes->begin(), bytes->end()));
      }
      case kTextString: {
        auto text = take(argument);
        // Texts are checked with the same isUtf8 the writer uses, so every decoded string is valid
        // UTF-8.
        if (!text || !isUtf8(*text)) return std::nullopt;
        return Value(std::string(*text));
      }
      case kArray:
        return readArray(argument, depth);
      case kMap:
        return readMap(argument, depth);
      case kTag:
        // A tag's argument is taken as a byte-array subtype, and the tag must be followed by a
        // byte string.
        return readSubtypedBytes(argument);
      case kSimple:
        break;
    }
    return std::nullopt;
  }

 private:
  std::size_t left() const { return input_.size() - position_; }

  bool readArgument(std::uint8_t info, std::uint64_t& argument) {
    if (info < 24) {
      argument = info;
      return true;
    }
    // Info 24 to 27 means 1 << (info - 24) following bytes: 24 gives 1 and 27 gives 8.
    if (info > 27) return false;  // reserved, or an indefinite length
    const std::size_t bytes = std::size_t{1} << (info - 24);
    if (left() < bytes) return false;
    argument = 0;
    for (std::size_t i = 0; i < bytes; ++i) {
      argument = (argument << 8) | static_cast<std::uint8_t>(input_[position_++]);
    }
    return true;
  }

  std::optional<std::string_view> take(std::uint64_t length) {
    if (length > left()) return std::nullopt;
    auto part = input_.substr(position_, static_cast<std::size_t>(length));
    position_ += static_cast<std::size_t>(length);
    return part;
  }

  std::optional<Value> readSimple(std::uint8_t first) {
    switch (first) {
      case kFalse:
        return Value(false);
      case kTrue:
        return Value(true);
      case kNull:
        return Value(nullptr);
      case kFloat64: {
        if (left() < 8) return std::nullopt;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = (bits << 8) | static_cast<std::uint8_t>(input_[position_++]);
        return Value(std::bit_cast<double>(bits));
      }
      // Half and single floats, undefined, break and every other simple value are refused.
      default:
        return std::nullopt;
    }
  }

  // Every item takes at least one byte, so a count beyond what is left is a
  // lie; checking first keeps a planted count from driving the loop.
  std::optional<Value> readArray(std::uint64_t count, int depth) {
    if (count > left()) return std::nullopt;
    Value array = Value::array();
    for (std::uint64_t i = 0; i < count; ++i) {
      auto item = read(depth + 1);
      if (!item) return std::nullopt;
      array.push_back(std::move(*item));
    }
    return array;
  }

  std::optional<Value> readMap(std::uint64_t count, int depth) {
    // Each pair takes at least two bytes, a key and an item, so the count may be at most half of
    // what is left.
    if (count > left() / 2) return std::nullopt;
    Value object = Value::object();
    for (std::uint64_t i = 0; i < count; ++i) {
      // The key's first byte is checked before reading, so a non-text key is refused instead of
      // being decoded. The check also ensures get_ref below finds a string.
      if (atEnd() || static_cast<std::uint8_t>(input_[position_]) >> 5 != kTextString) return std::nullopt;
      auto key = read(depth + 1);
      if (!key) return std::nullopt;
      auto item = read(depth + 1);
      if (!item) return std::nullopt;
      auto& name = key->get_ref<const std::string&>();
      if (object.contains(name)) return std::nullopt;  // a second value would silently replace the first
      object[name] = std::move(*item);
    }
    return object;
  }

  std::optional<Value> readSubtypedBytes(std::uint64_t subtype) {
    if (atEnd() || static_cast<std::uint8_t>(input_[position_]) >> 5 != kByteString) return std::nullopt;
    // Depth 0 is enough because a byte string holds no nested items. The check above ensures the
    // result is binary.
    auto bytes = read(0);
    if (!bytes) return std::nullopt;
    return Value::binary(std::move(bytes->get_binary()), subtype);
  }

  std::string_view input_;
  std::size_t position_ = 0;
};

}  // namespace

// The check is strict. A lead byte fixes the sequence length and each continuation byte adds six
// bits. The code point must need that many bytes, be at most 0x10FFFF and not be a surrogate. For
// example, 0xC3 0xA9 gives (0x03 << 6) | 0x29 = 0xE9, which is at least 0x80 and so accepted; 0xC1
// 0x81 gives 0x41, below 0x80, so that overlong form is refused.
bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    std::uint32_t point = 0, minimum = 0;
    if ((byte & 0xe0) == 0xc0) {
      length = 2, point = byte & 0x1f, minimum = 0x80;
    } else if ((byte & 0xf0) == 0xe0) {
      length = 3, point = byte & 0x0f, minimum = 0x800;
    } else if ((byte & 0xf8) == 0xf0) {
      length = 4, point = byte & 0x07, minimum = 0x10000;
    } else {
      // A stray continuation byte, or a lead byte of 0xF8 or above, cannot start a sequence.
      return false;
    }
    // A sequence cut short by the end of the text is refused.
    if (text.size() - i < length) return false;
    for (std::size_t k = 1; k < length; ++k) {
      const auto next = static_cast<std::uint8_t>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      point = (point << 6) | (next & 0x3f);
    }
    if (point < minimum || point > 0x10ffff || (point >= 0xd800 && point <= 0xdfff)) return false;
    i += length;
  }
  return true;
}

std::string encodeValue(const Value& value) {
  std::string out;
  write(out, value, 0);
  return out;
}

std::optional<Value> decodeValue(std::string_view encoded) {
  Reader reader(encoded);
  auto value = reader.read(0);
  // A valid value followed by extra bytes is refused.
  if (!value || !reader.atEnd()) return std::nullopt;
  return value;
}

}  // namespace velna::core

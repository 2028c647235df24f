/*
 * Tests the store's value encoding and its text form. One table of sample values, roundTrips, goes
 * through encodeValue/decodeValue and through valueToText/valueFromText, and each value must come
 * back equal with the same JSON dump. Other tests check the exact bytes of one encoding and that
 * values the writers cannot store raise ValueError in both. They also check that malformed bytes
 * or text read as absent.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "core/store/value.h"
#include "core/store/value_text.h"

namespace velna::core {
namespace {

// Wraps the scalar 1 in depth arrays: nested(0) is 1 and nested(2) is [[1]], so
// nested(kMaxValueDepth) is the deepest value the writer accepts.
Value nested(int depth) {
  Value value = 1;
  for (int i = 0; i < depth; ++i) value = Value::array({value});
  return value;
}

struct RoundTrip {
  const char* name;
  Value value;
};

std::vector<RoundTrip> roundTrips() {
  Value subtyped = Value::binary({1, 2, 3}, 42);
  // The integers sit on each side of every head-width change (23/24, 255/256, 65535/65536, 2^32),
  // and the negatives on the matching -24/-25 and -256/-257 edges, so every argument size is
  // written and read. The deepest case shows the depth limit itself is allowed.
  return {
      {"null", nullptr},
      {"booleans", Value::array({true, false})},
      {"small and large unsigned", Value::array({0u, 23u, 24u, 255u, 256u, 65535u, 65536u, 4294967296u,
                                                std::numeric_limits<std::uint64_t>::max()})},
      {"negative", Value::array({-1, -24, -25, -256, -257, std::numeric_limits<std::int64_t>::min()})},
      {"floats", Value::array({0.5, 1.0, -2.25, 1e300, 5e-324})},
      {"text", "plain, \"quoted\", é, 😀, \u2028"},
      {"empty text", ""},
      {"bytes", byteArray({0, 1, 0xff, 0x80})},
      {"empty bytes", byteArray({})},
      {"bytes with a subtype", subtyped},
      {"object", {{"id", "m1"}, {"seq", 7}, {"body", {{"type", "text"}, {"text", "hi"}}}, {"raw", byteArray({9})}}},
      {"empty containers", Value::array({Value::array(), Value::object()})},
      {"deepest allowed", nested(kMaxValueDepth)},
  };
}

TEST(ValueEncoding, ReadsBackExactlyWhatWasWritten) {
  for (const auto& c : roundTrips()) {
    // dump() also tells an integer from an equal float, which == treats as equal, so both checks
    // are made.
    const auto decoded = decodeValue(encodeValue(c.value));
    ASSERT_TRUE(decoded) << c.name;
    EXPECT_EQ(*decoded, c.value) << c.name;
    EXPECT_EQ(decoded->dump(), c.value.dump()) << c.name;
  }
}

TEST(ValueEncoding, KeepsKindsJsonTextWouldLose) {
  // No subtype was given, so none may appear after decoding.
  const auto bytes = decodeValue(encodeValue(byteArray({1, 2})));
  ASSERT_TRUE(bytes && bytes->is_binary());
  EXPECT_FALSE(bytes->get_binary().has_subtype());

  const auto floatOne = decodeValue(encodeValue(1.0));
  ASSERT_TRUE(floatOne && floatOne->is_number_float());

  // -0.0 compares equal to 0.0, so its sign is checked with signbit.
  const auto negativeZero = decodeValue(encodeValue(-0.0));
  ASSERT_TRUE(negativeZero && negativeZero->is_number_float());
  EXPECT_TRUE(std::signbit(negativeZero->get<double>()));

  // NaN never equals itself, so isnan is used instead of EXPECT_EQ.
  const auto notANumber = decodeValue(encodeValue(std::numeric_limits<double>::quiet_NaN()));
  ASSERT_TRUE(notANumber && notANumber->is_number_float());
  EXPECT_TRUE(std::isnan(notANumber->get<double>()));

  const auto infinity = decodeValue(encodeValue(-std::numeric_limits<double>::infinity()));
  ASSERT_TRUE(infinity);
  EXPECT_EQ(infinity->get<double>(), -std::numeric_limits<double>::infinity());
}

TEST(ValueEncoding, IsTheStandardCborOfTheValue) {
  // {"a": [1, -1, h'ff'], "b": true} with keys in order.
  const Value value = {{"a", Value::array({1, -1, byteArray({0xff})})}, {"b", true}};
  EXPECT_EQ(encodeValue(value), std::string("\xa2\x61" "a" "\x83\x01\x20\x41\xff\x61" "b" "\xf5", 11));
}

TEST(ValueEncoding, RefusesWhatCannotBeReadBack) {
  const struct {
    const char* name;
    Value value;
  } cases[] = {
      {"text not UTF-8", std::string("a\xff")},
      {"key not UTF-8", Value{{std::string("\xc0\xaf"), 1}}},
      {"lone surrogate", std::string("\xed\xa0\x80")},
      {"too deep", nested(kMaxValueDepth + 1)},
      {"discarded", Value(Value::value_t::discarded)},
  };
  for (const auto& c : cases) {
    // Each case must be refused by both writers, so the text form stores nothing the table
    // encoding refuses.
    EXPECT_THROW(encodeValue(c.value), ValueError) << c.name;
    EXPECT_THROW(valueToText(c.value), ValueError) << c.name;
  }
}

TEST(ValueEncoding, MalformedInputReadsAsAbsent) {
  // This is one nesting level beyond the limit; the check after the loop shows the input one level
  // shallower still decodes.
  const std::string tooDeep = std::string(kMaxValueDepth + 1, '\x81') + '\x01';
  const struct {
    const char* name;
    std::string input;
  } cases[] = {
      {"empty", ""},
      {"truncated argument", "\x19\x01"},
      {"truncated text", "\x63" "ab"},
      {"bytes longer than the input", std::string("\x5b\xff\xff\xff\xff\xff\xff\xff\xff", 9)},
      {"array count beyond the input", std::string("\x9b\x00\x00\x00\x01\x00\x00\x00\x00", 9)},
      {"map count beyond the input", "\xbb\xff\xff\xff\xff\xff\xff\xff\xff"},
      {"trailing bytes", "\x01\x02"},
      {"indefinite array", "\x9f\x01\xff"},
      {"reserved argument", "\x1c"},
      {"map key not text", "\xa1\x01\x02"},
      {"duplicate map key", "\xa2\x61k\x01\x61k\x02"},
      {"text not UTF-8", "\x62\xc3\x28"},
      {"negative beyond 64 bits", "\x3b\xff\xff\xff\xff\xff\xff\xff\xff"},
      {"half float", std::string("\xf9\x3c\x00", 3)},
      {"single float", std::string("\xfa\x3f\x80\x00\x00", 5)},
      {"undefined", "\xf7"},
      {"tag not before bytes", "\xc1\x01"},
      {"break alone", "\xff"},
      {"too deep", tooDeep},
  };
  // Each case must read as absent, not throw or give back a partial value.
  for (const auto& c : cases) EXPECT_FALSE(decodeValue(c.input)) << c.name;
  EXPECT_TRUE(decodeValue(std::string(kMaxValueDepth, '\x81') + '\x01'));
}

TEST(ValueText, PlainJsonValuesAreTheirJsonText) {
  const Value message = {{"type", "text"}, {"text", "héllo"}, {"seq", 3}, {"ratio", 0.5}};
  // A value JSON can carry is stored as its plain dump, with no marker.
  EXPECT_EQ(valueToText(message), message.dump());
  EXPECT_EQ(valueToText("a"), "\"a\"");
  for (const auto& c : roundTrips()) {
    const auto back = valueFromText(valueToText(c.value));
    ASSERT_TRUE(back) << c.name;
    EXPECT_EQ(back->dump(), c.value.dump()) << c.name;
  }
}

TEST(ValueText, ValuesJsonCannotCarryUseTheMarkedEncoding) {
  const Value withBytes = {{"key", byteArray({1, 2, 3})}};
  const std::string text = valueToText(withBytes);
  // A byte array anywhere in the value moves the whole value into the marked encoding, whose first
  // byte is the marker.
  ASSERT_EQ(text.front(), kEncodedTextMarker);
  const auto back = valueFromText(text);
  ASSERT_TRUE(back);
  EXPECT_TRUE(back->at("key").is_binary());
  EXPECT_EQ(*back, withBytes);

  // An infinite float has no JSON text form, so it also takes the marked encoding and reads back
  // infinite.
  const auto infinite = valueFromText(valueToText(Value::array({std::numeric_limits<double>::infinity()})));
  ASSERT_TRUE(infinite);
  EXPECT_TRUE(std::isinf(infinite->at(0).get<double>()));
}

TEST(ValueText, MalformedTextReadsAsAbsent) {
  const std::string deepJson = std::string(kMaxValueDepth + 2, '[') + std::string(kMaxValueDepth + 2, ']');
  // Empty, truncated, trailing, ill-formed and out-of-range inputs all read as absent.
  for (const std::string input : {"", "{", "[1,]", "\"a\xff\"", "1 2", "tru", "\xff", "\xff\x9f", "1e99999"}) {
    EXPECT_FALSE(valueFromText(input)) << input;
  }
  EXPECT_FALSE(valueFromText(deepJson));
  // One level past the limit is refused, the limit itself is not.
  const auto brackets = [](int n) { return std::string(n, '[') + "1" + std::string(n, ']'); };
  EXPECT_FALSE(valueFromText(brackets(kMaxValueDepth + 1)));
  EXPECT_TRUE(valueFromText(brackets(kMaxValueDepth)));
}

}  // namespace
}  // namespace velna::core

// Any body, plain or formatted, parses into blocks; the parser never fails.
// A plain body's rendering gives back exactly the text it came from.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/dialect.h"
#include "core/content/plain_text.h"
#include "core/content/text_units.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  if (size == 0) return 0;
  // The first byte chooses the format and whether members are mentioned.
  const auto format = (data[0] & 1) != 0 ? TextFormat::Plain : TextFormat::Markdown;
  static const std::vector<MentionName> members = {{"u1", "Ann"}, {"u2", "Ann Lee"}, {"u3", "\xC3\xA9lo\xC3\xAF"}};
  const std::span<const MentionName> mentions =
      (data[0] & 2) != 0 ? std::span<const MentionName>() : std::span<const MentionName>(members);
  const std::string_view body(reinterpret_cast<const char*>(data + 1), size - 1);

  const auto blocks = parseBody(body, format, mentions);
  toJson(blocks).dump();
  plainText(blocks, true);
  firstLink(blocks);

  if (format == TextFormat::Plain && encodeUtf8(decodeUtf8(body)) == body) {
    std::string expected;
    for (std::size_t i = 0; i < body.size(); ++i) {
      if (body[i] != '\r') {
        expected.push_back(body[i]);
      } else {
        expected.push_back('\n');
        if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
      }
    }
    if (plainText(blocks, false) != expected) std::abort();
  }
  return 0;
}

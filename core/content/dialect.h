// The text-formatting dialect of message bodies, parsed into blocks of
// inline nodes. This is the only parser of it: the interface renders the
// blocks the core hands over. Parsing never fails; a body the parser cannot
// handle becomes one paragraph of plain text.
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/content/content.h"

namespace velna::core {

// Bodies longer than this (in UTF-8 bytes) are shown as plain text. The size
// rule keeps sent text far below it.
inline constexpr std::size_t kMaxParsedBody = 256u << 10;

enum class InlineType { Text, Code, Bold, Italic, Strike, Link, Mention, Channel };

struct InlineNode {
  InlineType type = InlineType::Text;
  std::string text;    // Text and Code: the text; Mention and Channel: the name
  std::string target;  // Link: the address; Mention: the user id
  bool bare = false;   // Link: the address stood bare in the text
  std::vector<InlineNode> children;  // Bold, Italic, Strike and Link
};

using Inlines = std::vector<InlineNode>;

struct Paragraph {
  Inlines content;
};

struct Quote {
  Inlines content;
};

struct CodeBlock {
  std::optional<std::string> language;  // lower case
  std::string text;
};

struct ListBlock;

struct ListItem {
  Inlines content;
  std::vector<ListBlock> lists;  // nested lists (one level only)
};

struct ListBlock {
  bool ordered = false;
  std::uint32_t start = 1;  // ordered lists start at their first number
  std::vector<ListItem> items;
};

using Block = std::variant<Paragraph, Quote, CodeBlock, ListBlock>;
using Blocks = std::vector<Block>;

// A mentioned member as the body names them.
struct MentionName {
  std::string id;
  std::string name;
};

Blocks parseBody(std::string_view body, TextFormat format, std::span<const MentionName> mentions = {});

// The blocks as the interface receives them.
nlohmann::json toJson(const Blocks& blocks);
nlohmann::json toJson(const Inlines& inlines);

}  // namespace velna::core

/*
 * Parses a message body into blocks (paragraphs, quotes, fenced code and lists) that hold inline
 * nodes, and writes that tree as JSON. parseBody normalises line breaks and decodes to code
 * points; for Markdown it then runs BlockParser. BlockParser splits the text into lines once and
 * walks them, flushing the lines gathered so far as a paragraph whenever a code, quote or list
 * block starts. Plain text becomes a single paragraph of inlines. One WorkBudget sized from the
 * text covers all parsing; if parsing throws or the body is too long, the text comes back as one
 * unformatted paragraph.
 */
#include "core/content/dialect.h"

#include <algorithm>

#include "core/content/dialect_inline.h"
#include "core/content/text_units.h"
#include "core/content/work_budget.h"

namespace velna::core {

namespace {

using dialect::MentionTrie;
using dialect::parseInlines;

constexpr std::size_t kMaxLanguage = 32;

bool isBlankOrTab(char32_t c) { return c == ' ' || c == '\t'; }

// An empty line counts as blank, since all_of over nothing is true.
bool isBlankLine(std::u32string_view line) { return std::all_of(line.begin(), line.end(), isWhiteSpace); }

std::size_t leadingSpaces(std::u32string_view line) {
  std::size_t count = 0;
  while (count < line.size() && line[count] == ' ') ++count;
  return count;
}

std::size_t trailingBackticks(std::u32string_view line) {
  std::size_t count = 0;
  while (count < line.size() && line[line.size() - 1 - count] == '`') ++count;
  return count;
}

bool isLanguageChar(char32_t c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '#' ||
         c == '+' || c == '.' || c == '-';
}

// The language word of an opening fence's rest, when the rest is only that
// (blanks around allowed); nullopt when the rest is code.
std::optional<std::u32string_view> languageWord(std::u32string_view rest) {
  while (!rest.empty() && isBlankOrTab(rest.front())) rest.remove_prefix(1);
  while (!rest.empty() && isBlankOrTab(rest.back())) rest.remove_suffix(1);
  // An empty rest passes as an empty word, which means a fence with no language. A rest such as "a
  // b" holds a blank inside, so it is treated as code.
  if (rest.size() > kMaxLanguage || !std::all_of(rest.begin(), rest.end(), isLanguageChar)) return std::nullopt;
  return rest;
}

struct Fence {
  std::size_t indent = 0;
  std::size_t ticks = 0;
  std::u32string_view rest;
};

// Up to 3 blanks, then 3 or more backticks.
std::optional<Fence> fenceLine(std::u32string_view line) {
  // Only spaces count as indent here, so a tab before the backticks means the line is no fence.
  const std::size_t indent = leadingSpaces(line);
  if (indent > 3) return std::nullopt;
  std::size_t ticks = 0;
  while (indent + ticks < line.size() && line[indent + ticks] == '`') ++ticks;
  if (ticks < 3) return std::nullopt;
  return Fence{indent, ticks, line.substr(indent + ticks)};
}

bool closesFence(std::u32string_view line, std::size_t ticks) {
  const auto fence = fenceLine(line);
  // A closing line needs at least as many backticks as the opening fence and nothing after them.
  // So "````" closes a three-tick fence, but "``` x" does not.
  return fence && fence->ticks >= ticks && fence->rest.empty();
}

// Up to 3 blanks, ">" and either a blank and text or nothing.
std::optional<std::u32string_view> quoteLine(std::u32string_view line) {
  const std::size_t indent = leadingSpaces(line);
  // A line of just ">" gives an empty quote line. ">x" is not a quote, because a blank must follow
  // the marker.
  if (indent > 3 || indent >= line.size() || line[indent] != '>') return std::nullopt;
  const auto rest = line.substr(indent + 1);
  if (rest.empty()) return rest;
  if (!isBlankOrTab(rest.front())) return std::nullopt;
  return rest.substr(1);
}

struct ItemLine {
  std::size_t columns = 0;  // indentation, a tab counting 4
  bool ordered = false;
  std::uint32_t number = 1;
  std::u32string_view text;
};

std::optional<ItemLine> itemLine(std::u32string_view line) {
  ItemLine item;
  std::size_t at = 0;
  while (at < line.size() && isBlankOrTab(line[at])) item.columns += line[at++] == '\t' ? 4 : 1;
  if (at >= line.size()) return std::nullopt;
  if (line[at] == '-' || line[at] == '*') {
    ++at;
  } else {
    std::size_t digits = 0;
    std::uint32_t number = 0;
    // A tenth digit is read only so that an overlong number is seen and rejected below. Nine
    // digits, at most 999999999, fit in 32 bits.
    while (at < line.size() && line[at] >= '0' && line[at] <= '9' && digits < 10) {
      number = number * 10 + static_cast<std::uint32_t>(line[at] - '0');
      ++digits;
      ++at;
    }
    if (digits == 0 || digits > 9 || at >= line.size() || line[at] != '.') return std::nullopt;
    ++at;
    item.ordered = true;
    item.number = number;
  }
  // A blank or tab must follow the marker and is dropped, so "-x" and "1." alone are not items.
  // "1.  x" keeps one leading space in its text.
  if (at >= line.size() || !isBlankOrTab(line[at])) return std::nullopt;
  item.text = line.substr(at + 1);
  return item;
}

std::size_t leadingBlanksAndTabs(std::u32string_view line) {
  std::size_t count = 0;
  while (count < line.size() && isBlankOrTab(line[count])) ++count;
  return count;
}

struct PendingList;

// An item while its lines are still being gathered. Its text is turned into inlines only in
// finish, once the whole list is known.
struct PendingItem {
  std::u32string text;
  std::vector<PendingList> lists;
};

struct PendingList {
  bool ordered = false;
  std::uint32_t start = 1;
  std::vector<PendingItem> items;
};

class BlockParser {
 public:
  BlockParser(std::u32string_view text, const MentionTrie& mentions, WorkBudget& budget)
      : text_(text), mentions_(mentions), budget_(budget) {
    std::size_t start = 0;
    // Running to i == size closes the last line too, so text ending in a line feed gets a final
    // empty line. starts_ keeps each line's offset, so a paragraph can be cut from the text in one
    // piece.
    for (std::size_t i = 0; i <= text.size(); ++i) {
      if (i == text.size() || text[i] == '\n') {
        lines_.push_back(text.substr(start, i - start));
        starts_.push_back(start);
        start = i + 1;
      }
    }
    // Most backticks any later line ends in: a fence whose code starts on its
    // own line needs such a line, and this answers "is there one" at once.
    laterTicks_.assign(lines_.size() + 1, 0);
    for (std::size_t i = lines_.size(); i-- > 0;) {
      laterTicks_[i] = i + 1 < lines_.size() ? std::max(laterTicks_[i + 1], trailingBackticks(lines_[i + 1])) : 0;
    }
  }

  Blocks parse() {
    std::size_t line = 0;
    std::size_t paragraphStart = 0;
    const auto flushParagraph = [&](std::size_t end) {
      addParagraph(paragraphStart, end);
      paragraphStart = end;
    };
    while (line < lines_.size()) {
      // Every line is charged its length plus its line feed, so a long run of plain lines still
      // counts against the budget.
      budget_.spend(lines_[line].size() + 1);
      if (auto code = codeBlock(line)) {
        flushParagraph(line);
        blocks_.emplace_back(std::move(code->block));
        // The next paragraph starts after the block, so lines the block consumed are never parsed
        // twice.
        line = paragraphStart = code->next;
      } else if (quoteLine(lines_[line])) {
        flushParagraph(line);
        line = paragraphStart = quote(line);
      } else if (itemLine(lines_[line])) {
        flushParagraph(line);
        line = paragraphStart = list(line);
      } else {
        ++line;
      }
    }
    flushParagraph(line);
    return std::move(blocks_);
  }

 private:
  Inlines inlines(std::u32string_view text) { return parseInlines(text, true, mentions_, budget_); }

  // Lines [first, end) as one paragraph, blank lines at either end dropped.
  void addParagraph(std::size_t first, std::size_t end) {
    while (first < end && isBlankLine(lines_[first])) ++first;
    while (end > first && isBlankLine(lines_[end - 1])) --end;
    if (first == end) return;
    const std::size_t from = starts_[first];
    // The paragraph is one slice of text_, from the first line's start to the last line's end, so
    // inner line feeds reach the inline parser.
    const std::size_t to = starts_[end - 1] + lines_[end - 1].size();
    blocks_.emplace_back(Paragraph{inlines(text_.substr(from, to - from))});
  }

  std::u32string joinLines(std::size_t first, std::size_t end) const {
    std::u32string joined;
    for (std::size_t i = first; i < end; ++i) {
      if (i > first) joined.push_back('\n');
      joined.append(lines_[i]);
    }
    return joined;
  }

  struct FoundCode {
    CodeBlock block;
    std::size_t next = 0;  // the line after the block
  };

  std::optional<FoundCode> codeBlock(std::size_t line) {
    const auto fence = fenceLine(lines_[line]);
    if (!fence) return std::nullopt;
    // First case: the fence holds only a language word or nothing, so the code is the lines up to
    // a closing fence. With no closing fence the code runs to the end of the text, and min keeps
    // next in range.
    if (const auto language = languageWord(fence->rest)) {
      std::size_t close = line + 1;
      while (close < lines_.size() && !closesFence(lines_[close], fence->ticks)) ++close;
      FoundCode found{{}, std::min(close + 1, lines_.size())};
      if (!language->empty()) found.block.language = asciiLower(encodeUtf8(*language));
      found.block.text = encodeUtf8(joinLines(line + 1, close));
      return found;
    }
    const std::size_t ticks = trailingBackticks(fence->rest);
    // Second case: the rest ends in at least as many backticks and has text before them. "```x```"
    // gives the code "x" from this line alone.
    if (ticks >= fence->ticks && ticks < fence->rest.size()) {
      return FoundCode{{std::nullopt, encodeUtf8(fence->rest.substr(0, fence->rest.size() - ticks))}, line + 1};
    }
    // Third case: the code starts right after the backticks and ends on the first later line that
    // ends in enough backticks. If laterTicks_ shows no such line, the line is no fence at all.
    if (laterTicks_[line] < fence->ticks) return std::nullopt;
    std::size_t close = line + 1;
    while (trailingBackticks(lines_[close]) < fence->ticks) ++close;
    std::u32string code(fence->rest);
    for (std::size_t i = line + 1; i < close; ++i) {
      code.push_back('\n');
      code.append(lines_[i]);
    }
    // Text before the closing backticks is kept. A closing line of only backticks adds no empty
    // line.
    const auto last = lines_[close].substr(0, lines_[close].size() - trailingBackticks(lines_[close]));
    if (!last.empty()) {
      code.push_back('\n');
      code.append(last);
    }
    return FoundCode{{std::nullopt, encodeUtf8(code)}, close + 1};
  }

  // Joins consecutive quote lines, each without its marker and one blank, into one Quote. It
  // returns the first line after them.
  std::size_t quote(std::size_t line) {
    std::u32string joined;
    for (bool first = true; line < lines_.size(); ++line, first = false) {
      const auto text = quoteLine(lines_[line]);
      if (!text) break;
      if (!first) joined.push_back('\n');
      joined.append(*text);
    }
    blocks_.emplace_back(Quote{inlines(joined)});
    return line;
  }

  std::size_t list(std::size_t line) {
    const auto first = *itemLine(lines_[line]);
    // An unordered list starts at 1. An ordered list starts at its first number, so "3. x" gives
    // start 3.
    PendingList top{first.ordered, first.ordered ? first.number : 1, {}};
    top.items.push_back({std::u32string(first.text), {}});
    // current is the item that continuation lines join. It is reset after every push, since
    // push_back may move the items it pointed into.
    PendingItem* current = &top.items.back();
    for (++line; line < lines_.size(); ++line) {
      const auto view = lines_[line];
      budget_.spend(view.size() + 1);
      if (const auto item = itemLine(view)) {
        // Any indent of two columns or more nests one level only, under the last top-level item. A
        // switch between ordered and unordered opens a new nested list there.
        if (item->columns >= 2) {
          auto& nested = top.items.back().lists;
          if (nested.empty() || nested.back().ordered != item->ordered) {
            nested.push_back({item->ordered, item->ordered ? item->number : 1, {}});
          }
          nested.back().items.push_back({std::u32string(item->text), {}});
          current = &nested.back().items.back();
        } else if (item->ordered == top.ordered) {
          top.items.push_back({std::u32string(item->text), {}});
          current = &top.items.back();
        } else {
          break;
        }
        continue;
      }
      const std::size_t indent = leadingBlanksAndTabs(view);
      // A line indented by two or more continues the current item without its indent, unless it
      // opens a fence or a quote. An unindented line, including an empty one, ends the list.
      if (indent >= 2 && !fenceLine(view) && !quoteLine(view)) {
        current->text.push_back('\n');
        current->text.append(view.substr(indent));
        continue;
      }
      break;
    }
    blocks_.emplace_back(finish(top));
    return line;
  }

  // Builds the final list depth first, turning each item's text into inlines.
  ListBlock finish(const PendingList& pending) {
    ListBlock list{pending.ordered, pending.start, {}};
    for (const auto& item : pending.items) {
      ListItem done{inlines(item.text), {}};
      for (const auto& nested : item.lists) done.lists.push_back(finish(nested));
      list.items.push_back(std::move(done));
    }
    return list;
  }

  std::u32string_view text_;
  const MentionTrie& mentions_;
  WorkBudget& budget_;
  std::vector<std::u32string_view> lines_;
  std::vector<std::size_t> starts_;
  std::vector<std::size_t> laterTicks_;
  Blocks blocks_;
};

// Carriage returns and CR LF pairs become line feeds. CR is ASCII, so this
// is safe on UTF-8 bytes, valid or not.
std::string normaliseLineBreaks(std::string_view body) {
  std::string text;
  text.reserve(body.size());
  for (std::size_t i = 0; i < body.size(); ++i) {
    if (body[i] != '\r') {
      text.push_back(body[i]);
      continue;
    }
    text.push_back('\n');
    // A CR followed by LF becomes a single line feed, so "a\r\nb\rc" becomes "a\nb\nc".
    if (i + 1 < body.size() && body[i + 1] == '\n') ++i;
  }
  return text;
}

// The unparsed text, still as valid UTF-8 like every other node's text.
Blocks plainParagraph(std::string text) {
  if (text.empty()) return {};
  InlineNode node;
  node.text = isValidUtf8(text) ? std::move(text) : encodeUtf8(decodeUtf8(text));
  return {Paragraph{{std::move(node)}}};
}

nlohmann::json inlineJson(const InlineNode& node) {
  switch (node.type) {
    case InlineType::Text:
      return {{"type", "text"}, {"text", node.text}};
    case InlineType::Code:
      return {{"type", "code"}, {"text", node.text}};
    case InlineType::Bold:
      return {{"type", "bold"}, {"children", toJson(node.children)}};
    case InlineType::Italic:
      return {{"type", "italic"}, {"children", toJson(node.children)}};
    case InlineType::Strike:
      return {{"type", "strike"}, {"children", toJson(node.children)}};
    case InlineType::Link:
      return {{"type", "link"}, {"href", node.target}, {"auto", node.bare}, {"children", toJson(node.children)}};
    case InlineType::Mention:
      // A mention writes its target as the id and its text as the name; a channel has only its
      // name.
      return {{"type", "mention"}, {"id", node.target}, {"name", node.text}};
    case InlineType::Channel:
      return {{"type", "channel"}, {"name", node.text}};
  }
  return nullptr;
}

nlohmann::json listJson(const ListBlock& list) {
  auto items = nlohmann::json::array();
  for (const auto& item : list.items) {
    auto nested = nlohmann::json::array();
    for (const auto& child : item.lists) nested.push_back(listJson(child));
    items.push_back({{"content", toJson(item.content)}, {"lists", std::move(nested)}});
  }
  return {{"type", "list"}, {"ordered", list.ordered}, {"start", list.start}, {"items", std::move(items)}};
}

}  // namespace

Blocks parseBody(std::string_view body, TextFormat format, std::span<const MentionName> mentions) {
  auto normalised = normaliseLineBreaks(body);
  // The size check runs before decoding, so an oversized body is copied once and not parsed.
  if (normalised.size() > kMaxParsedBody) return plainParagraph(std::move(normalised));
  try {
    const auto text = decodeUtf8(normalised);
    const MentionTrie trie(mentions);
    // One budget, sized from the code point count, serves both the inline and the block parsing of
    // this body.
    auto budget = WorkBudget::forLength(text.size());
    if (format == TextFormat::Plain) {
      // Empty plain text gives no blocks rather than an empty paragraph.
      if (text.empty()) return {};
      return {Paragraph{parseInlines(text, false, trie, budget)}};
    }
    return BlockParser(text, trie, budget).parse();
  } catch (...) {
    // Running out of budget or memory: the text is still shown, unformatted.
    return plainParagraph(std::move(normalised));
  }
}

nlohmann::json toJson(const Inlines& inlines) {
  auto out = nlohmann::json::array();
  for (const auto& node : inlines) out.push_back(inlineJson(node));
  return out;
}

nlohmann::json toJson(const Blocks& blocks) {
  auto out = nlohmann::json::array();
  for (const auto& block : blocks) {
    if (const auto* paragraph = std::get_if<Paragraph>(&block)) {
      out.push_back({{"type", "paragraph"}, {"content", toJson(paragraph->content)}});
    } else if (const auto* quote = std::get_if<Quote>(&block)) {
      out.push_back({{"type", "quote"}, {"content", toJson(quote->content)}});
    } else if (const auto* code = std::get_if<CodeBlock>(&block)) {
      nlohmann::json entry = {{"type", "code_block"}, {"text", code->text}};
      // language is written only when the fence named one.
      if (code->language) entry["language"] = *code->language;
      out.push_back(std::move(entry));
    } else {
      out.push_back(listJson(std::get<ListBlock>(block)));
    }
  }
  return out;
}

}  // namespace velna::core

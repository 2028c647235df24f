/*
 * Flattens parsed blocks to plain text and finds the first web address in a body. Inline nodes
 * lose their formatting but keep their text. Mentions and channels get their sign back, and
 * labelled links can show their target. Blocks become lines joined by newlines. List items become
 * indented lines with their number or bullet.
 */
#include "core/content/plain_text.h"

#include <cstdint>
#include <vector>

#include "core/content/addresses.h"
#include "core/content/text_units.h"

namespace velna::core {

namespace {

void appendInlines(std::string& out, const Inlines& inlines, bool withAddresses);

// Code keeps its text but loses its backticks. Emphasis keeps only its children's text.
void appendInline(std::string& out, const InlineNode& node, bool withAddresses) {
  switch (node.type) {
    case InlineType::Text:
    case InlineType::Code:
      out += node.text;
      return;
    case InlineType::Bold:
    case InlineType::Italic:
    case InlineType::Strike:
      appendInlines(out, node.children, withAddresses);
      return;
    case InlineType::Link: {
      const std::size_t start = out.size();
      appendInlines(out, node.children, withAddresses);
      if (withAddresses && !node.bare && std::string_view(out).substr(start) != node.target) {
        out += " (" + node.target + ")";
      }
      return;
    }
    case InlineType::Mention:
      out += "@" + node.text;
      return;
    case InlineType::Channel:
      out += "#" + node.text;
      return;
  }
}

void appendInlines(std::string& out, const Inlines& inlines, bool withAddresses) {
  for (const auto& node : inlines) appendInline(out, node, withAddresses);
}

// Each level indents by two spaces. Nested lists follow the line of their item.
void appendList(std::vector<std::string>& lines, const ListBlock& list, int level, bool withAddresses) {
  for (std::size_t position = 0; position < list.items.size(); ++position) {
    const auto& item = list.items[position];
    std::string line(2 * static_cast<std::size_t>(level), ' ');
    // Ordered numbers are start plus position, computed in 64 bits so a large start cannot
    // overflow. For example, start 3 gives "3." and then "4.".
    line += list.ordered ? std::to_string(static_cast<std::uint64_t>(list.start) + position) + "." : "\u2022";
    line += " ";
    appendInlines(line, item.content, withAddresses);
    lines.push_back(std::move(line));
    for (const auto& nested : item.lists) appendList(lines, nested, level + 1, withAddresses);
  }
}

bool isWebAddress(std::string_view href) {
  return startsWithIgnoringAsciiCase(href, "http://") || startsWithIgnoringAsciiCase(href, "https://");
}

std::optional<std::string> firstLinkIn(const Inlines& inlines) {
  for (const auto& node : inlines) {
    switch (node.type) {
      case InlineType::Link:
        if (isWebAddress(node.target)) return node.target;
        break;
      case InlineType::Text:
        if (auto links = findWwwLinks(node.text); !links.empty()) return "https://" + links.front();
        break;
      case InlineType::Bold:
      case InlineType::Italic:
      case InlineType::Strike:
        if (auto link = firstLinkIn(node.children)) return link;
        break;
      case InlineType::Code:
      case InlineType::Mention:
      case InlineType::Channel:
        break;
    }
  }
  return std::nullopt;
}

std::optional<std::string> firstLinkInList(const ListBlock& list) {
  // Breadth-first over nesting depth, so a link in a later top-level item wins over one nested
  // under an earlier item.
  std::vector<const ListBlock*> level = {&list};
  while (!level.empty()) {
    std::vector<const ListBlock*> next;
    for (const auto* current : level) {
      for (const auto& item : current->items) {
        if (auto link = firstLinkIn(item.content)) return link;
        for (const auto& nested : item.lists) next.push_back(&nested);
      }
    }
    level = std::move(next);
  }
  return std::nullopt;
}

}  // namespace

std::string plainText(const Inlines& inlines, bool withAddresses) {
  std::string out;
  appendInlines(out, inlines, withAddresses);
  return out;
}

// Paragraphs, quotes and code blocks each give one entry, and list items one line each. Quotes
// lose any marker.
std::string plainText(const Blocks& blocks, bool withAddresses) {
  std::vector<std::string> lines;
  for (const auto& block : blocks) {
    if (const auto* paragraph = std::get_if<Paragraph>(&block)) {
      lines.push_back(plainText(paragraph->content, withAddresses));
    } else if (const auto* quote = std::get_if<Quote>(&block)) {
      lines.push_back(plainText(quote->content, withAddresses));
    } else if (const auto* code = std::get_if<CodeBlock>(&block)) {
      lines.push_back(code->text);
    } else {
      appendList(lines, std::get<ListBlock>(block), 0, withAddresses);
    }
  }
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += "\n";
    out += lines[i];
  }
  return out;
}

std::string bodyPlainText(std::string_view body, TextFormat format, std::span<const MentionName> mentions,
                          bool withAddresses) {
  // Plain bodies are returned unchanged, and mentions are not applied to them.
  if (format == TextFormat::Plain) return std::string(body);
  return plainText(parseBody(body, format, mentions), withAddresses);
}

// Code blocks are never searched, so an address inside a fence is not returned.
std::optional<std::string> firstLink(const Blocks& blocks) {
  for (const auto& block : blocks) {
    std::optional<std::string> link;
    if (const auto* paragraph = std::get_if<Paragraph>(&block)) {
      link = firstLinkIn(paragraph->content);
    } else if (const auto* quote = std::get_if<Quote>(&block)) {
      link = firstLinkIn(quote->content);
    } else if (const auto* list = std::get_if<ListBlock>(&block)) {
      link = firstLinkInList(*list);
    }
    if (link) return link;
  }
  return std::nullopt;
}

}  // namespace velna::core

// Inline rules of the dialect (code spans, links, emphasis, bare links,
// mentions, channels). Internal to the dialect parser.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/content/dialect.h"
#include "core/content/work_budget.h"

namespace velna::core::dialect {

// The display names of the mentioned members, for longest-first matching in
// one pass over the text.
class MentionTrie {
 public:
  explicit MentionTrie(std::span<const MentionName> names);

  struct Match {
    std::size_t length = 0;  // characters of the name
    const MentionName* member = nullptr;
  };
  // The longest name starting at `at` (before `end`) that is not followed by
  // a letter or digit.
  Match longestAt(std::u32string_view text, std::size_t at, std::size_t end, WorkBudget& budget) const;
  bool empty() const { return names_.empty(); }

 private:
  struct Node {
    std::map<char32_t, std::uint32_t> next;
    int name = -1;
  };
  std::vector<Node> nodes_;
  std::vector<MentionName> names_;
};

// Inline content of one paragraph, quote or list item. In plain bodies only
// bare links and mentions are recognised.
Inlines parseInlines(std::u32string_view text, bool formatted, const MentionTrie& mentions, WorkBudget& budget);

}  // namespace velna::core::dialect

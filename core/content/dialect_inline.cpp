/*
 * Turns one body's text, held as UTF-32, into inline nodes: code spans, links, emphasis, bare
 * links, mentions and channels. For formatted text, InlineParser first indexes line ends and a
 * sorted table of backtick runs. On first use it matches brackets and parentheses, then remembers
 * per position where links, bare links and emphasis closers end, so repeated lookahead stays
 * linear. parseRange walks a range left to right, collects ordinary characters and flushes them as
 * a Text node before each construct. It recurses into link text and emphasis with a Scope that
 * narrows what may appear inside. Every step spends the shared WorkBudget, and MentionTrie
 * supplies the longest member name at an "@".
 */
#include "core/content/dialect_inline.h"

#include <algorithm>
#include <array>
#include <limits>

#include "core/content/addresses.h"
#include "core/content/text_units.h"

namespace velna::core::dialect {

namespace {

constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
// Memo states: kUnknown means not computed yet and kAbsent means computed with no result; any
// other value is a position.
constexpr std::int32_t kUnknown = -2;
constexpr std::int32_t kAbsent = -1;
constexpr std::size_t kMaxLinkText = 999;
constexpr std::size_t kMaxLinkAddress = 2048;
constexpr std::size_t kMaxChannelName = 80;

bool isEmphasisMark(char32_t c) { return c == '*' || c == '_' || c == '~'; }

// '*' maps to 0 and '_' to 1; anything else, which here can only be '~', maps to 2. The index
// selects a slot in Scope::marks and in closerMemo_.
std::size_t markIndex(char32_t mark) { return mark == '*' ? 0 : mark == '_' ? 1 : 2; }

InlineType markType(char32_t mark) {
  return mark == '*' ? InlineType::Bold : mark == '_' ? InlineType::Italic : InlineType::Strike;
}

InlineNode textNode(InlineType type, std::u32string_view text) {
  InlineNode node;
  node.type = type;
  node.text = encodeUtf8(text);
  return node;
}

class InlineParser {
 public:
  // The line and run index is built only for formatted text, because only the formatted path reads
  // code spans, links and emphasis.
  InlineParser(std::u32string_view text, bool formatted, const MentionTrie& mentions, WorkBudget& budget)
      : t_(text), n_(text.size()), formatted_(formatted), mentions_(mentions), budget_(budget) {
    if (formatted_) indexLinesAndRuns();
  }

  Inlines parse() { return parseRange(0, n_, Scope{}); }

 private:
  // Inside link text no links, bare links, mentions or channels are read.
  enum Context { kNormal = 0, kLinkText = 1 };

  struct Scope {
    Context context = kNormal;
    // Inside an emphasis its own mark is switched off, so "*a *b* c*" does not nest one bold
    // inside another.
    std::array<bool, 3> marks = {true, true, true};  // emphasis still allowed here
  };

  // lineEnd_[i] is the position of the first '\n' at or after i, or n_. Example: "ab\ncd" gives
  // [2,2,2,5,5].
  void indexLinesAndRuns() {
    lineEnd_.resize(n_);
    std::size_t end = n_;
    for (std::size_t i = n_; i-- > 0;) {
      if (t_[i] == '\n') end = i;
      lineEnd_[i] = static_cast<std::uint32_t>(end);
    }
    // Records each maximal backtick run as (length, start). Sorting groups runs by length, then
    // position, for lower_bound in codeSpanEnd.
    for (std::size_t i = 0; i < n_;) {
      if (t_[i] != '`') {
        ++i;
        continue;
      }
      const std::size_t start = i;
      while (i < n_ && t_[i] == '`') ++i;
      runs_.emplace_back(static_cast<std::uint32_t>(i - start), static_cast<std::uint32_t>(start));
    }
    std::sort(runs_.begin(), runs_.end());
  }

  bool isEscape(std::size_t i, std::size_t end) const {
    return t_[i] == '\\' && i + 1 < end && isAsciiPunctuation(t_[i + 1]);
  }

  std::size_t runLength(std::size_t i) const {
    std::size_t end = i;
    while (end < n_ && t_[end] == '`') ++end;
    budget_.spend(end - i);
    return end - i;
  }

  // End of the code span opened by the backtick run at `i`: the next run of
  // the same length on the same line.
  std::size_t codeSpanEnd(std::size_t i, std::size_t limit) const {
    // Example: in "a `x` b" the run at 2 has length 1. The search key (1,3) skips the opener
    // itself, finds the run at 4 and returns 5. Because runs are maximal, a run of two backticks
    // never closes a run of one.
    const std::size_t length = runLength(i);
    const auto key = std::make_pair(static_cast<std::uint32_t>(length), static_cast<std::uint32_t>(i + length));
    const auto it = std::lower_bound(runs_.begin(), runs_.end(), key);
    if (it == runs_.end() || it->first != length) return kNone;
    const std::size_t close = it->second;
    // A closer on a later line, or one reaching past the range, leaves the run unmatched.
    if (close >= lineEnd_[i] || close + length > limit) return kNone;
    return close + length;
  }

  InlineNode codeNode(std::size_t begin, std::size_t end) const {
    auto code = t_.substr(begin, end - begin);
    const bool onlyBlanks = std::all_of(code.begin(), code.end(), isWhiteSpace);
    // One blank is stripped from each side only when both ends are blank, the span has more than
    // two UTF-16 units and is not all blanks. Example: " a " becomes "a".
    if (utf16Length(code) > 2 && isWhiteSpace(code.front()) && isWhiteSpace(code.back()) && !onlyBlanks) {
      code = code.substr(1, code.size() - 2);
    }
    return textNode(InlineType::Code, code);
  }

  // Brackets and parentheses matched per line, once, so that trying every
  // "[" stays linear. Brackets skip escapes and code spans; the address
  // between parentheses is taken as it stands.
  void matchBrackets() {
    // Runs once per parser; every later linkAt reuses the tables.
    if (!bracketMatch_.empty()) return;
    bracketMatch_.assign(n_, kAbsent);
    parenMatch_.assign(n_, kAbsent);
    std::vector<std::size_t> open;
    // Parentheses are matched innermost first and reset at each line break. Escapes and backticks
    // are not treated specially here, so the address is taken as it stands.
    for (std::size_t i = 0; i < n_; ++i) {
      if (t_[i] == '\n') open.clear();
      if (t_[i] == '(') open.push_back(i);
      if (t_[i] == ')' && !open.empty()) {
        parenMatch_[open.back()] = static_cast<std::int32_t>(i);
        open.pop_back();
      }
    }
    open.clear();
    for (std::size_t i = 0; i < n_;) {
      budget_.spend(1);
      const char32_t c = t_[i];
      if (isEscape(i, n_)) {
        i += 2;
        continue;
      }
      if (c == '`') {
        const std::size_t end = codeSpanEnd(i, n_);
        // An unmatched run is stepped over whole, so its backticks are not retried one at a time.
        i = end != kNone ? end : i + runLength(i);
        continue;
      }
      if (c == '\n') open.clear();
      if (c == '[') open.push_back(i);
      if (c == ']' && !open.empty()) {
        bracketMatch_[open.back()] = static_cast<std::int32_t>(i);
        open.pop_back();
      }
      ++i;
    }
  }

  struct LinkParts {
    std::size_t textEnd = 0;  // the closing bracket
    std::size_t end = 0;      // after the closing parenthesis
  };

  std::optional<LinkParts> linkAt(std::size_t i) {
    matchBrackets();
    if (linkMemo_.empty()) linkMemo_.assign(n_, kUnknown);
    // findLink runs at most once per "[" position; later calls, including those from closerFor
    // walks, read the memo.
    if (linkMemo_[i] == kUnknown) linkMemo_[i] = findLink(i);
    if (linkMemo_[i] == kAbsent) return std::nullopt;
    const auto close = static_cast<std::size_t>(bracketMatch_[i]);
    return LinkParts{close, static_cast<std::size_t>(linkMemo_[i])};
  }

  std::int32_t findLink(std::size_t i) {
    if (bracketMatch_[i] < 0) return kAbsent;
    const auto close = static_cast<std::size_t>(bracketMatch_[i]);
    const auto label = t_.substr(i + 1, close - i - 1);
    // The cheap checks first: most brackets are not followed by "(".
    if (label.empty() || label.size() > kMaxLinkText) return kAbsent;
    if (close + 1 >= n_ || t_[close + 1] != '(' || parenMatch_[close + 1] < 0) return kAbsent;
    const auto end = static_cast<std::size_t>(parenMatch_[close + 1]);
    const auto address = t_.substr(close + 2, end - close - 2);
    if (address.empty() || address.size() > kMaxLinkAddress) return kAbsent;
    // Example: "[x](y)" has its bracket closing at 2 and its parenthesis at 5, so the address is
    // "y". If "y" passes isValidAddress, the result is 6.
    budget_.spend(label.size() + 2 * address.size());
    if (utf16Length(label) > kMaxLinkText || utf16Length(address) > kMaxLinkAddress) return kAbsent;
    if (std::any_of(address.begin(), address.end(), isWhiteSpace) || !isValidAddress(address)) return kAbsent;
    return static_cast<std::int32_t>(end + 1);
  }

  std::size_t bareLinkEnd(std::size_t i) {
    if (bareMemo_.empty()) bareMemo_.assign(n_, kUnknown);
    if (bareMemo_[i] == kUnknown) {
      const auto length = bareLinkLength(t_, i, &budget_);
      // The memo holds the position just after the link, or kAbsent when bareLinkLength finds
      // none.
      bareMemo_[i] = length == 0 ? kAbsent : static_cast<std::int32_t>(i + length);
    }
    return bareMemo_[i] == kAbsent ? kNone : static_cast<std::size_t>(bareMemo_[i]);
  }

  // Example: with members "Ann" and "Ann Lee", "@Ann Lee!" matches the longer name and returns i +
  // 8. member is filled only when a match exists and the caller passed somewhere to put it.
  std::size_t mentionEnd(std::size_t i, std::size_t end, const MentionName** member) const {
    if (t_[i] != '@' || mentions_.empty()) return kNone;
    if (i > 0 && isLetterOrDigit(t_[i - 1])) return kNone;
    const auto match = mentions_.longestAt(t_, i + 1, end, budget_);
    if (match.member == nullptr) return kNone;
    if (member != nullptr) *member = match.member;
    return i + 1 + match.length;
  }

  std::size_t channelEnd(std::size_t i, std::size_t end) const {
    // Channels exist only in formatted text, need a letter or digit right after "#", and may not
    // follow a letter, digit, "&", "#" or "/".
    if (!formatted_ || t_[i] != '#' || i + 1 >= end || !isLetterOrDigit(t_[i + 1])) return kNone;
    if (i > 0) {
      const char32_t before = t_[i - 1];
      if (isLetterOrDigit(before) || before == '&' || before == '#' || before == '/') return kNone;
    }
    std::size_t units = utf16Length(t_[i + 1]);
    std::size_t j = i + 2;
    while (j < end) {
      const char32_t c = t_[j];
      // The name grows only while it stays within kMaxChannelName UTF-16 units; letters, digits,
      // marks and hyphens are allowed.
      if (!(isLetterOrDigit(c) || isMark(c) || c == '-') || units + utf16Length(c) > kMaxChannelName) break;
      units += utf16Length(c);
      ++j;
    }
    budget_.spend(j - i);
    while (t_[j - 1] == '-') --j;
    return j;
  }

  // Example: in "a*b*" the "*" at 1 cannot open, because it follows "a", which is neither blank
  // nor punctuation.
  bool canOpen(std::size_t i, char32_t mark, std::size_t end) const {
    if (i + 1 >= end) return false;
    const char32_t next = t_[i + 1];
    if (isWhiteSpace(next) || next == mark) return false;
    if (i == 0) return true;
    const char32_t before = t_[i - 1];
    return isWhiteSpace(before) || (before != mark && isPunctuationOrSymbol(before));
  }

  bool canClose(std::size_t i, char32_t mark) const {
    // i is always past an opener here, so t_[i - 1] exists. The test against n_ means only the end
    // of the text, not the end of the range, counts as a following boundary.
    if (isWhiteSpace(t_[i - 1])) return false;
    if (i + 1 == n_) return true;
    const char32_t next = t_[i + 1];
    return isWhiteSpace(next) || (next != mark && isPunctuationOrSymbol(next));
  }

  // The closer of the emphasis opened at `opener`: the walk to it skips code
  // spans, escapes and (outside link text) links, bare links, mentions and
  // channels. Walks from different openers meet once they reach the same
  // position, so each position's answer is remembered and every walk of a
  // line together stays linear.
  std::size_t closerFor(std::size_t opener, char32_t mark, std::size_t end, Context context) {
    // Memos are kept apart per context and mark, because the skipping rules differ between them.
    // The memo stores closers regardless of end, and end is applied only at the return.
    auto& memo = closerMemo_[context][markIndex(mark)];
    if (memo.empty()) memo.assign(n_, kUnknown);
    path_.clear();
    std::int32_t result = kAbsent;
    std::size_t q = opener + 1;
    while (true) {
      budget_.spend(1);
      // Emphasis never crosses a line break.
      if (q >= n_ || t_[q] == '\n') break;
      if (memo[q] != kUnknown) {
        result = memo[q];
        break;
      }
      path_.push_back(q);
      if (isEscape(q, n_)) {
        q += 2;
        continue;
      }
      if (t_[q] == '`') {
        const std::size_t spanEnd = codeSpanEnd(q, n_);
        q = spanEnd != kNone ? spanEnd : q + runLength(q);
        continue;
      }
      // The first occurrence of the mark that can close ends the walk; a mark that cannot close is
      // stepped over like text.
      if (t_[q] == mark && canClose(q, mark)) {
        result = static_cast<std::int32_t>(q);
        break;
      }
      if (context == kNormal) {
        if (const std::size_t skip = skippedConstructEnd(q); skip != kNone) {
          q = skip;
          continue;
        }
      }
      ++q;
    }
    // Every position this walk visited would have reached the same answer, so all of them share
    // it.
    for (const std::size_t visited : path_) memo[visited] = result;
    // A closer beyond the range, for example past the end of the enclosing link text, counts as
    // none.
    if (result < 0 || static_cast<std::size_t>(result) >= end) return kNone;
    return static_cast<std::size_t>(result);
  }

  std::size_t skippedConstructEnd(std::size_t q) {
    const char32_t c = t_[q];
    if (c == '[') {
      if (const auto link = linkAt(q)) return link->end;
    }
    if (c == 'h' || c == 'H' || c == 'm' || c == 'M') {
      if (const std::size_t end = bareLinkEnd(q); end != kNone) return end;
    }
    if (c == '@') return mentionEnd(q, n_, nullptr);
    if (c == '#') return channelEnd(q, n_);
    return kNone;
  }

  Inlines parseRange(std::size_t begin, std::size_t end, Scope scope) {
    Inlines out;
    std::u32string pending;
    const auto flush = [&] {
      if (pending.empty()) return;
      out.push_back(textNode(InlineType::Text, pending));
      pending.clear();
    };
    std::size_t i = begin;
    while (i < end) {
      budget_.spend(1);
      const char32_t c = t_[i];
      if (formatted_) {
        // An escape keeps the punctuation mark as text and drops the backslash.
        if (isEscape(i, end)) {
          pending.push_back(t_[i + 1]);
          i += 2;
          continue;
        }
        if (c == '`') {
          const std::size_t spanEnd = codeSpanEnd(i, end);
          // The run is clipped to the range, so an unmatched run near its end does not spill past
          // it.
          const std::size_t run = std::min(runLength(i), end - i);
          if (spanEnd != kNone) {
            flush();
            out.push_back(codeNode(i + run, spanEnd - run));
            i = spanEnd;
          } else {
            pending.append(t_.substr(i, run));
            i += run;
          }
          continue;
        }
        if (c == '[' && scope.context == kNormal) {
          // A link counts only if it ends inside this range. Its text is parsed as link text, so
          // it holds no nested links or mentions and keeps the emphasis still allowed here.
          if (const auto link = linkAt(i); link && link->end <= end) {
            flush();
            InlineNode node;
            node.type = InlineType::Link;
            // Example: "[x](y)" has textEnd 2 and end 6, giving the target "y" between the
            // parentheses.
            node.target = encodeUtf8(t_.substr(link->textEnd + 2, link->end - link->textEnd - 3));
            node.children = parseRange(i + 1, link->textEnd, Scope{kLinkText, scope.marks});
            out.push_back(std::move(node));
            i = link->end;
            continue;
          }
        }
        if (isEmphasisMark(c) && scope.marks[markIndex(c)] && canOpen(i, c, end)) {
          if (const std::size_t close = closerFor(i, c, end, scope.context); close != kNone) {
            flush();
            Scope inner = scope;
            inner.marks[markIndex(c)] = false;
            InlineNode node;
            node.type = markType(c);
            node.children = parseRange(i + 1, close, inner);
            out.push_back(std::move(node));
            // The index moves past the closing mark, which becomes part of no node.
            i = close + 1;
            continue;
          }
        }
      }
      // Bare links, mentions and channels are read only outside link text. Unformatted text
      // reaches this point too, but channelEnd refuses it.
      if (scope.context == kNormal) {
        if (c == 'h' || c == 'H' || c == 'm' || c == 'M') {
          if (const std::size_t linkEnd = bareLinkEnd(i); linkEnd != kNone && linkEnd <= end) {
            flush();
            InlineNode node;
            node.type = InlineType::Link;
            node.target = encodeUtf8(t_.substr(i, linkEnd - i));
            node.bare = true;
            // A bare link shows its own address as its text.
            node.children.push_back(textNode(InlineType::Text, t_.substr(i, linkEnd - i)));
            out.push_back(std::move(node));
            i = linkEnd;
            continue;
          }
        }
        const MentionName* member = nullptr;
        if (const std::size_t mention = mentionEnd(i, end, &member); mention != kNone) {
          flush();
          InlineNode node;
          node.type = InlineType::Mention;
          node.text = member->name;
          node.target = member->id;
          out.push_back(std::move(node));
          i = mention;
          continue;
        }
        if (const std::size_t channel = channelEnd(i, end); channel != kNone) {
          flush();
          // The channel's text is its name without the "#".
          out.push_back(textNode(InlineType::Channel, t_.substr(i + 1, channel - i - 1)));
          i = channel;
          continue;
        }
      }
      pending.push_back(c);
      ++i;
    }
    flush();
    return out;
  }

  std::u32string_view t_;
  std::size_t n_;
  bool formatted_;
  const MentionTrie& mentions_;
  WorkBudget& budget_;

  std::vector<std::uint32_t> lineEnd_;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> runs_;  // (length, start) of every backtick run
  std::vector<std::int32_t> bracketMatch_;
  std::vector<std::int32_t> parenMatch_;
  std::vector<std::int32_t> linkMemo_;
  std::vector<std::int32_t> bareMemo_;
  // Indexed by context, then by markIndex.
  std::array<std::array<std::vector<std::int32_t>, 3>, 2> closerMemo_;
  std::vector<std::size_t> path_;
};

}  // namespace

// Node 0 is the root. Each name walks existing child nodes and creates the missing ones. Empty
// names are skipped, and when two members share a name only the first is kept.
MentionTrie::MentionTrie(std::span<const MentionName> names) : nodes_(1) {
  for (const auto& member : names) {
    const auto name = decodeUtf8(member.name);
    if (name.empty()) continue;
    std::uint32_t node = 0;
    for (char32_t c : name) {
      const auto it = nodes_[node].next.find(c);
      if (it != nodes_[node].next.end()) {
        node = it->second;
        continue;
      }
      const auto created = static_cast<std::uint32_t>(nodes_.size());
      nodes_[node].next.emplace(c, created);
      nodes_.emplace_back();
      node = created;
    }
    if (nodes_[node].name < 0) {
      nodes_[node].name = static_cast<int>(names_.size());
      names_.push_back(member);
    }
  }
}

MentionTrie::Match MentionTrie::longestAt(std::u32string_view text, std::size_t at, std::size_t end,
                                          WorkBudget& budget) const {
  Match best;
  std::uint32_t node = 0;
  for (std::size_t i = at; i < end; ++i) {
    budget.spend(1);
    const auto it = nodes_[node].next.find(text[i]);
    if (it == nodes_[node].next.end()) break;
    node = it->second;
    const bool boundary = i + 1 >= text.size() || !isLetterOrDigit(text[i + 1]);
    // Only names followed by the end of the text or by a character other than a letter or digit
    // count, and a longer match replaces a shorter one. Example: with "Al" and "Alan", "@Alan"
    // picks "Alan", while "Al" is refused because "a" follows it.
    if (nodes_[node].name >= 0 && boundary) best = {i + 1 - at, &names_[static_cast<std::size_t>(nodes_[node].name)]};
  }
  return best;
}

Inlines parseInlines(std::u32string_view text, bool formatted, const MentionTrie& mentions, WorkBudget& budget) {
  return InlineParser(text, formatted, mentions, budget).parse();
}

}  // namespace velna::core::dialect

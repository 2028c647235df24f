/*
 * Tests the dialect parser through parseBody by printing the parsed blocks in a compact notation
 * and comparing each result with an expected string. The show overloads call one another for
 * inlines, lists and blocks. Each case table goes through expectCases, which parses with a fixed
 * member list. The tables cover emphasis, escapes and code spans, links, mentions and channels,
 * plain bodies and block structure. Further tests cover the fallbacks for hostile or oversized
 * bodies, a scale case and the JSON form of the blocks.
 */
#include "core/content/dialect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velna::core {
namespace {

// A compact picture of parsed blocks, so each case fits on one line:
// P[...] paragraph, Q[...] quote, C<lang>'code', UL[...] / OL<start>[...]
// lists with {item | nested lists}; 'text', code'x', b( ) i( ) s( ),
// link<href>( ), auto<href>, @<id>, #<name>.
std::string show(const Inlines& inlines);

// Inline nodes are printed recursively through the Inlines overload, so nesting shows as nested
// brackets, for example b('bold ' i('both')).
std::string show(const InlineNode& node) {
  switch (node.type) {
    case InlineType::Text:
      return "'" + node.text + "'";
    case InlineType::Code:
      return "code'" + node.text + "'";
    case InlineType::Bold:
      return "b(" + show(node.children) + ")";
    case InlineType::Italic:
      return "i(" + show(node.children) + ")";
    case InlineType::Strike:
      return "s(" + show(node.children) + ")";
    case InlineType::Link:
      // A bare link whose only child is its own address text prints as auto<href>. Any other link
      // prints its label children, so a bare link with a changed label still shows them.
      if (node.bare && node.children.size() == 1 && node.children[0].text == node.target) {
        return "auto<" + node.target + ">";
      }
      return std::string(node.bare ? "auto" : "link") + "<" + node.target + ">(" + show(node.children) + ")";
    case InlineType::Mention:
      return "@<" + node.target + ":" + node.text + ">";
    case InlineType::Channel:
      return "#<" + node.text + ">";
  }
  // Reached only for a type value outside the listed enumerators.
  return "?";
}

std::string show(const Inlines& inlines) {
  std::string out;
  // Nodes are joined by one space, with no leading space before the first node.
  for (const auto& node : inlines) out += (out.empty() ? "" : " ") + show(node);
  return out;
}

std::string show(const ListBlock& list) {
  // Ordered lists print their start number, for example OL3[ for a list starting at 3. Unordered
  // lists print just UL[.
  std::string out = list.ordered ? "OL" + std::to_string(list.start) + "[" : "UL[";
  for (std::size_t i = 0; i < list.items.size(); ++i) {
    // The first item gets no leading space. Each later item is separated from the one before it by
    // one space.
    out += (i > 0 ? " {" : "{") + show(list.items[i].content);
    if (!list.items[i].lists.empty()) {
      // The "|" marks where an item's own content ends and its nested lists begin.
      out += " |";
      for (const auto& nested : list.items[i].lists) out += " " + show(nested);
    }
    out += "}";
  }
  return out + "]";
}

std::string show(const Blocks& blocks) {
  std::string out;
  for (const auto& block : blocks) {
    if (!out.empty()) out += " / ";
    if (const auto* paragraph = std::get_if<Paragraph>(&block)) {
      out += "P[" + show(paragraph->content) + "]";
    } else if (const auto* quote = std::get_if<Quote>(&block)) {
      out += "Q[" + show(quote->content) + "]";
    } else if (const auto* code = std::get_if<CodeBlock>(&block)) {
      // The language appears in angle brackets only when the code block has one.
      out += "C" + (code->language ? "<" + *code->language + ">" : std::string()) + "'" + code->text + "'";
    } else {
      // Any block that is not a paragraph, quote or code block is taken to be a list. std::get
      // throws std::bad_variant_access if it is not.
      out += show(std::get<ListBlock>(block));
    }
  }
  return out;
}

// Member ids with display names. The first name is a prefix of the second, so the mention cases
// can check longest-first matching and its fallback to the shorter name.
const std::vector<MentionName> kMembers = {{"u1", "Ann"}, {"u2", "Ann Lee"}, {"u3", "Bo"}};

struct Case {
  const char* body;
  const char* expected;
};

// Each failing case reports its body, so a table can keep running and show every mismatch at once.
void expectCases(const std::vector<Case>& cases, TextFormat format) {
  for (const auto& c : cases) {
    EXPECT_EQ(show(parseBody(c.body, format, kMembers)), c.expected) << "body: " << c.body;
  }
}

// Emphasis uses single delimiters only: doubled ones stay text. An opener must not be followed by
// a space, and a closer must not be preceded by one. Delimiters inside a word neither open nor
// close, though a stray one inside a span is kept as text. A span never crosses a newline. The
// first valid closer ends the span: in "*a *b* c*" the span ends after b, because the star before
// b follows a space and cannot close. A code span inside wins over a star in it.
TEST(DialectEmphasis, Table) {
  expectCases(
      {
          {"*x*", "P[b('x')]"},
          {"**x**", "P['**x**']"},
          {"*a*b", "P['*a*b']"},
          {"_it_ and ~gone~", "P[i('it') ' and ' s('gone')]"},
          {"*bold _both_*", "P[b('bold ' i('both'))]"},
          {"*_x_*", "P[b(i('x'))]"},
          {"*a *b* c*", "P[b('a *b') ' c*']"},
          {"a*b*", "P['a*b*']"},
          {"(*x*)", "P['(' b('x') ')']"},
          {"a * x*", "P['a * x*']"},
          {"*x *", "P['*x *']"},
          {"*a*b*", "P[b('a*b')]"},
          {"*a\nb*", "P['*a\nb*']"},
          {"snake_case_name", "P['snake_case_name']"},
          {"*x*.", "P[b('x') '.']"},
          {"~*x*~", "P[s(b('x'))]"},
          {"*a `b*` c*", "P[b('a ' code'b*' ' c')]"},
          {"*see https://a.example/x* now", "P[b('see ' auto<https://a.example/x>) ' now']"},
          {"*x", "P['*x']"},
          {"x*", "P['x*']"},
      },
      TextFormat::Markdown);
}

// A backslash removes itself only before punctuation; before a letter or at the end it stays. A
// code span closes only on a backtick run of the same length. One space is stripped from each end
// only when both ends have one and the content is not all spaces. An unclosed span or one crossing
// a newline stays text, and its content is not parsed for emphasis.
TEST(DialectEscapesAndCode, Table) {
  expectCases(
      {
          {"\\*x\\*", "P['*x*']"},
          {"\\a\\", "P['\\a\\']"},
          {"\\\\", "P['\\']"},
          {"`a`", "P[code'a']"},
          {"``a`b``", "P[code'a`b']"},
          {"` a `", "P[code'a']"},
          {"`  `", "P[code'  ']"},
          {"` a`", "P[code' a']"},
          {"`a", "P['`a']"},
          {"``a`", "P['``a`']"},
          {"`a\nb`", "P['`a\nb`']"},
          {"`*x*`", "P[code'*x*']"},
          {"\\`x`", "P['`x`']"},
      },
      TextFormat::Markdown);
}

// Labelled links need a non-empty label on one line and an allowed scheme; the javascript case
// stays text. A space or quote ends the target. When the labelled form fails, the bare-link pass
// still finds the address inside it. Balanced parentheses stay in an address, and trailing
// punctuation is trimmed. Labels are not scanned for mentions, channels or bare links. A bare link
// needs a boundary before it: not a letter and not '/'. Its scheme matches in any case.
TEST(DialectLinks, Table) {
  expectCases(
      {
          {"[site](https://a.example)", "P[link<https://a.example>('site')]"},
          {"[Foo](https://en.example/wiki/Foo_(bar)) end", "P[link<https://en.example/wiki/Foo_(bar)>('Foo') ' end']"},
          {"[see *this*](https://a.example)", "P[link<https://a.example>('see ' b('this'))]"},
          {"[x](javascript:alert(1))", "P['[x](javascript:alert(1))']"},
          {"[](https://a.example)", "P['[](' auto<https://a.example> ')']"},
          {"[a b](https://x.example/a b)", "P['[a b](' auto<https://x.example/a> ' b)']"},
          {"[a [b](https://x.example) c](https://z.example)",
           "P[link<https://z.example>('a [b](https://x.example) c')]"},
          {"[@Ann #dev https://x.example](https://a.example)",
           "P[link<https://a.example>('@Ann #dev https://x.example')]"},
          {"[mail](mailto:me@example.com)", "P[link<mailto:me@example.com>('mail')]"},
          {"[x](https://a.example\"y)", "P['[x](' auto<https://a.example> '\"y)']"},
          {"[a\nb](https://a.example)", "P['[a\nb](' auto<https://a.example> ')']"},
          {"[`]`](https://a.example)", "P[link<https://a.example>(code']')]"},
          {"\\[x](https://a.example)", "P['[x](' auto<https://a.example> ')']"},
          {"see https://example.com/a.", "P['see ' auto<https://example.com/a> '.']"},
          {"(https://x.example/a_(b))", "P['(' auto<https://x.example/a_(b)> ')']"},
          {"xhttps://a.example", "P['xhttps://a.example']"},
          {"/https://a.example", "P['/https://a.example']"},
          {"write mailto:someone@example.com!", "P['write ' auto<mailto:someone@example.com> '!']"},
          {"HTTPS://A.EXAMPLE", "P[auto<HTTPS://A.EXAMPLE>]"},
          {"http:// nothing", "P['http:// nothing']"},
          {"https://a.example/\xE2\x80\x8Bx", "P['https://a.example/\xE2\x80\x8Bx']"},
          {"https://a.example/...!?", "P[auto<https://a.example/> '...!?']"},
          {"<https://a.example>", "P['<' auto<https://a.example> '>']"},
      },
      TextFormat::Markdown);
}

// The longest member name wins only if no letter or digit follows it. Otherwise a shorter name may
// match, as in the "Leeway" case. An '@' after a letter, or before an unknown name, stays text. A
// channel needs a space or the start of the text before '#'. Its name ends before trailing
// hyphens, must not start with one, and may hold non-ASCII letters.
TEST(DialectMentionsAndChannels, Table) {
  expectCases(
      {
          {"hi @Ann Lee!", "P['hi ' @<u2:Ann Lee> '!']"},
          {"@Ann, @Bo", "P[@<u1:Ann> ', ' @<u3:Bo>]"},
          {"@Annie", "P['@Annie']"},
          {"mail@Ann", "P['mail@Ann']"},
          {"@Ann Leeway", "P[@<u1:Ann> ' Leeway']"},
          {"*@Bo*", "P[b(@<u3:Bo>)]"},
          {"@Carol", "P['@Carol']"},
          {"#general", "P[#<general>]"},
          {"see #dev-team-.", "P['see ' #<dev-team> '-.']"},
          {"a#b &#x; ##x /#x", "P['a#b &#x; ##x /#x']"},
          {"#-x #\xC3\xA9t\xC3\xA9", "P['#-x ' #<\xC3\xA9t\xC3\xA9>]"},
      },
      TextFormat::Markdown);
}

// Plain bodies keep emphasis, code, channels, link syntax and block markers as text. Only bare
// links and mentions become nodes. CR and CRLF both become LF, and an empty body gives no blocks.
TEST(DialectPlainBodies, OnlyBareLinksAndMentions) {
  expectCases(
      {
          {"look *here* https://a.example #dev `x`", "P['look *here* ' auto<https://a.example> ' #dev `x`']"},
          {"hi @Ann\n- not a list", "P['hi ' @<u1:Ann> '\n- not a list']"},
          {"a\r\nb\rc", "P['a\nb\nc']"},
          {"[x](https://a.example)", "P['[x](' auto<https://a.example> ')']"},
          {"", ""},
      },
      TextFormat::Plain);
}

// A fence needs at least three backticks, indented by less than four spaces. Its language is
// trimmed and lowercased. A closing fence must be at least as long and have nothing after it. A
// fence with no info string runs to the end when unclosed. An info string with a space needs a
// closing fence, or the lines stay a paragraph. Quotes need "> " or a bare ">". Lists nest by
// indentation, including tabs, and a blank line ends them. Blank lines inside a paragraph are
// kept, while leading and trailing blank lines are dropped.
TEST(DialectBlocks, Table) {
  expectCases(
      {
          {"```\ncode\n```", "C'code'"},
          {"```JS\nlet x;\n```\nafter", "C<js>'let x;' / P['after']"},
          {"  ``` c++ \nx\n  ```", "C<c++>'x'"},
          {"```\nunclosed\nstill code", "C'unclosed\nstill code'"},
          {"```\n```", "C''"},
          {"````\na\n```\nb\n````", "C'a\n```\nb'"},
          {"```\na\n``` x\n```", "C'a\n``` x'"},
          {"    ```\nx", "P['    ```\nx']"},
          {"```foo```", "C'foo'"},
          {"```foo bar\nbaz```", "C'foo bar\nbaz'"},
          {"```one two\nmid\n```", "C'one two\nmid'"},
          {"```one two\nno close", "P['```one two\nno close']"},
          {"text\n```\ncode\n```\nmore", "P['text'] / C'code' / P['more']"},
          {"> a\n> b\nc", "Q['a\nb'] / P['c']"},
          {">\n> x", "Q['\nx']"},
          {">a", "P['>a']"},
          {"> *q*\n\n> r", "Q[b('q')] / Q['r']"},
          {"- a\n- b", "UL[{'a'} {'b'}]"},
          {"* a\n- b", "UL[{'a'} {'b'}]"},
          {"1. a\n2. b\n- c", "OL1[{'a'} {'b'}] / UL[{'c'}]"},
          {"3. x\n9. y", "OL3[{'x'} {'y'}]"},
          {"- a\n  - b\n  1. c\n- d", "UL[{'a' | UL[{'b'}] OL1[{'c'}]} {'d'}]"},
          {"- a\n\t2. b\n        - deep", "UL[{'a' | OL2[{'b'}] UL[{'deep'}]}]"},
          {"- a\n  more\nb", "UL[{'a\nmore'}] / P['b']"},
          {"- a\n  > q", "UL[{'a'}] / Q['q']"},
          {"- a\n\n- b", "UL[{'a'}] / UL[{'b'}]"},
          {"para\n- item", "P['para'] / UL[{'item'}]"},
          {" - a\n- b", "UL[{'a'} {'b'}]"},
          {"-a\n1.5 litres\n1234567890. x", "P['-a\n1.5 litres\n1234567890. x']"},
          {"a\n\n\nb", "P['a\n\n\nb']"},
          {"\n \na\n\n", "P['a']"},
          {"  indented", "P['  indented']"},
          {"", ""},
          {" \n\t\n", ""},
          {"a\r\n> b\r\nc", "P['a'] / Q['b'] / P['c']"},
      },
      TextFormat::Markdown);
}

// The expected text is the whole body, so even the leading "*x*" is left unformatted once the
// budget runs out.
TEST(DialectFallback, HostileTextBecomesOneParagraphOfPlainText) {
  // Thousands of failing bare-link starts in one word would take quadratic
  // work; the parser gives up and shows the text as it is.
  std::string body = "*x* ";
  for (int i = 0; i < 20000; ++i) body += "http://-";
  const auto blocks = parseBody(body, TextFormat::Markdown, kMembers);
  ASSERT_EQ(blocks.size(), 1u);
  const auto& paragraph = std::get<Paragraph>(blocks[0]);
  ASSERT_EQ(paragraph.content.size(), 1u);
  EXPECT_EQ(paragraph.content[0].type, InlineType::Text);
  EXPECT_EQ(paragraph.content[0].text, body);
}

// The body is one character over kMaxParsedBody after the CRLF becomes LF. Line endings are still
// normalised, but the stars stay literal.
TEST(DialectFallback, BodiesAboveTheLimitAreNotFormatted) {
  std::string body = "*x*\r\n" + std::string(kMaxParsedBody, 'a');
  const auto blocks = parseBody(body, TextFormat::Markdown);
  ASSERT_EQ(blocks.size(), 1u);
  const auto& paragraph = std::get<Paragraph>(blocks[0]);
  ASSERT_EQ(paragraph.content.size(), 1u);
  EXPECT_EQ(paragraph.content[0].text.substr(0, 5), "*x*\na");
}

// The invalid first byte is replaced in the fallback text, so the paragraph is valid UTF-8 and
// dumping it as JSON does not throw.
TEST(DialectFallback, UnformattedTextIsStillValidUtf8) {
  std::string body = "\xFF*x* ";
  for (int i = 0; i < 20000; ++i) body += "http://-";
  const auto blocks = parseBody(body, TextFormat::Markdown);
  ASSERT_EQ(blocks.size(), 1u);
  EXPECT_EQ(std::get<Paragraph>(blocks[0]).content[0].text.substr(0, 7), "\xEF\xBF\xBD*x* ");
  EXPECT_NO_THROW(toJson(blocks).dump());
}

// The body is 20000 repetitions of three unclosed openers. Only the final "*end*" closes, so the
// last node must be bold.
TEST(DialectScale, ManyUnclosedOpenersOnOneLineStillParse) {
  // Every opener looks for its closer along the same line; the walks share
  // their answers, so this stays within the work budget and is parsed.
  std::string body;
  for (int i = 0; i < 20000; ++i) body += "*a [b `c ";
  body += "*end*";
  const auto blocks = parseBody(body, TextFormat::Markdown);
  ASSERT_EQ(blocks.size(), 1u);
  const auto& content = std::get<Paragraph>(blocks[0]).content;
  ASSERT_FALSE(content.empty());
  EXPECT_EQ(content.back().type, InlineType::Bold);
}

// Fixes the wire names: code_block with language, list with ordered and start (1 even when
// unordered), link with href and an auto flag, mention with id and name, channel with name, and an
// empty lists array on leaf items.
TEST(DialectJson, BlocksAsTheInterfaceReceivesThem) {
  const auto json = toJson(parseBody("```py\nx\n```\n- [a](https://a.example) @Bo\n  - #dev", TextFormat::Markdown,
                                     kMembers));
  const auto expected = nlohmann::json::parse(R"([
    {"type": "code_block", "language": "py", "text": "x"},
    {"type": "list", "ordered": false, "start": 1, "items": [
      {"content": [
         {"type": "link", "href": "https://a.example", "auto": false, "children": [{"type": "text", "text": "a"}]},
         {"type": "text", "text": " "},
         {"type": "mention", "id": "u3", "name": "Bo"}],
       "lists": [{"type": "list", "ordered": false, "start": 1, "items": [
         {"content": [{"type": "channel", "name": "dev"}], "lists": []}]}]}]}
  ])");
  EXPECT_EQ(json, expected);
}

}  // namespace
}  // namespace velna::core

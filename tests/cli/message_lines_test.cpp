/*
 * Checks how splitMessageLines breaks a text into one message per line, and the limits it and
 * readMessageLines enforce, each failing with LinesError.
 */
#include "tools/cli/message_lines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace velna::cli {
namespace {

TEST(MessageLines, OneMessageALineWithoutBlanksOrLineEnds) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases{
      {"", {}},
      {"one", {"one"}},
      {"one\ntwo\n", {"one", "two"}},
      {"one\r\n\r\n \t\n two \r\nlast", {"one", " two ", "last"}},
      {"a\rb\n", {"a\rb"}},
  };
  // Line ends "\n" and "\r\n" are dropped, blank or whitespace-only lines vanish, inner spaces
  // stay as " two ", and a lone "\r" stays inside its line.
  for (const auto& [text, lines] : cases) EXPECT_EQ(splitMessageLines(text), lines) << text;
}

TEST(MessageLines, TooManyMessagesOrAMissingFileAreRefused) {
  std::string many;
  // The loop runs kMostLines + 1 times, one message over the limit.
  for (std::size_t i = 0; i <= kMostLines; ++i) many += "m\n";
  EXPECT_THROW(splitMessageLines(many), LinesError);
  // Removing one "m\n" leaves exactly kMostLines messages, which are accepted.
  many.resize(many.size() - 2);
  EXPECT_EQ(splitMessageLines(many).size(), kMostLines);
  try {
    readMessageLines("/nonexistent/messages.txt");
    ADD_FAILURE() << "read a missing file";
  } catch (const LinesError& error) {
    EXPECT_STREQ(error.what(), "Could not read the messages from /nonexistent/messages.txt.");
  }
}

}  // namespace
}  // namespace velna::cli

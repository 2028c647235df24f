/*
 * Tests for parseCommand, which turns an argument list and a home folder into a CliCommand or
 * throws UsageError carrying a one-line reason. The first test checks that each command puts its
 * positional arguments into the right fields and reads its options. Depending on the command,
 * those fields are chat, seq, text, linesFrom and caption. The second test runs a table of bad
 * command lines and expects each one to be refused with exactly the listed message.
 */
#include "tools/cli/cli_options.h"

#include <gtest/gtest.h>

#include <vector>

namespace velna::cli {
namespace {

// The home folder is fixed at "/home/u", so the default data folder expected below is derived from
// it.
CliCommand parse(std::vector<std::string> arguments) { return parseCommand(arguments, "/home/u"); }

TEST(CliOptions, CommandsReadTheirArgumentsAndOptions) {
  const CliCommand signIn = parse({"sign-in", "--server", "http://s", "--email", "e@x", "--password", "p"});
  EXPECT_EQ(signIn.name, "sign-in");
  EXPECT_EQ(signIn.server, "http://s");
  EXPECT_EQ(signIn.email, "e@x");
  EXPECT_EQ(signIn.password, "p");
  // Without --data, the data folder is the home followed by .local/share/velna-cli.
  EXPECT_EQ(signIn.data, "/home/u/.local/share/velna-cli");

  // --data is read even when it comes before the command name.
  const CliCommand open = parse({"--data", "/d", "open", "c1", "--limit", "7"});
  EXPECT_EQ(open.data, "/d");
  EXPECT_EQ(open.chat, "c1");
  EXPECT_EQ(open.limit, 7u);
  // Without --limit, open falls back to kDefaultLimit.
  EXPECT_EQ(parse({"open", "c1"}).limit, kDefaultLimit);

  const CliCommand send = parse({"send", "c1", "two words"});
  EXPECT_EQ(send.text, "two words");
  // Ordinary text leaves linesFrom empty; a lone "-" in the text position goes to linesFrom
  // instead of text.
  EXPECT_EQ(send.linesFrom, "");
  EXPECT_EQ(parse({"send", "c1", "-"}).linesFrom, "-");
  // --from-file takes the place of the text argument, so send then needs only the chat.
  const CliCommand fromFile = parse({"send", "c1", "--from-file", "/m.txt"});
  EXPECT_EQ(fromFile.chat, "c1");
  EXPECT_EQ(fromFile.linesFrom, "/m.txt");
  // follow may be given no chat at all, which leaves chat empty.
  EXPECT_EQ(parse({"follow"}).chat, "");
  EXPECT_EQ(parse({"follow", "c2"}).chat, "c2");
  EXPECT_EQ(parse({"outbox"}).name, "outbox");

  const CliCommand edit = parse({"edit", "c1", "12", "new text"});
  EXPECT_EQ(edit.seq, 12);
  EXPECT_EQ(edit.text, "new text");
  const CliCommand react = parse({"react", "c1", "3", "👍"});
  EXPECT_EQ(react.seq, 3);
  EXPECT_EQ(react.text, "👍");
  EXPECT_EQ(parse({"hide", "c1", "9"}).seq, 9);
  const CliCommand sendFile = parse({"send-file", "c1", "/p/beach.jpg", "--caption", "at the beach"});
  // send-file keeps the file path in the text field.
  EXPECT_EQ(sendFile.text, "/p/beach.jpg");
  EXPECT_EQ(sendFile.caption, "at the beach");
  const CliCommand download = parse({"download", "c1", "4", "/p/out.jpg"});
  EXPECT_EQ(download.seq, 4);
  EXPECT_EQ(download.text, "/p/out.jpg");
  // The path given through --out lands in the same text field as the positional form.
  const CliCommand namedOut = parse({"download", "c1", "4", "--out", "/p/out.jpg"});
  EXPECT_EQ(namedOut.seq, 4);
  EXPECT_EQ(namedOut.text, "/p/out.jpg");
  EXPECT_EQ(parse({"uploads"}).name, "uploads");
}

// Each pair holds an argument list and the exact what() text expected; a parse that returns counts
// as a failure.
TEST(CliOptions, BadCommandLinesAreRefusedWithAReason) {
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases{
      {{}, "No command given."},
      {{"dance"}, "Unknown command: dance"},
      {{"send", "c1"}, "Wrong number of arguments for send."},
      {{"send", "c1", "text", "--from-file", "/m.txt"}, "Wrong number of arguments for send."},
      {{"send", "--from-file", "/m.txt"}, "Wrong number of arguments for send."},
      {{"open", "c1", "--from-file", "/m.txt"}, "open does not take --from-file."},
      {{"chats", "extra"}, "Wrong number of arguments for chats."},
      {{"outbox", "c1"}, "Wrong number of arguments for outbox."},
      {{"send-file", "c1"}, "Wrong number of arguments for send-file."},
      {{"download", "c1", "x", "/p"}, "SEQ needs a whole number above 0."},
      {{"download", "c1", "4", "/p", "--out", "/q"}, "Wrong number of arguments for download."},
      {{"send", "c1", "t", "--caption", "c"}, "send does not take --caption."},
      {{"sign-in", "--server", "http://s", "--email", "e"}, "sign-in needs --password."},
      {{"chats", "--limit", "3"}, "chats does not take --limit."},
      {{"open", "c", "--limit", "0"}, "--limit needs a whole number above 0."},
      {{"open", "c", "--limit", "5x"}, "--limit needs a whole number above 0."},
      {{"open", "c", "--limit"}, "--limit needs a value."},
      {{"--data", "a", "--data", "b", "chats"}, "--data is given twice."},
      {{"edit", "c", "4"}, "Wrong number of arguments for edit."},
      {{"delete", "c", "four"}, "SEQ needs a whole number above 0."},
      {{"hide", "c", "-1"}, "SEQ needs a whole number above 0."},
      {{"react", "c", "0", "x"}, "SEQ needs a whole number above 0."},
  };
  for (const auto& [arguments, text] : cases) {
    try {
      parse(arguments);
      // ADD_FAILURE, unlike FAIL, lets the loop go on to the remaining cases.
      ADD_FAILURE() << "accepted: " << text;
    } catch (const UsageError& error) {
      EXPECT_EQ(error.what(), text);
    }
  }
}

}  // namespace
}  // namespace velna::cli

// Threads and new chats through velna-cli: three users on the devserver.
#include <gtest/gtest.h>

#include <string>

#include "tests/cli/cli_harness.h"

namespace velna::cli {
namespace {

using namespace velna::cli::testing;

using CliThreadsTest = CliFixture;

TEST_F(CliThreadsTest, ANewGroupOfThreeTalksInAThread) {
  signIn("a", "demo-a@velna.test");
  signIn("b", "demo-b@velna.test");
  signIn("c", "demo-c@velna.test");

  // Two addresses and --title make a group; its id is the first line of the output.
  const Result made = run("a", {"new-chat", "demo-b@velna.test", "demo-c@velna.test", "--title", "Ropes"});
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string group = made.out.substr(0, made.out.find('\n'));
  ASSERT_FALSE(group.empty());
  const Result listed = run("c", {"chats"});
  EXPECT_NE(listed.out.find(group), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("Ropes"), std::string::npos) << listed.out;

  ASSERT_EQ(run("a", {"send", group, "where do we climb"}).code, 0);
  const Result opened = run("b", {"open", group});
  // The root's seq is read from B's view of the group.
  const std::string root = seqOfLineWith(opened.out, "where do we climb");
  ASSERT_FALSE(root.empty()) << opened.out << opened.err;

  // reply takes the root's seq and prints "sent".
  const Result replied = run("b", {"reply", group, root, "the north face"});
  ASSERT_EQ(replied.code, 0) << replied.err;
  EXPECT_EQ(replied.out, "sent\n");
  ASSERT_EQ(run("c", {"reply", group, root, "too cold"}).out, "sent\n");

  const Result thread = run("a", {"thread", group, root});
  ASSERT_EQ(thread.code, 0) << thread.err;
  EXPECT_EQ(countText(thread.out, "the north face"), 1u) << thread.out << thread.err;
  EXPECT_EQ(countText(thread.out, "too cold"), 1u) << thread.out;
  // thread lists only the two replies, not the root message.
  EXPECT_EQ(linesOf(thread.out).size(), 2u) << thread.out;
  // With --limit 1, only "too cold", the later of the two replies, is kept.
  const Result limited = run("a", {"thread", group, root, "--limit", "1"});
  EXPECT_EQ(linesOf(limited.out).size(), 1u) << limited.out;
  EXPECT_EQ(countText(limited.out, "too cold"), 1u) << limited.out;
  // Replies stay out of the conversation itself.
  const Result main = run("a", {"open", group});
  // Replies do not appear in the group's main listing.
  EXPECT_EQ(countText(main.out, "too cold"), 0u) << main.out;

  // No message with that seq, a reply's seq, an address nobody uses.
  const Result missing = run("a", {"thread", group, "999"});
  EXPECT_NE(missing.code, 0);
  EXPECT_NE(missing.err.find("No message 999 in this chat."), std::string::npos) << missing.err;
  // An address nobody uses is refused with a message that names it.
  const Result nobody = run("a", {"new-chat", "nobody@velna.test"});
  EXPECT_NE(nobody.code, 0);
  EXPECT_NE(nobody.err.find("No one else uses the address nobody@velna.test."), std::string::npos) << nobody.err;

  // One address: the direct chat, the same one each time.
  const Result direct = run("a", {"new-chat", "demo-c@velna.test"});
  ASSERT_EQ(direct.code, 0) << direct.err;
  // Asking again for the same single address gives back the same direct chat id.
  EXPECT_EQ(run("a", {"new-chat", "demo-c@velna.test"}).out, direct.out);
  ASSERT_EQ(run("a", {"send", direct.out.substr(0, direct.out.find('\n')), "just us"}).code, 0);
  const Result shared = run("c", {"open", direct.out.substr(0, direct.out.find('\n'))});
  EXPECT_EQ(countText(shared.out, "just us"), 1u) << shared.out << shared.err;
}

}  // namespace
}  // namespace velna::cli

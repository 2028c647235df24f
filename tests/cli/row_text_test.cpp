/*
 * Tests the row_text helpers that render chats and messages as tab-separated lines, with control
 * characters escaped. Most cases use kChat, a direct chat whose members are "me" and "u2", named
 * "Bea Two".
 */
#include "tools/cli/row_text.h"

#include <gtest/gtest.h>

namespace velna::cli {
namespace {

using nlohmann::json;

// A direct chat without a title shows the other member's display_name, so kChat's title column
// reads "Bea Two".
const json kChat = {{"id", "c1"},
                    {"kind", "direct"},
                    {"unread", 2},
                    {"members", {{{"user", {{"id", "me"}}}}, {{"user", {{"id", "u2"}, {"display_name", "Bea Two"}}}}}}};

TEST(RowText, ControlCharactersCannotBreakTheLineOrReachTheTerminal) {
  // Tab, newline, backslash, ESC and DEL come out escaped, so a row can neither split a line nor
  // send a terminal control sequence.
  EXPECT_EQ(printable("a\tb\nc\\d\x1b[31m\x7f"), "a\\tb\\nc\\\\d\\x1b[31m\\x7f");
  // Non-ASCII UTF-8 passes through unchanged.
  EXPECT_EQ(printable("plain ünïcode"), "plain ünïcode");
}

TEST(RowText, MessagesReadAsSeqSenderAndText) {
  const json text = {{"seq", 4}, {"senderId", "u2"}, {"content", {{"type", "text"}, {"body", "hi\nthere"}}}};
  // The sender id "u2" is resolved to its display name through kChat's members.
  EXPECT_EQ(messageLine(kChat, text), "4\tBea Two\thi\\nthere");
  json edited = text;
  edited["edited"] = "changed";
  EXPECT_EQ(messageLine(kChat, edited), "4\tBea Two\tchanged");
  const json echo = {{"seq", 0}, {"status", "sending"}, {"senderId", "me"}, {"content", {{"type", "text"}, {"body", "x"}}}};
  // A row with seq 0 shows its status in place of the seq; "me" has no display_name, so its id is
  // shown.
  EXPECT_EQ(messageLine(kChat, echo), "sending\tme\tx");
  const json deleted = {{"seq", 5}, {"senderId", "u2"}, {"deleted", true}, {"edited", "gone"}, {"content", nullptr}};
  // A deleted row's text ignores its seq, sender and edited text.
  EXPECT_EQ(rowText(deleted), rowText(json{{"deleted", true}, {"content", nullptr}}));
  EXPECT_NE(rowText(deleted), "gone");
  EXPECT_NE(rowText(json{{"problem", "missing_key"}, {"content", nullptr}}), "");

  json reacted = text;
  reacted["reactions"] = {{"👍", {"u2", "me"}}, {"x\ty", {"me"}}, {"none", json::array()}, {"bad", 3}};
  // Reactions whose list is empty or not an array are dropped, each kept key is followed by its
  // count, and "x\ty" comes before "👍" because JSON object keys sort bytewise.
  EXPECT_EQ(messageLine(kChat, reacted), "4\tBea Two\thi\\nthere\tx\\ty 1 👍 2");
}

TEST(RowText, ChatsReadAsIdKindTitleAndUnread) {
  EXPECT_EQ(chatLine(kChat, "me"), "c1\tdirect\tBea Two\t2");
  json group = kChat;
  group["title"] = "Team";
  group["kind"] = "group";
  group.erase("unread");
  EXPECT_EQ(chatLine(group, "me"), "c1\tgroup\tTeam\t0");
  // Members that are not objects, or lack a user object, yield empty columns, and a missing unread
  // count shows as 0.
  EXPECT_EQ(chatLine(json{{"members", {1, "x", {{"user", 3}}}}}, "me"), "\t\t\t0");
}

}  // namespace
}  // namespace velna::cli

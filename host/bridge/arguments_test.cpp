/*
 * Tests of argument decoding against the real command table. Each case compares either the dumped
 * result or the error text, and further tests check the payload size limit and the exactness of
 * command lookup.
 */
#include "host/bridge/arguments.h"

#include <gtest/gtest.h>

namespace velna::host {
namespace {

// isRaw says the page sent bytes rather than JSON.
struct Case {
  const char* command;
  std::string payload;
  bool isRaw;
  const char* expected;  // decoded JSON, or the error text
};

TEST(Arguments, DecodesOrRefusesWithATextNamingArgumentAndCommand) {
  // Expected JSON is in sorted key order because dump sorts keys. The \xff payload is invalid
  // UTF-8, "incall" shows argument names are case-sensitive, and an args array is refused where an
  // object is declared.
  const Case cases[] = {
      {"secret_get", R"({"key":"session-token"})", false, R"({"key":"session-token"})"},
      {"secret_get", R"({"key":"k","extra":1})", false, R"({"key":"k"})"},
      {"secret_get", R"({})", false, "The command secret_get needs the argument \"key\"."},
      {"secret_get", R"({"key":null})", false, "The command secret_get needs the argument \"key\"."},
      {"secret_get", R"([1])", false, "The command secret_get needs the argument \"key\"."},
      {"secret_get", R"({"key":5})", false, "The argument \"key\" of the command secret_get must be a string."},
      {"secret_get", "abc", true, "The argument \"key\" of the command secret_get must be named JSON, not raw bytes."},
      {"secret_get", "{\"key\":\"\xff\"}", false, "The arguments of the command secret_get are not valid JSON."},
      {"secret_get", "{\"key\":", false, "The arguments of the command secret_get are not valid JSON."},
      {"set_unread", R"({"count":0})", false, R"({"count":0})"},
      {"set_unread", R"({"count":4294967295})", false, R"({"count":4294967295})"},
      {"set_unread", R"({"count":-1})", false,
       "The argument \"count\" of the command set_unread must be a whole number from 0 to 4294967295."},
      {"set_unread", R"({"count":4294967296})", false,
       "The argument \"count\" of the command set_unread must be a whole number from 0 to 4294967295."},
      {"set_unread", R"({"count":1.5})", false,
       "The argument \"count\" of the command set_unread must be a whole number from 0 to 4294967295."},
      {"set_unread", R"({"count":"3"})", false,
       "The argument \"count\" of the command set_unread must be a whole number from 0 to 4294967295."},
      {"set_in_call", R"({"inCall":true})", false, R"({"inCall":true})"},
      {"set_in_call", R"({"incall":true})", false, "The command set_in_call needs the argument \"inCall\"."},
      {"autostart_set", R"({"on":1})", false, "The argument \"on\" of the command autostart_set must be true or false."},
      {"connect_sources", "", false, "{}"},
      {"connect_sources", "\x01\x02", true, "{}"},
      {"share", R"({"text":"hi"})", false, R"({"text":"hi"})"},
      {"share", R"({"text":"hi","url":null,"anchor":null})", false, R"({"text":"hi"})"},
      {"share", R"({"text":"hi","anchor":{"x":1,"y":2,"width":3,"height":4.5}})", false,
       R"({"anchor":{"height":4.5,"width":3,"x":1,"y":2},"text":"hi"})"},
      {"share", R"({"text":"hi","anchor":{"x":1,"y":2,"width":3}})", false,
       "The argument \"anchor\" of the command share must be null or an object with the numbers x, y, width and "
       "height."},
      {"spool_read", R"({"id":"a","start":0,"end":18446744073709551615})", false,
       R"({"end":18446744073709551615,"id":"a","start":0})"},
      {"save_finish", R"({"id":"a","size":-2.5})", false, R"({"id":"a","size":-2.5})"},
      {"core_call", R"({"op":"chats.open","args":[]})", false,
       "The argument \"args\" of the command core_call must be an object."},
  };
  // ASSERT stops the test if a case names a command the table lacks.
  for (const auto& c : cases) {
    const auto* command = findCommand(c.command);
    ASSERT_NE(command, nullptr) << c.command;
    std::string outcome;
    // Only BridgeError is caught, so any other exception fails the test.
    try {
      outcome = decodeArguments(*command, c.payload, c.isRaw).dump();
    } catch (const BridgeError& error) {
      outcome = error.what();
    }
    EXPECT_EQ(outcome, c.expected) << c.command << " " << c.payload;
  }
}

TEST(Arguments, OversizedJsonIsRefusedBeforeParsing) {
  // The payload is kMaxJsonPayload plus 10 bytes, so the size check refuses it before parsing.
  const std::string huge = R"({"key":")" + std::string(kMaxJsonPayload, 'a') + R"("})";
  EXPECT_THROW(decodeArguments(*findCommand("secret_get"), huge, false), BridgeError);
}

TEST(Arguments, TableNamesAreUniqueAndLookupIsExact) {
  // The table holds 25 commands.
  EXPECT_EQ(hostCommands().size(), 25u);
  // findCommand answering each entry's own address means no two entries share a name.
  for (const auto& command : hostCommands()) EXPECT_EQ(findCommand(command.name), &command);
  // Lookup is exact: case, trailing spaces and the empty name all miss.
  EXPECT_EQ(findCommand("Secret_get"), nullptr);
  EXPECT_EQ(findCommand("secret_get "), nullptr);
  EXPECT_EQ(findCommand(""), nullptr);
}

}  // namespace
}  // namespace velna::host

/*
 * Checks two parsers from the account settings: readPhoneChange, table-driven over answer bodies,
 * and readDevices over a mixed list of session rows. Each phone case flattens its result into one
 * "token|id|notice" string, so a single comparison covers all three fields.
 */
#include "core/session/account_settings.h"

#include <gtest/gtest.h>

#include "core/platform/session_texts.h"

namespace velna::core {
namespace {

TEST(AccountSettings, ReadsThePhoneChangeAnswer) {
  struct Case {
    const char* body;
    const char* expected;  // pin token, user id and notice
  };
  const std::string merged(session_texts::kPhoneMerged);
  const Case cases[] = {
      {R"({"pin_required":true,"pin_token":"p1"})", "p1||"},
      {R"({"pin_required":true,"pin_token":"","id":"u1"})", "|u1|"},
      {R"({"id":"u1","merged":null})", "|u1|"},
      {R"({"id":"u1","merged":false})", "|u1|"},
      {R"({"id":"u1","merged":["u2"]})", "|u1|merged"},
  };
  for (const auto& c : cases) {
    const PhoneChange change = readPhoneChange(Json::parse(c.body));
    // A notice equal to session_texts::kPhoneMerged is shown as "merged" so the expected strings
    // stay short; any other non-empty notice appears as itself.
    const std::string notice = change.notice.empty() ? "" : (change.notice == merged ? "merged" : change.notice);
    const std::string id = change.user.is_object() ? change.user.at("id").get<std::string>() : "";
    EXPECT_EQ(change.pinToken + "|" + id + "|" + notice, c.expected) << c.body;
  }
  // A body with neither a pin token nor a usable id, and an absent answer, must both raise rather
  // than give an empty change.
  EXPECT_THROW(readPhoneChange(Json::parse(R"({"merged":true})")), std::runtime_error);
  EXPECT_THROW(readPhoneChange(std::nullopt), std::runtime_error);
}

TEST(AccountSettings, DescribesEachSignedInDevice) {
  const Json rows = Json::parse(R"json([
    {"id":"a","current":true,"kind":"native","user_agent":"Velna/0.1.26 (Linux)","last_used_at":"t1"},
    {"id":"b","kind":"native","user_agent":null},
    {"id":"c","kind":"web","user_agent":"Mozilla/5.0 (X11; Linux x86_64) Firefox/120.0"},
    {"id":""}, 7, {"current":true}
  ])json");
  const std::vector<SignedInDevice> devices = readDevices(rows);
  // Only a, b and c survive: the row with an empty id, the bare number and the row with no id are
  // all dropped.
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].description, "Velna app on Linux");
  EXPECT_TRUE(devices[0].current);
  EXPECT_EQ(devices[0].lastUsedAt, "t1");
  EXPECT_EQ(devices[1].description, "Velna app");
  EXPECT_FALSE(devices[1].current);
  EXPECT_EQ(devices[2].description, "Firefox on Linux");
  // A single object rather than an array gives no devices.
  EXPECT_TRUE(readDevices(Json::parse(R"({"id":"a"})")).empty());
}

}  // namespace
}  // namespace velna::core

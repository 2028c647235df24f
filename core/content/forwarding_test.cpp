/*
 * Checks forwardedContent by validating JSON fixtures, forwarding them and comparing the JSON of
 * the result. This covers which fields survive, how edits apply, and which types are refused.
 */
#include "core/content/forwarding.h"

#include <gtest/gtest.h>

#include "core/content/validator.h"

namespace velna::core {
namespace {

// value() throws if validation rejects a fixture, so a bad fixture fails the test instead of
// passing silently.
Content content(const char* json) { return validateContent(nlohmann::json::parse(json)).value(); }

// reply_to and mentions are dropped in both cases. The preview survives while the body still holds
// its address and disappears after the edit. The edit's plain format also removes the "format"
// key.
TEST(Forwarding, TextTakesTheCurrentBodyAndRevalidatesItsPreview) {
  const auto original = content(
      R"({"type":"text","body":"see https://a.example","format":"md","reply_to":"m","mentions":["u"],"preview":{"url":"https://a.example","title":"A"}})");
  const auto same = toJson(forwardedContent(original));
  EXPECT_EQ(same, nlohmann::json::parse(
                      R"({"type":"text","body":"see https://a.example","format":"md","forwarded":true,"preview":{"url":"https://a.example","title":"A"}})"));

  const auto edited = toJson(forwardedContent(original, EditState{"changed", TextFormat::Plain}));
  EXPECT_EQ(edited, nlohmann::json::parse(R"({"type":"text","body":"changed","forwarded":true})"));
}

// The album and reply are dropped. The descriptor gains "size":0 in the output although the input
// had no size.
TEST(Forwarding, MediaKeepsKindAndDescriptorWithTheEditedCaption) {
  const auto original = content(
      R"({"type":"media","kind":"photo","caption":"old","reply_to":"m","album":{"id":"a1","index":0,"count":2},"media":{"key":"k","file_key":"f","iv":"i","sha256":"h","mime":"image/png"}})");
  const auto forwarded = toJson(forwardedContent(original, EditState{"new caption", TextFormat::Plain}));
  EXPECT_EQ(forwarded, nlohmann::json::parse(
                           R"({"type":"media","kind":"photo","caption":"new caption","forwarded":true,"media":{"key":"k","file_key":"f","iv":"i","sha256":"h","mime":"image/png","size":0}})"));
}

// live_until is dropped from the location, while the contact comes back identical.
TEST(Forwarding, LocationAndContact) {
  const auto location = content(R"({"type":"location","lat":1,"lng":2,"title":"Home","live_until":"2030-01-01"})");
  EXPECT_EQ(toJson(forwardedContent(location)),
            nlohmann::json::parse(R"({"type":"location","lat":1,"lng":2,"title":"Home"})"));
  const auto contact = content(R"({"type":"contact","user_id":"u","name":"Bo"})");
  EXPECT_EQ(toJson(forwardedContent(contact)), toJson(contact));
}

// Checks the exact user-facing message as well as the exception type.
TEST(Forwarding, OtherTypesCannotBeForwarded) {
  const auto poll = content(R"({"type":"poll","question":"Q","options":["a"]})");
  try {
    forwardedContent(poll);
    FAIL() << "a poll was forwarded";
  } catch (const ContentError& error) {
    EXPECT_STREQ(error.what(), "This message cannot be forwarded.");
  }
  EXPECT_THROW(forwardedContent(content(R"({"type":"call","call_id":"c","media":"voice","event":"ended"})")),
               ContentError);
}

}  // namespace
}  // namespace velna::core

/*
 * Checks the answer readers against tables of hand-built responses: success bodies that parse or
 * yield nothing, bodies that must raise UnreadableResponse, failure bodies mapped field by field
 * into ApiError, and the byte repair parseJson relies on. The response helper fills only status,
 * body and bodyError, the three fields these readers look at.
 */
#include "core/api/answer.h"

#include <gtest/gtest.h>

#include "core/web/text.h"

namespace velna::core {
namespace {

TransportResponse response(int status, std::string body, std::optional<std::string> bodyError = std::nullopt) {
  TransportResponse answer;
  answer.status = status;
  answer.body = std::move(body);
  answer.bodyError = std::move(bodyError);
  return answer;
}

TEST(Answer, SuccessYieldsItsJsonAndNothingFor204) {
  EXPECT_EQ(readSuccess(response(204, "not json")), std::nullopt);
  EXPECT_EQ(readSuccess(response(200, R"({"a":1})")), Json({{"a", 1}}));
  EXPECT_EQ(readSuccess(response(201, " [1] ")), Json::array({1}));
  EXPECT_EQ(readSuccess(response(200, "\xEF\xBB\xBF\"x\"")), Json("x"));
  // An ill-formed byte inside a JSON string is repaired before parsing, so the body parses to a
  // string holding the replacement.
  EXPECT_EQ(readSuccess(response(200, "\"\xFF\"")), Json("\xEF\xBF\xBD"));
}

TEST(Answer, UnreadableSuccessBodiesRaiseUnreadableResponse) {
  // The last case carries valid JSON but also a body error, and still raises, because the error is
  // checked before parsing.
  for (const auto& broken : {response(200, ""), response(200, R"({"id":"ab)"), response(200, "<html>"),
                             response(200, "{}", "Velna could not reach the server.")}) {
    try {
      readSuccess(broken);
      // Reached only when nothing was thrown; the streamed body names the case that failed.
      ADD_FAILURE() << broken.body;
    } catch (const UnreadableResponse& error) {
      EXPECT_STREQ(error.what(), "Network request failed. The answer from the server was cut off.");
      EXPECT_EQ(UnreadableResponse::name(), "UnreadableResponse");
      EXPECT_NE(dynamic_cast<const TransportError*>(&error), nullptr);
    }
  }
}

struct FailureCase {
  TransportResponse answer;
  std::string detail;
  std::optional<std::string> code;
  bool upgrade;
  std::optional<std::string> retryAt;
};

TEST(Answer, FailuresBecomeApiErrorsFromTheErrorBody) {
  const std::string kDefault(kDefaultDetail);
  // Only an exact true sets upgrade, so the string "true" in the 426 case gives false. Non-string
  // detail, error and retry_at are dropped. An empty detail and an array body fall back to the
  // default, and a body error hides even a readable body.
  const std::vector<FailureCase> cases = {
      {response(500, "<html><body>Bad gateway</body></html>"), kDefault, std::nullopt, false, std::nullopt},
      {response(429,
                R"({"detail":"Slow down.","error":"sms_invite_cooldown","retry_at":"2026-03-05T12:00:05.000Z","upgrade":true})"),
       "Slow down.", "sms_invite_cooldown", true, "2026-03-05T12:00:05.000Z"},
      {response(426, R"({"detail":"Update Velna.","upgrade":"true"})"), "Update Velna.", std::nullopt, false,
       std::nullopt},
      {response(400, R"({"detail":5,"error":7,"retry_at":1})"), kDefault, std::nullopt, false, std::nullopt},
      {response(400, R"({"detail":""})"), kDefault, std::nullopt, false, std::nullopt},
      {response(404, R"(["detail"])"), kDefault, std::nullopt, false, std::nullopt},
      {response(401, R"({"detail":"Not signed in.","error":"unauthorized"})", "cut off"), kDefault, std::nullopt,
       false, std::nullopt},
  };
  for (const auto& c : cases) {
    const ApiError error = readFailure(c.answer);
    EXPECT_EQ(error.status, c.answer.status) << c.answer.body;
    EXPECT_EQ(error.detail, c.detail) << c.answer.body;
    EXPECT_STREQ(error.what(), c.detail.c_str());
    EXPECT_EQ(error.code, c.code) << c.answer.body;
    EXPECT_EQ(error.upgrade, c.upgrade) << c.answer.body;
    EXPECT_EQ(error.retryAt, c.retryAt) << c.answer.body;
  }
}

TEST(Answer, IllFormedUtf8IsReplacedPerMaximalSubpart) {
  const std::string r = "\xEF\xBF\xBD";
  // Pairs of input bytes and their expected repair, where r is the replacement text. The number of
  // r follows maximal subparts rather than bytes, so the cut-off pair before x gives one r and
  // keeps x.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"abc \xC3\xA9 \xF0\x9F\x98\x80", "abc \xC3\xA9 \xF0\x9F\x98\x80"},
      {"\xFF", r},
      {"\xE2\x82", r},
      {"\xE2\x82x", r + "x"},
      {"\xED\xA0\x80", r + r + r},  // a surrogate is never well-formed
      {"\xC0\xAF", r + r},
      {"\xF4\x90\x80\x80", r + r + r + r},
      {"\xF0\x9F\x98" "A", r + "A"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(wellFormedUtf8(bytes), text);
}

}  // namespace
}  // namespace velna::core

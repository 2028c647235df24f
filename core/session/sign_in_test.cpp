#include "core/session/sign_in.h"

#include <gtest/gtest.h>

#include "core/api/testing/recording_transport.h"
#include "core/platform/session_texts.h"
#include "core/platform/testing/memory_platform.h"
#include "core/runtime/testing/run_on_loop.h"

namespace velna::core {
namespace {

using testing::answer;
using testing::MemoryPlatform;
using testing::RecordingTransport;
using testing::runOnLoop;

TEST(SignInAnswer, LeadsToTheNextStep) {
  struct Case {
    const char* body;
    const char* step;  // kind and token or user id
    bool savesToken;
  };
  const Case cases[] = {
      {R"({"pin_required":true,"pin_token":"p","mfa_required":true,"mfa_token":"m"})", "pin p", false},
      {R"({"pin_required":true,"mfa_required":true,"mfa_token":"m"})", "mfa m", false},
      {R"({"token":"t","user":{"id":"u1"},"new_account":false})", "signed-in u1", true},
      {R"({"token":"t","user":{"id":"u1"},"new_account":true})", "name u1", true},
      {R"({"token":"t"})", "signed-in me", true},  // only a token: the user comes from `me`
      {R"({"user":{"id":""}})", "failed", false},
      {R"([])", "failed", false},
  };
  for (const auto& c : cases) {
    auto transport = std::make_shared<RecordingTransport>();
    transport->respond = [](const TransportRequest&) { return answer(200, R"({"id":"me"})"); };
    MemoryPlatform host(transport, "https://api.velna.chat");
    runOnLoop([&]() -> Task<void> {
      auto platform = co_await Platform::open(host);
      const SignInStep step = co_await handleSignInAnswer(*platform, Json::parse(c.body));
      std::string described;
      switch (step.kind) {
        case SignInStepKind::Pin: described = "pin " + step.token; break;
        case SignInStepKind::SecondFactor: described = "mfa " + step.token; break;
        case SignInStepKind::Name: described = "name " + step.user.at("id").get<std::string>(); break;
        case SignInStepKind::CheckEmail: described = "check-email"; break;
        case SignInStepKind::SignedIn: described = "signed-in " + step.user.at("id").get<std::string>(); break;
        case SignInStepKind::Failed:
          described = "failed";
          EXPECT_EQ(step.error, session_texts::kSignInFailed);
          break;
      }
      EXPECT_EQ(described, c.step) << c.body;
      EXPECT_EQ(host.secrets.count("session-token"), c.savesToken ? 1u : 0u) << c.body;
    });
  }
}

TEST(SignInTexts, FailuresAndPageErrors) {
  const auto apiError = [](int status, const char* detail) {
    return std::make_exception_ptr(ApiError(status, detail, std::nullopt, false, std::nullopt));
  };
  EXPECT_EQ(signInErrorText(apiError(429, "Slow down.")), "Slow down.");
  EXPECT_EQ(signInErrorText(std::make_exception_ptr(TransportError("x"))), session_texts::kUnreachable);
  EXPECT_EQ(passwordSignInErrorText(apiError(401, "whatever")), session_texts::kWrongPassword);
  EXPECT_EQ(passwordSignInErrorText(apiError(403, "verify_email")), std::nullopt);
  EXPECT_EQ(passwordSignInErrorText(apiError(403, "Blocked.")), "Blocked.");
  EXPECT_EQ(signInPageErrorText("login_required"), session_texts::kSignedOutNotice);
  EXPECT_EQ(signInPageErrorText("expired"), session_texts::kExpired);
  EXPECT_EQ(signInPageErrorText("anything"), session_texts::kSignInFailed);
  EXPECT_EQ(afterSignIn("/chats/1?x=2"), "/chats/1?x=2");
  EXPECT_EQ(afterSignIn("//evil.example"), "/chats");
  EXPECT_EQ(afterSignIn("https://evil.example"), "/chats");
  EXPECT_EQ(afterSignIn(""), "/chats");
}

TEST(SignInChecks, ScreenRules) {
  EXPECT_TRUE(namesAllowed("  Ada ", ""));
  EXPECT_FALSE(namesAllowed("   ", "Lovelace"));
  EXPECT_FALSE(namesAllowed(std::string(61, 'a'), ""));
  EXPECT_FALSE(namesAllowed("Ada", std::string(61, 'b')));
  EXPECT_EQ(checkNewPassword("1234567"), session_texts::kShortPassword);
  EXPECT_EQ(checkNewPassword("12345678"), std::nullopt);
  EXPECT_EQ(checkPasswordReset("12345678", "12345679"), session_texts::kPasswordsDiffer);
  EXPECT_EQ(checkPasswordReset("1234", "1234"), session_texts::kShortPassword);
  EXPECT_EQ(checkPinReset("12345", "12345"), session_texts::kPinDigits);
  EXPECT_EQ(checkPinReset("12345a", "12345a"), session_texts::kPinDigits);
  EXPECT_EQ(checkPinReset("123456", "123457"), session_texts::kPinsDiffer);
  EXPECT_EQ(checkPinReset("123456", "123456"), std::nullopt);
  EXPECT_TRUE(confirmsDeletion("  DELETE "));
  EXPECT_FALSE(confirmsDeletion("delete"));
  EXPECT_EQ(resendLabel(30), "Send a new code in 30s");
  EXPECT_EQ(resendLabel(0), "Send a new code");
}

TEST(SignInChecks, TheCodeFieldSubmitsOnceAtTheSixthDigit) {
  CodeField field;
  bool submit = false;
  EXPECT_EQ(field.type("12a 34", submit), "1234");
  EXPECT_FALSE(submit);
  EXPECT_EQ(field.type("1234567", submit), "123456");
  EXPECT_TRUE(submit);
  // The code was wrong; typing the same code again does not resubmit it.
  EXPECT_EQ(field.type("12345", submit), "12345");
  EXPECT_FALSE(submit);
  EXPECT_EQ(field.type("123456", submit), "123456");
  EXPECT_FALSE(submit);
  EXPECT_EQ(field.type("123457", submit), "123457");
  EXPECT_TRUE(submit);
}

}  // namespace
}  // namespace velna::core

// The logic of the sign-in screens: what a sign-in answer leads to, the
// texts of failures, and the checks the screens make before calling.
#pragma once

#include <exception>
#include <optional>
#include <string>
#include <string_view>

#include "core/api/api_client.h"
#include "core/platform/platform.h"

namespace velna::core {

enum class SignInStepKind { Pin, SecondFactor, Name, CheckEmail, SignedIn, Failed };

struct SignInStep {
  SignInStepKind kind = SignInStepKind::Failed;
  std::string token;  // the PIN or second-factor token for those steps
  Json user;          // for Name and SignedIn
  std::string error;  // for Failed
};

// Reads a sign-in answer (password, second factor, phone code, PIN): saves
// its token and asks for the user when only a token came.
Task<SignInStep> handleSignInAnswer(Platform& platform, Answer answer);

// The text a sign-in screen shows for a failure.
std::string signInErrorText(std::exception_ptr error);
// Password sign-in also says which of address or password was wrong, and
// asks to verify an unverified address (nothing: show that step).
std::optional<std::string> passwordSignInErrorText(std::exception_ptr error);

// The text for the `error` parameter of the sign-in page.
std::string_view signInPageErrorText(std::string_view error);
// Where a signed-in user goes after the sign-in pages.
std::string afterSignIn(std::string_view returnTo);

// Blanks off both ends, and the length in characters (code points), as the
// screens count them.
std::string_view trimText(std::string_view text);
std::size_t characterCount(std::string_view text);

// Checks before calling; each answers the text to show, or nothing.
// Registration: a first name, both names at most 60 characters (trimmed).
bool namesAllowed(std::string_view firstName, std::string_view lastName);
std::optional<std::string_view> checkNewPassword(std::string_view password);
std::optional<std::string_view> checkPasswordReset(std::string_view password, std::string_view repeated);
std::optional<std::string_view> checkPinReset(std::string_view pin, std::string_view repeated);
bool isSixDigits(std::string_view code);
// The delete button is enabled only for "DELETE", blanks around it ignored.
bool confirmsDeletion(std::string_view text);

// The code field: digits only, at most 6; reaching the sixth submits at
// once, but typing never resubmits the code submitted last.
class CodeField {
 public:
  // The field's text after typing; `submit` is set when it submits.
  std::string type(std::string_view text, bool& submit);
  // An explicit submit always goes.
  void submitted(std::string code) { lastSubmitted_ = std::move(code); }

 private:
  std::string lastSubmitted_;
};

// "Send a new code in 12s", or "Send a new code" once it may be sent.
std::string resendLabel(int secondsLeft);

}  // namespace velna::core

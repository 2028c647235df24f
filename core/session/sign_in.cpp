/*
 * Turns a sign-in answer from the service into the next screen step, maps failures to the texts
 * the screens show, and holds the small input checks those screens run before calling.
 * handleSignInAnswer looks at the PIN and second-factor flags first. Only after that does it save
 * a token and, if the answer carries no usable user, fetch one with me(); the `new_account` flag
 * then picks between the name step and signed-in. The error helpers rethrow an exception_ptr and
 * choose a text by exception type and status. The checks trim with trimText and count code points
 * with characterCount, and CodeField remembers the last code it submitted.
 */
#include "core/session/sign_in.h"

#include <algorithm>

#include "core/platform/session_texts.h"

namespace velna::core {

namespace {

// Shared by isSixDigits and CodeField::type, so codes and PINs are both exactly six ASCII digits.
constexpr std::size_t kCodeLength = 6;
constexpr std::size_t kMinPassword = 8;
// Limit for each name in namesAllowed, counted in code points after trimming.
constexpr std::size_t kMaxName = 60;

// True only when the member exists, holds a JSON string, and that string is non-empty; a number or
// null under the name counts as absent.
bool hasText(const Json& answer, const char* name) {
  return answer.contains(name) && answer.at(name).is_string() && !answer.at(name).get_ref<const std::string&>().empty();
}

// Compares with JSON true, so a string "true" is not taken as the flag.
bool isTrue(const Json& answer, const char* name) { return answer.contains(name) && answer.at(name) == true; }

// Any object with a non-empty string id passes; no other member is checked.
bool isUser(const Json& value) { return value.is_object() && hasText(value, "id"); }

}  // namespace

std::string_view trimText(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f\v";
  // For "  ab " start is 2 and the last non-blank is 3, so substr(2, 2) gives "ab"; an empty or
  // all-blank text returns an empty view.
  const std::size_t start = text.find_first_not_of(kBlank);
  if (start == std::string_view::npos) return {};
  return text.substr(start, text.find_last_not_of(kBlank) - start + 1);
}

// Code points: every byte that does not continue a UTF-8 sequence.
std::size_t characterCount(std::string_view text) {
  // Counts every byte whose top two bits are not 10, that is, ASCII bytes and lead bytes; "é" is
  // two bytes in UTF-8 but counts as 1.
  return static_cast<std::size_t>(
      std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}


Task<SignInStep> handleSignInAnswer(Platform& platform, Answer answer) {
  SignInStep step;
  // A missing or non-object answer becomes an empty object, which then has no token and no user
  // and so ends as Failed.
  const Json body = answer && answer->is_object() ? *answer : Json::object();
  // The PIN flag is checked before the second-factor flag, so an answer with both gives the PIN
  // step; neither branch saves a token.
  if (isTrue(body, "pin_required") && hasText(body, "pin_token")) {
    step.kind = SignInStepKind::Pin;
    step.token = body.at("pin_token").get<std::string>();
    co_return step;
  }
  if (isTrue(body, "mfa_required") && hasText(body, "mfa_token")) {
    step.kind = SignInStepKind::SecondFactor;
    step.token = body.at("mfa_token").get<std::string>();
    co_return step;
  }
  // The token is saved before the user is looked for, so an answer with a token but no usable user
  // still leaves that token saved even though the step ends as Failed.
  if (hasText(body, "token")) co_await platform.saveToken(body.at("token").get<std::string>());
  Json user = body.contains("user") ? body.at("user") : Json();
  // The service is asked only when a token came; without one, a missing user goes straight to
  // failure.
  if (!isUser(user) && hasText(body, "token")) {
    const Answer me = co_await platform.api().me();
    // An empty answer from me() leaves user null, which fails the check below; an exception from
    // me() propagates to the caller.
    if (me) user = *me;
  }
  // Only the error is set; kind keeps its default, Failed.
  if (!isUser(user)) {
    step.error = session_texts::kSignInFailed;
    co_return step;
  }
  step.kind = isTrue(body, "new_account") ? SignInStepKind::Name : SignInStepKind::SignedIn;
  step.user = user;
  co_return step;
}

// `error` must hold an exception, since it is rethrown. An ApiError shows the service's detail as
// it is, and any other exception shows the unreachable text.
std::string signInErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiError& apiError) {
    return apiError.detail;
  } catch (...) {
    return std::string(session_texts::kUnreachable);
  }
}

std::optional<std::string> passwordSignInErrorText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const ApiError& apiError) {
    // Every 401 becomes the wrong-password text, whatever detail the service sent.
    if (apiError.status == 401) return std::string(session_texts::kWrongPassword);
    // nullopt tells the caller to show the check-your-email step; a 403 with any other detail
    // falls through to the general text.
    if (apiError.status == 403 && apiError.detail == "verify_email") return std::nullopt;
  } catch (...) {
  }
  // Other ApiErrors and all non-API exceptions reach here, and signInErrorText rethrows the same
  // exception to word them.
  return signInErrorText(error);
}

std::string_view signInPageErrorText(std::string_view error) {
  // Only these two codes have their own text; anything else, including an empty parameter, shows
  // the generic failure.
  if (error == "login_required") return session_texts::kSignedOutNotice;
  if (error == "expired") return session_texts::kExpired;
  return session_texts::kSignInFailed;
}

std::string afterSignIn(std::string_view returnTo) {
  // Only same-site paths are followed. "/chats/7" is kept, while "//host/x" or a full URL with a
  // scheme falls back to "/chats".
  if (returnTo.starts_with('/') && !returnTo.starts_with("//")) return std::string(returnTo);
  return "/chats";
}

bool namesAllowed(std::string_view firstName, std::string_view lastName) {
  const std::string_view first = trimText(firstName);
  // The first name needs a non-blank character and the last name may be empty. Both are counted in
  // code points, so 60 accented letters pass even though they take 120 bytes.
  return !first.empty() && characterCount(first) <= kMaxName && characterCount(trimText(lastName)) <= kMaxName;
}

std::optional<std::string_view> checkNewPassword(std::string_view password) {
  // The password is not trimmed, so blanks count toward the eight code points.
  if (characterCount(password) < kMinPassword) return session_texts::kShortPassword;
  return std::nullopt;
}

std::optional<std::string_view> checkPasswordReset(std::string_view password, std::string_view repeated) {
  // Length is checked before the repeat, so a short password shows the length text even when the
  // two entries also differ.
  if (auto text = checkNewPassword(password)) return text;
  if (password != repeated) return session_texts::kPasswordsDiffer;
  return std::nullopt;
}

std::optional<std::string_view> checkPinReset(std::string_view pin, std::string_view repeated) {
  // Format is checked first, so "12a456" twice reports the digits text rather than a match.
  if (!isSixDigits(pin)) return session_texts::kPinDigits;
  if (pin != repeated) return session_texts::kPinsDiffer;
  return std::nullopt;
}

bool isSixDigits(std::string_view code) {
  // The byte size must be exactly 6 and every byte an ASCII digit, so "12 345" and full-width
  // digits fail.
  return code.size() == kCodeLength && std::all_of(code.begin(), code.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The match is case-sensitive: "delete" fails, while " DELETE\n" passes.
bool confirmsDeletion(std::string_view text) { return trimText(text) == "DELETE"; }

// Non-digits are dropped and digits past the sixth are ignored, so typing "12-34 5678" yields
// "123456".
std::string CodeField::type(std::string_view text, bool& submit) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9' && digits.size() < kCodeLength) digits.push_back(c);
  }
  // `submit` is set only for a full code that differs from the last one submitted, so editing back
  // to the same six digits does not send them twice. The digits are returned either way.
  submit = digits.size() == kCodeLength && digits != lastSubmitted_;
  if (submit) lastSubmitted_ = digits;
  return digits;
}

std::string resendLabel(int secondsLeft) {
  // Zero or below means the wait is over, so the label has no countdown.
  if (secondsLeft <= 0) return std::string(session_texts::kSendNewCode);
  return std::string(session_texts::kSendNewCode) + " in " + std::to_string(secondsLeft) + "s";
}

}  // namespace velna::core

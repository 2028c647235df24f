/*
 * Runs each sign-in and account step as one call through platform.api(), checking input first and
 * passing sign-in answers to handleSignInAnswer so that every sign-in path ends in a SignInStep. A
 * check that fails before a call throws std::invalid_argument carrying the screen's text, either
 * through require or directly. Service refusals propagate as ApiError, except in password sign-in
 * and forgot-password, which catch them. Phone sign-in chains startPhoneSignIn's start token into
 * submitPhoneCode, whose answer may lead on to submitPin with the PIN token it carries.
 */
#include "core/session/sign_in_flows.h"

#include <stdexcept>

#include "core/platform/session_texts.h"

namespace velna::core {

namespace {

// Display names longer than this are cut, not refused.
constexpr std::size_t kMaxAccountName = 80;
// Resend wait used when the service gives no usable resend_after.
constexpr int kDefaultResendAfter = 30;

// Turns a check's text into an exception so a flow stops with the screen's wording; nullopt passes
// through.
void require(std::optional<std::string_view> failure) {
  if (failure) throw std::invalid_argument(std::string(*failure));
}

// At most `limit` code points, never cutting one in half.
std::string cutToCharacters(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // The counter advances only at lead bytes, and the text is cut just before the lead byte that
    // would exceed the limit. With limit 2 and "aéb" (bytes a, C3, A9, b), the counter reaches 2
    // at index 3, so the result is "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80 && count++ == limit) return std::string(text.substr(0, i));
  }
  // A text of at most `limit` code points comes back whole.
  return std::string(text);
}

}  // namespace

Task<SignInStep> signInWithPassword(Platform& platform, std::string email, std::string password) {
  // Only the address is trimmed; the password is sent as typed.
  const std::string address(trimText(email));
  const std::string client = platform.authClient();
  Answer answer;
  try {
    // Only ApiError is caught, so transport failures still propagate to the caller.
    answer = co_await platform.api().passwordLogin(address, password, client);
  } catch (const ApiError&) {
    // The screen words a wrong password its own way, and an address not yet
    // confirmed leads to the check-your-email step.
    SignInStep refused;
    // Inside the handler, current_exception is the caught ApiError.
    const std::optional<std::string> text = passwordSignInErrorText(std::current_exception());
    // nullopt here is the 403 verify_email case, which becomes CheckEmail with an empty error.
    refused.kind = text ? SignInStepKind::Failed : SignInStepKind::CheckEmail;
    refused.error = text.value_or("");
    co_return refused;
  }
  // Awaited outside the try, so an ApiError from the me() lookup in handleSignInAnswer propagates
  // instead of becoming a step.
  co_return co_await handleSignInAnswer(platform, std::move(answer));
}

Task<SignInStep> submitSecondFactor(Platform& platform, std::string mfaToken, std::string code) {
  // A malformed code is refused before any call is made.
  if (!isSixDigits(code)) throw std::invalid_argument(std::string(session_texts::kSixDigitCode));
  const std::string client = platform.authClient();
  Answer answer = co_await platform.api().mfa(mfaToken, code, client);
  co_return co_await handleSignInAnswer(platform, std::move(answer));
}

Task<PhoneCodeSent> startPhoneSignIn(Platform& platform, std::string phone) {
  const std::string client = platform.authClient();
  const Answer answer = co_await platform.api().phoneStart(phone, client);
  PhoneCodeSent sent;
  // startToken stays empty unless the answer is an object with a string start_token, and the next
  // line throws in that case; that also guarantees `answer` holds a value when it is dereferenced
  // below.
  if (answer && answer->is_object() && answer->contains("start_token") && answer->at("start_token").is_string()) {
    sent.startToken = answer->at("start_token").get<std::string>();
  }
  if (sent.startToken.empty()) throw std::runtime_error(std::string(session_texts::kDidNotWork));
  const Json resend = answer->value("resend_after", Json());
  // Only integers from 0 to 86400 are kept, which also keeps get<int> in range. A missing value, a
  // float, a negative number or a larger one becomes 30; for example, 45 stays 45 and -1 becomes
  // 30.
  sent.resendAfter = resend.is_number_integer() && resend.get<long long>() >= 0 && resend.get<long long>() <= 86400
                         ? resend.get<int>()
                         : kDefaultResendAfter;
  co_return sent;
}

Task<SignInStep> submitPhoneCode(Platform& platform, std::string startToken, std::string code) {
  // Same early check as the second-factor code.
  if (!isSixDigits(code)) throw std::invalid_argument(std::string(session_texts::kSixDigitCode));
  const std::string client = platform.authClient();
  Answer answer = co_await platform.api().phoneVerify(startToken, code, client);
  co_return co_await handleSignInAnswer(platform, std::move(answer));
}

Task<SignInStep> submitPin(Platform& platform, std::string pinToken, std::string pin) {
  // A PIN of the wrong length or with non-digits raises the PIN text without calling.
  if (!isSixDigits(pin)) throw std::invalid_argument(std::string(session_texts::kPinDigits));
  const std::string client = platform.authClient();
  Answer answer = co_await platform.api().phonePin(pinToken, pin, client);
  co_return co_await handleSignInAnswer(platform, std::move(answer));
}

Task<std::string> recoverPin(Platform& platform, std::string pinToken) {
  // The answer is ignored and the notice is fixed; an ApiError propagates.
  co_await platform.api().phonePinRecover(pinToken);
  co_return std::string(session_texts::kPinRecoverySent);
}

Task<Json> nameNewAccount(Platform& platform, std::string name) {
  // The name is trimmed before it is cut, so surrounding blanks do not use up the 80; a name of 90
  // letters becomes its first 80.
  const Json change = {{"display_name", cutToCharacters(trimText(name), kMaxAccountName)}};
  const Answer user = co_await platform.api().updateMe(change);
  // Any id value counts here, unlike isUser, which needs a non-empty string.
  if (!user || !user->is_object() || !user->contains("id")) throw std::runtime_error(std::string(session_texts::kDidNotWork));
  co_return *user;
}

Task<Registration> registerAccount(Platform& platform, NewAccount account) {
  // Names that fail get the generic text, not a specific one.
  if (!namesAllowed(account.firstName, account.lastName)) throw std::invalid_argument(std::string(session_texts::kDidNotWork));
  require(checkNewPassword(account.password));
  // The address and names are trimmed before sending; the password is sent as typed.
  const std::string email(trimText(account.email));
  const std::string first(trimText(account.firstName));
  const std::string last(trimText(account.lastName));
  const Answer answer = co_await platform.api().registerAccount(email, account.password, first, last);
  const Json body = answer && answer->is_object() ? *answer : Json::object();
  Registration registration;
  // With verification required, the result keeps its defaults: CheckEmail and a null user.
  if (body.value("verification_required", Json()) == true) co_return registration;
  const Json user = body.value("user", Json());
  // Without that flag, the answer must carry a user object with an id, or this throws.
  if (!user.is_object() || !user.contains("id")) throw std::runtime_error(std::string(session_texts::kDidNotWork));
  registration.outcome = RegistrationOutcome::SignedIn;
  registration.user = user;
  co_return registration;
}

Task<void> verifyEmail(Platform& platform, std::optional<std::string> token) {
  // A missing token and an empty one both raise the missing-code text.
  if (!token || token->empty()) throw std::invalid_argument(std::string(session_texts::kMissingCode));
  co_await platform.api().verifyEmail(*token);
}

Task<void> forgotPassword(Platform& platform, std::string email) {
  const std::string address(trimText(email));
  try {
    co_await platform.api().forgotPassword(address);
  } catch (const ApiError&) {
    // Refusals are not told apart from a sent mail; only an unreachable server is.
  }
}

Task<void> resetPassword(Platform& platform, std::string token, std::string password, std::string repeated) {
  // Length and match are checked before the reset token is sent.
  require(checkPasswordReset(password, repeated));
  co_await platform.api().resetPassword(token, password);
}

Task<void> resetPin(Platform& platform, std::string token, std::string pin, std::string repeated) {
  // Format and match are checked before the reset token is sent.
  require(checkPinReset(pin, repeated));
  co_await platform.api().phonePinReset(token, pin);
}

}  // namespace velna::core

// The sign-in flows over the service: each call sends one step and reads
// its answer. Failures the screens show are raised (ApiError, or
// std::invalid_argument with the screen's text for a check that fails
// before any call).
#pragma once

#include <optional>
#include <string>

#include "core/session/sign_in.h"

namespace velna::core {

// A wrong password and an unconfirmed address are steps, not failures.
Task<SignInStep> signInWithPassword(Platform& platform, std::string email, std::string password);
Task<SignInStep> submitSecondFactor(Platform& platform, std::string mfaToken, std::string code);

struct PhoneCodeSent {
  std::string startToken;
  int resendAfter = 30;  // seconds before "Send a new code" is offered
};
Task<PhoneCodeSent> startPhoneSignIn(Platform& platform, std::string phone);
Task<SignInStep> submitPhoneCode(Platform& platform, std::string startToken, std::string code);
Task<SignInStep> submitPin(Platform& platform, std::string pinToken, std::string pin);
// Answers the notice to show.
Task<std::string> recoverPin(Platform& platform, std::string pinToken);

// The name step of a new account: the answer is the signed-in user.
Task<Json> nameNewAccount(Platform& platform, std::string name);

struct NewAccount {
  std::string firstName;
  std::string lastName;
  std::string email;
  std::string password;
};
enum class RegistrationOutcome { CheckEmail, SignedIn };
struct Registration {
  RegistrationOutcome outcome = RegistrationOutcome::CheckEmail;
  Json user;
};
Task<Registration> registerAccount(Platform& platform, NewAccount account);
// `token` is the link's code; nothing raises "This link is missing its code.".
Task<void> verifyEmail(Platform& platform, std::optional<std::string> token);

// Always ends as if the mail went out: the answer does not tell whether the
// address has an account.
Task<void> forgotPassword(Platform& platform, std::string email);
Task<void> resetPassword(Platform& platform, std::string token, std::string password, std::string repeated);
Task<void> resetPin(Platform& platform, std::string token, std::string pin, std::string repeated);

}  // namespace velna::core

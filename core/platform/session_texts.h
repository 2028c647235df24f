// Texts of sign-in and the account session, written once.
#pragma once

#include <string_view>

namespace velna::core::session_texts {

// Each text is an inline constexpr string_view over a literal, so it has static storage and one
// definition across every file that includes this header.
inline constexpr std::string_view kSignInFailed = "That sign-in did not work. Try again, or use another way to sign in.";
inline constexpr std::string_view kUnreachable = "Velna could not reach the server. Check your connection and try again.";
// Names the email and the password together, so the message does not tell which of the two was
// wrong.
inline constexpr std::string_view kWrongPassword = "The email or password is not right.";
inline constexpr std::string_view kSignedOutNotice = "You were signed out. Sign in again to continue.";
inline constexpr std::string_view kExpired = "That sign-in took too long and has expired. Start again.";
inline constexpr std::string_view kBadPhone =
    "Check the number. It does not look like a phone number for the country you picked.";
// The wording reads the same whether or not the account has a recovery email, so showing it says
// nothing about the account.
inline constexpr std::string_view kPinRecoverySent =
    "If this account has a recovery email, we sent it a link to reset your PIN. Without a recovery email the PIN "
    "cannot be reset.";
// The number is part of the text itself, so it must agree with whatever length check leads to this
// message; the same holds for the 3 to 32 in kBadHandle and the 6 in kPinDigits.
inline constexpr std::string_view kShortPassword = "Use at least 8 characters for your password.";
inline constexpr std::string_view kDidNotWork = "That did not work. Try again.";
inline constexpr std::string_view kMissingCode = "This link is missing its code.";
inline constexpr std::string_view kPasswordsDiffer = "The two passwords do not match.";
inline constexpr std::string_view kPinDigits = "Your PIN must be 6 digits.";
inline constexpr std::string_view kSixDigitCode = "Enter the 6-digit code.";
inline constexpr std::string_view kPinsDiffer = "The two PINs do not match.";
inline constexpr std::string_view kCouldNotSignOut = "Could not sign out. Try again.";
inline constexpr std::string_view kBadHandle = "Use 3 to 32 lowercase letters, numbers or underscores for your username.";
inline constexpr std::string_view kEmptyStatus = "Write a status or pick an emoji.";
inline constexpr std::string_view kPhoneMerged = "We found another Velna account with this number and combined it with this one.";
// This title goes with kSettingUpDetail below, as kOpening goes with kOpeningDetail.
inline constexpr std::string_view kSettingUp = "Setting up encryption on this device";
inline constexpr std::string_view kSettingUpDetail =
    "Your keys are made and kept on this device. The first time takes a moment.";
inline constexpr std::string_view kOpening = "Opening Velna";
inline constexpr std::string_view kOpeningDetail = "One moment while we check your session.";
inline constexpr std::string_view kSendNewCode = "Send a new code";
inline constexpr std::string_view kServerChangeFailed = "That server address did not work.";

}  // namespace velna::core::session_texts

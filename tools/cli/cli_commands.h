// What each velna-cli command does, on a core loop of its own.
#pragma once

#include <cstdio>

#include "tools/cli/cli_options.h"

namespace velna::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailed = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitRefused = 3;  // the service refused the message
inline constexpr int kExitWaiting = 4;  // `outbox`: some are still waiting

inline constexpr std::string_view kNotSignedIn = "Not signed in. Run velna-cli sign-in first.";
inline constexpr std::string_view kSessionEnded = "The session has ended. Sign in again.";
// On the error stream once `follow` is watching: what arrives later is shown.
inline constexpr std::string_view kFollowing = "Following. Stop with Ctrl-C.";

// Runs `command` to its end (`follow` until killed or signed out) and
// answers the exit code. Results go to `out`, errors to `err`; neither ever
// carries the token or a key.
int runCommand(const CliCommand& command, std::FILE* out, std::FILE* err);

}  // namespace velna::cli

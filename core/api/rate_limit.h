// What the interface says when the service refuses a text-message invite
// for now (429): which limit was reached and when the next text can go.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include "core/api/answer.h"

namespace velna::core {

// The wording for `error`, with the wait counted from `now` and times in
// the local time zone. Nothing when the error carries no readable
// `retryAt`; the interface then shows the error's detail.
std::optional<std::string> rateLimitText(const ApiError& error, std::chrono::system_clock::time_point now);

}  // namespace velna::core

// Reading the service's answers: the JSON of a success, or the one error
// body of a failure turned into ApiError.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/web/address.h"
#include "core/api/transport.h"

namespace velna::core {

inline constexpr std::string_view kDefaultDetail = "Something went wrong. Try again.";

// A non-success answer. Its message is `detail`, which the interface shows.
class ApiError : public std::runtime_error {
 public:
  ApiError(int httpStatus, std::string text, std::optional<std::string> errorCode, bool mustUpgrade,
           std::optional<std::string> retryInstant);

  int status;
  std::string detail;
  std::optional<std::string> code;     // the body's `error`
  bool upgrade;                        // the body's `upgrade` was exactly true
  std::optional<std::string> retryAt;  // the body's `retry_at`, an ISO 8601 instant
};

// A success answer whose body cannot be read; callers treat it like a
// network failure, hence its base.
class UnreadableResponse : public TransportError {
 public:
  UnreadableResponse();
  static constexpr std::string_view name() { return "UnreadableResponse"; }
};

bool isSuccess(int status);

// The body's JSON (read as the web platform reads text: byte order mark
// dropped, ill-formed UTF-8 replaced), or nothing when it does not parse.
std::optional<Json> parseJson(std::string_view body);

// A success answer: nothing for 204, else its JSON. Raises
// UnreadableResponse when the body broke off or does not parse.
std::optional<Json> readSuccess(const TransportResponse& response);

// The error a failure answer stands for; an unreadable body counts as an
// empty one.
ApiError readFailure(const TransportResponse& response);

}  // namespace velna::core

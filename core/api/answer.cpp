/*
 * Turns transport responses into results. parseJson drops a leading byte order mark, repairs the
 * text with wellFormedUtf8 and parses with exceptions off, so a failed parse yields a discarded
 * value rather than a throw. readSuccess builds on parseJson for success answers, and readFailure
 * reads the error body's detail, error, upgrade and retry_at into an ApiError.
 */
#include "core/api/answer.h"

#include "core/json/json_fields.h"
#include "core/web/text.h"

namespace velna::core {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

// The base is initialized first and copies text before detail takes it by move, so both hold the
// message.
ApiError::ApiError(int httpStatus, std::string text, std::optional<std::string> errorCode, bool mustUpgrade,
                   std::optional<std::string> retryInstant)
    : std::runtime_error(text),
      status(httpStatus),
      detail(std::move(text)),
      code(std::move(errorCode)),
      upgrade(mustUpgrade),
      retryAt(std::move(retryInstant)) {}

UnreadableResponse::UnreadableResponse()
    : TransportError("Network request failed. The answer from the server was cut off.") {}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

std::optional<Json> parseJson(std::string_view body) {
  if (body.starts_with(kByteOrderMark)) body.remove_prefix(kByteOrderMark.size());
  Json value = Json::parse(wellFormedUtf8(body), nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

std::optional<Json> readSuccess(const TransportResponse& response) {
  // Checked before bodyError, so a 204 never raises, whatever its body holds.
  if (response.status == 204) return std::nullopt;
  if (response.bodyError) throw UnreadableResponse();
  auto value = parseJson(response.body);
  if (!value) throw UnreadableResponse();
  return value;
}

ApiError readFailure(const TransportResponse& response) {
  // A broken or unparsable body becomes null JSON, so each field lookup finds nothing and the
  // defaults apply.
  const Json body = response.bodyError ? Json() : parseJson(response.body).value_or(Json());
  auto detail = findText(body, "detail");
  const bool upgrade = flagField(body, "upgrade");
  return ApiError(response.status, detail && !detail->empty() ? *detail : std::string(kDefaultDetail),
                  findText(body, "error"), upgrade, findText(body, "retry_at"));
}

}  // namespace velna::core

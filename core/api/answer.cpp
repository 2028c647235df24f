#include "core/api/answer.h"

#include "core/web/text.h"

namespace velna::core {

namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::optional<std::string> textField(const Json& body, const char* name) {
  if (!body.is_object()) return std::nullopt;
  const auto field = body.find(name);
  if (field == body.end() || !field->is_string()) return std::nullopt;
  return field->get<std::string>();
}

}  // namespace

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
  if (response.status == 204) return std::nullopt;
  if (response.bodyError) throw UnreadableResponse();
  auto value = parseJson(response.body);
  if (!value) throw UnreadableResponse();
  return value;
}

ApiError readFailure(const TransportResponse& response) {
  const Json body = response.bodyError ? Json() : parseJson(response.body).value_or(Json());
  auto detail = textField(body, "detail");
  const bool upgrade = body.is_object() && body.contains("upgrade") && body.at("upgrade").is_boolean() &&
                       body.at("upgrade").get<bool>();
  return ApiError(response.status, detail && !detail->empty() ? *detail : std::string(kDefaultDetail),
                  textField(body, "error"), upgrade, textField(body, "retry_at"));
}

}  // namespace velna::core

/*
 * Turns client calls into transport requests, and transport responses into parsed answers or
 * ApiError. raw builds the outgoing request (address with query, a default Accept header, the
 * caller's headers, the bearer token, the credentials mode) and hands it to the shared transport.
 * request adds a JSON body and status checking on top of raw, and callEndpoint fills a request
 * from a catalogue row. features, transcribe, matchAllContacts and linkPreview shape single
 * operations around these. The token source is read once at the start of each raw call, before
 * anything is sent.
 */
#include "core/api/api_client.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>

#include "core/web/text.h"

namespace velna::core {

namespace {

// Header names compare without ASCII case, so a caller's "accept" counts as the default "Accept"
// and does not add a second header.
bool sameName(std::string_view a, std::string_view b) { return asciiLower(a) == asciiLower(b); }

// Replaces the value of a header already present (in its place), else
// appends it.
void setHeader(Headers& headers, std::string name, std::string value) {
  // Only the first matching header changes, and it keeps its own spelling: a caller's accept
  // text/plain turns {Accept, application/json} into {Accept, text/plain}.
  auto existing = std::find_if(headers.begin(), headers.end(), [&](const auto& h) { return sameName(h.first, name); });
  if (existing != headers.end()) {
    existing->second = std::move(value);
  } else {
    headers.emplace_back(std::move(name), std::move(value));
  }
}

// The recording's type as the service takes it: "audio/" with the subtype
// of an audio or video type, without parameters; audio/ogg for the rest.
std::string audioType(std::string_view type) {
  // Parameters are cut at the first ';', then blanks and case are folded. For example,
  // "video/webm;codecs=vp8,opus" becomes "video/webm" and then "audio/webm", while " Audio/Mp4 "
  // becomes "audio/mp4".
  const std::string lower = asciiLower(trimBlanksAndTabs(type.substr(0, type.find(';'))));
  if (lower.starts_with("audio/")) return lower;
  if (lower.starts_with("video/")) return "audio/" + lower.substr(6);
  return "audio/ogg";
}

// Only a JSON boolean true counts, so the string "true" or the number 1 leave the flag false.
bool exactlyTrue(const Json& object, const char* name) {
  const auto field = object.find(name);
  return field != object.end() && field->is_boolean() && field->get<bool>();
}

}  // namespace

ApiClient::ApiClient(std::string baseUrl, TokenSource token, std::shared_ptr<Transport> transport)
    : baseUrl_(std::move(baseUrl)), token_(std::move(token)), transport_(std::move(transport)) {}

Task<TransportResponse> ApiClient::raw(std::string method, std::string path, RawOptions options) {
  // The token is read before the request is built, so every call sees the token source's current
  // value.
  const std::optional<std::string> token = bearerToken();
  TransportRequest outgoing;
  outgoing.method = std::move(method);
  outgoing.url = withQuery(resolveAddress(baseUrl_, path), options.query);
  // The default Accept goes in first so that caller headers can replace it. The token is applied
  // after the caller headers, so a caller's Authorization header is overwritten whenever a
  // non-empty token exists.
  outgoing.headers = {{"Accept", "application/json"}};
  for (auto& [name, value] : options.headers) setHeader(outgoing.headers, std::move(name), std::move(value));
  if (token && !token->empty()) setHeader(outgoing.headers, "Authorization", "Bearer " + *token);
  outgoing.body = std::move(options.body);
  outgoing.signal = options.signal;
  outgoing.keepalive = options.keepalive;
  // Without a base address the page's own session cookie authenticates;
  // with one only the bearer token does.
  outgoing.credentials = baseUrl_.empty() ? Credentials::SameOrigin : Credentials::Omit;
  co_return co_await transport_->fetch(std::move(outgoing));
}

Task<Answer> ApiClient::request(std::string method, std::string path, Arg body, Query query,
                                RequestOptions options) {
  RawOptions rawOptions{std::move(query), std::move(options.headers), std::nullopt, options.signal, options.keepalive};
  if (body) {
    // The body is dumped compact and without ASCII escaping, and invalid UTF-8 in strings is
    // replaced rather than raising.
    rawOptions.body = body->dump(-1, ' ', false, Json::error_handler_t::replace);
    rawOptions.headers = {{"Content-Type", "application/json"}};
  }
  const TransportResponse response = co_await raw(std::move(method), std::move(path), std::move(rawOptions));
  // A non-success status becomes an ApiError via readFailure. A success goes through readSuccess,
  // which yields nothing for a 204.
  if (!isSuccess(response.status)) throw readFailure(response);
  co_return readSuccess(response);
}

std::string ApiClient::socketUrl(std::string_view path) const { return socketAddress(baseUrl_, path); }

// An empty token source reads as no token.
std::optional<std::string> ApiClient::bearerToken() const { return token_ ? token_() : std::nullopt; }

Task<Answer> ApiClient::callEndpoint(EndpointId id, std::vector<Arg> arguments, RequestOptions options) {
  EndpointRequest target = buildEndpointRequest(endpointRow(id), arguments);
  co_return co_await request(std::move(target.method), std::move(target.path), std::move(target.body),
                             std::move(target.query), std::move(options));
}

Task<Features> ApiClient::features() {
  Features offered;
  try {
    const Answer answer = co_await callEndpoint(EndpointId::features, {}, {});
    if (answer && answer->is_object()) {
      offered.phone = exactlyTrue(*answer, "phone");
      offered.sms_invites = exactlyTrue(*answer, "sms_invites");
      offered.dictation = exactlyTrue(*answer, "dictation");
      offered.native_call_media = exactlyTrue(*answer, "native_call_media");
    }
  } catch (const std::exception&) {
    // No features is the answer to every failure.
  }
  co_return offered;
}

Task<std::string> ApiClient::transcribe(std::string audio, std::string type, TranscribeOptions options) {
  Arg seconds;
  // Seconds are sent only when finite and positive, rounded up: 2.1 becomes 3. Zero, a negative
  // value, NaN or infinity leave the argument out, so the query carries no seconds.
  if (options.seconds && std::isfinite(*options.seconds) && *options.seconds > 0) {
    seconds = Json(std::ceil(*options.seconds));
  }
  EndpointRequest target = buildEndpointRequest(endpointRow(EndpointId::transcribe), std::array{seconds});
  // The audio goes as raw bytes with an audio content type, not as JSON, and never as keepalive.
  RawOptions rawOptions{std::move(target.query), {{"Content-Type", audioType(type)}}, std::move(audio),
                        options.signal, false};
  const TransportResponse response = co_await raw(std::move(target.method), std::move(target.path), std::move(rawOptions));
  if (!isSuccess(response.status)) {
    ApiError error = readFailure(response);
    // A code given by the service is kept. Otherwise a 413 becomes too_large and every other
    // failure becomes unavailable.
    if (!error.code) error.code = response.status == 413 ? "too_large" : "unavailable";
    throw error;
  }
  const Answer answer = readSuccess(response);
  if (answer && answer->is_object()) {
    const auto text = answer->find("text");
    if (text != answer->end() && text->is_string()) co_return text->get<std::string>();
  }
  // A success without a string "text" field reads as an empty transcript, not as an error.
  co_return std::string();
}

Task<Json> ApiClient::matchAllContacts(std::vector<std::string> numbers, RequestOptions options) {
  Json matched = Json::array();
  // Keys are the dumped JSON of the id, so the string "1" and the number 1 differ, and users
  // without an id all share the key "null" and collapse into one entry.
  std::map<std::string, std::size_t> positions;  // the id's JSON text → its place in `matched`
  // Slices go one after another. With a slice size of 1000, 2500 numbers give three calls covering
  // 0–999, 1000–1999 and 2000–2499.
  for (std::size_t start = 0; start < numbers.size(); start += kMatchSliceSize) {
    const auto first = numbers.begin() + static_cast<std::ptrdiff_t>(start);
    const auto last = numbers.begin() + static_cast<std::ptrdiff_t>(std::min(numbers.size(), start + kMatchSliceSize));
    const Answer answer = co_await matchContacts(Json(std::vector<std::string>(first, last)), options);
    // A slice whose answer is nothing or not an array adds no users and does not stop the loop.
    if (!answer || !answer->is_array()) continue;
    for (const Json& user : *answer) {
      if (!user.is_object()) continue;
      const std::string id = user.contains("id") ? user.at("id").dump() : "null";
      // emplace keeps the first place of an id, and a later sighting overwrites the entry there.
      // If a is matched in slice one and again in slice two, it stays first but holds the
      // slice-two value.
      const auto [place, added] = positions.emplace(id, matched.size());
      if (added) {
        matched.push_back(user);
      } else {
        matched[place->second] = user;
      }
    }
  }
  co_return matched;
}

Task<Answer> ApiClient::linkPreview(std::string url, RequestOptions options) {
  std::vector<Arg> arguments;
  arguments.emplace_back(Json(std::move(url)));
  try {
    co_return co_await callEndpoint(EndpointId::linkPreview, std::move(arguments), std::move(options));
  } catch (const ApiError& error) {
    // Only 404 and 422 become nothing. Other ApiErrors are rethrown, and other exception types are
    // not caught here.
    if (error.status != 404 && error.status != 422) throw;
  }
  co_return std::nullopt;
}

}  // namespace velna::core

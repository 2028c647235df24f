// ApiClient: the one gateway of the core to the service's HTTP interface.
// It builds every request (address, query, headers, JSON body), turns every
// non-success answer into ApiError, and offers one operation per row of the
// endpoint catalogue (endpoints.def). It keeps no state besides its base
// address, token source and transport: it never retries, caches or queues.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/web/address.h"
#include "core/api/answer.h"
#include "core/api/endpoint_table.h"
#include "core/api/transport.h"
#include "core/runtime/task.h"

namespace velna::core {

// Read at the start of every request; a non-empty value is the bearer token.
using TokenSource = std::function<std::optional<std::string>()>;

// A parsed answer, or nothing (204).
using Answer = std::optional<Json>;

struct RequestOptions {
  Headers headers{};  // replaced by the JSON content type when there is a body
  CancellationToken signal{};
  bool keepalive = false;
};

struct RawOptions {
  Query query{};
  Headers headers{};
  std::optional<std::string> body{};  // bytes
  CancellationToken signal{};
  bool keepalive = false;
};

// What the service offers this account; every flag false when unknown.
struct Features {
  bool phone = false;
  bool sms_invites = false;
  bool dictation = false;
  bool native_call_media = false;
  bool operator==(const Features&) const = default;
};

struct TranscribeOptions {
  std::optional<double> seconds{};  // the recording's length
  CancellationToken signal{};
};

inline constexpr std::size_t kMatchSliceSize = 1000;

class ApiClient {
 public:
  // `baseUrl`: scheme, host and optional port; empty means the same origin.
  ApiClient(std::string baseUrl, TokenSource token, std::shared_ptr<Transport> transport);

  // The transport's response, unchanged.
  Task<TransportResponse> raw(std::string method, std::string path, RawOptions options = {});
  // `raw` plus JSON: raises ApiError for a non-success status and
  // UnreadableResponse for a success whose body does not parse.
  Task<Answer> request(std::string method, std::string path, Arg body = std::nullopt, Query query = {},
                       RequestOptions options = {});

  std::string socketUrl(std::string_view path) const;
  std::optional<std::string> bearerToken() const;

  // Never raises: any failure reads as no features.
  Task<Features> features();
  // The transcript of a recording of MIME type `type`.
  Task<std::string> transcribe(std::string audio, std::string type, TranscribeOptions options = {});
  // matchContacts over slices of kMatchSliceSize numbers; each user once, at
  // its first position, as last matched.
  Task<Json> matchAllContacts(std::vector<std::string> numbers, RequestOptions options = {});
  // Nothing when the service has no preview for `url` (404, 422).
  Task<Answer> linkPreview(std::string url, RequestOptions options = {});

  // One operation per row of endpoints.def, called with the row's arguments
  // in order (path identifiers as texts, then body and query values; a
  // value left out is std::nullopt) and optionally RequestOptions last.
  // Wrong argument counts do not compile.
#define VELNA_ENDPOINT(name, verb, path, body, query)             \
  template <class... Args>                                        \
  Task<Answer> name(Args&&... args) {                             \
    return call<EndpointId::name>(std::forward<Args>(args)...);   \
  }
#define VELNA_ENDPOINT_BY_HAND(name, verb, path, body, query)
#include "core/api/endpoints.def"
#undef VELNA_ENDPOINT
#undef VELNA_ENDPOINT_BY_HAND

 private:
  template <EndpointId id, class... Args>
  Task<Answer> call(Args&&... args);
  Task<Answer> callEndpoint(EndpointId id, std::vector<Arg> arguments, RequestOptions options);

  std::string baseUrl_;
  TokenSource token_;
  std::shared_ptr<Transport> transport_;
};

namespace api_detail {

template <class T>
inline constexpr bool isRequestOptions = std::is_same_v<std::remove_cvref_t<T>, RequestOptions>;

template <class... Args>
constexpr bool endsWithOptions() {
  if constexpr (sizeof...(Args) == 0) {
    return false;
  } else {
    return isRequestOptions<std::tuple_element_t<sizeof...(Args) - 1, std::tuple<Args...>>>;
  }
}

// Puts the argument at `index` where it belongs: a path identifier, a value,
// or the trailing options.
template <std::size_t index, std::size_t pathArguments, std::size_t values, class A>
void collect(std::vector<Arg>& arguments, RequestOptions& options, A&& argument) {
  if constexpr (index >= values) {
    options = std::forward<A>(argument);
  } else if constexpr (index < pathArguments) {
    static_assert(std::is_convertible_v<A, std::string_view>, "identifiers in a path are texts");
    arguments.emplace_back(Json(std::string(std::string_view(argument))));
  } else {
    static_assert(!isRequestOptions<A>, "RequestOptions go last");
    arguments.emplace_back(std::forward<A>(argument));
  }
}

}  // namespace api_detail

template <EndpointId id, class... Args>
Task<Answer> ApiClient::call(Args&&... args) {
  constexpr EndpointShape shape = shapeOf(endpointRow(id));
  constexpr std::size_t values = sizeof...(Args) - (api_detail::endsWithOptions<Args...>() ? 1 : 0);
  static_assert(values >= shape.required, "too few arguments for this operation (see endpoints.def)");
  static_assert(values <= shape.arguments, "too many arguments for this operation (see endpoints.def)");
  std::vector<Arg> arguments;
  arguments.reserve(values);
  RequestOptions options;
  [&]<std::size_t... index>(std::index_sequence<index...>) {
    (api_detail::collect<index, shape.pathArguments, values>(arguments, options, std::forward<Args>(args)), ...);
  }(std::index_sequence_for<Args...>{});
  return callEndpoint(id, std::move(arguments), std::move(options));
}

}  // namespace velna::core

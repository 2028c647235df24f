/*
 * Turns the page's percent-encoded JSON request description into a FetchDescription, and then into
 * a checked RelayRequest. readFetchDescription vets the raw header, decodes it, parses it while
 * watching for repeated top-level fields, and extracts four required fields. checkRequest then
 * normalises and vets the address, then the method, then each header, copying what passes into the
 * result. Every refusal is a RelayRefusal carrying one relay text, so the first check that fails
 * decides the answer. UrlHandle wraps a libcurl URL handle so that each parse releases it on every
 * exit path.
 */
#include "core/http/relay_request.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <memory>

#include "core/web/text.h"
#include "core/http/relay_texts.h"

namespace velna::core {

namespace {

using Json = nlohmann::json;

// A description far beyond any real request is refused before parsing.
constexpr std::size_t kMaxDescription = 1u << 20;

// The caller owns framing, the connection and the host, and no cookie ever
// leaves through the relay.
constexpr std::array<std::string_view, 7> kForbiddenHeaders = {
    "connection", "content-length", "cookie", "host", "keep-alive", "transfer-encoding", "upgrade"};

// These are the top-level keys whose repetition is refused; other keys may repeat. seen in
// parseDescriptionJson is indexed by position in this array.
constexpr std::array<std::string_view, 4> kFields = {"method", "url", "headers", "channel"};

// Accepts HTTP token characters: digits, ASCII letters and the listed symbols. The empty string is
// not a token, so an empty method or header name is refused, and "GE T" fails on its space.
bool isToken(std::string_view text) {
  constexpr std::string_view kSymbols = "!#$%&'*+-.^_`|~";
  return !text.empty() && std::all_of(text.begin(), text.end(), [&](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           kSymbols.find(c) != std::string_view::npos;
  });
}

// Flags bytes below 0x20 other than tab, and DEL. Header values may still carry bytes at or above
// 0x80, such as UTF-8.
bool isControl(unsigned char byte) { return (byte < 0x20 && byte != '\t') || byte == 0x7F; }

bool isHeaderValue(std::string_view value) {
  return std::none_of(value.begin(), value.end(), [](char c) { return isControl(static_cast<unsigned char>(c)); });
}

// Printable ASCII and tab only: the page always percent-encodes the JSON.
bool isPlainHeaderText(std::string_view value) {
  // Unlike isHeaderValue, this also refuses every byte at or above 0x7F. Raw UTF-8 in the encoded
  // header is therefore unreadable, even though a decoded value may contain it.
  return std::none_of(value.begin(), value.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return byte >= 0x7F || isControl(byte);
  });
}

std::string percentDecode(std::string_view text) {
  int length = 0;
  // The output length gives the decoded byte count, so a decoded NUL stays inside the string
  // rather than ending it. The unique_ptr returns the buffer through curl_free.
  std::unique_ptr<char, decltype(&curl_free)> decoded(
      curl_easy_unescape(nullptr, text.data(), static_cast<int>(text.size()), &length), curl_free);
  if (decoded == nullptr) throw RelayRefusal(kRequestUnreadable);
  return std::string(decoded.get(), static_cast<std::size_t>(length));
}

// Parses the JSON text, refusing a repeated known field at the top level
// (the parser itself would keep the last one silently).
Json parseDescriptionJson(const std::string& text) {
  std::array<int, kFields.size()> seen{};
  bool repeated = false;
  // Depth 1 with a key event means a key of the top-level object, and only kFields keys are
  // counted. For example, "url" twice takes seen[1] to 2 and sets repeated. Returning true keeps
  // every value, so the callback only watches.
  const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      const auto field = std::find(kFields.begin(), kFields.end(), key);
      if (field != kFields.end() && ++seen[static_cast<std::size_t>(field - kFields.begin())] > 1) repeated = true;
    }
    return true;
  };
  // Passing false turns off exceptions, so malformed text yields a discarded value, which is then
  // refused.
  Json parsed = Json::parse(text, watch, false);
  if (parsed.is_discarded() || repeated) throw RelayRefusal(kRequestUnreadable);
  return parsed;
}

// A missing field is refused rather than defaulted, so all four fields must be present.
const Json& field(const Json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end()) throw RelayRefusal(kRequestUnreadable);
  return *found;
}

std::string stringField(const Json& object, std::string_view name) {
  const Json& value = field(object, name);
  if (!value.is_string()) throw RelayRefusal(kRequestUnreadable);
  return value.get<std::string>();
}

// Each entry must be an array of exactly two strings, so [["a","b","c"]] is refused. Order and
// duplicates are kept as given.
HeaderPairs headerPairs(const Json& value) {
  if (!value.is_array()) throw RelayRefusal(kRequestUnreadable);
  HeaderPairs pairs;
  for (const Json& pair : value) {
    if (!pair.is_array() || pair.size() != 2 || !pair[0].is_string() || !pair[1].is_string()) {
      throw RelayRefusal(kRequestUnreadable);
    }
    pairs.emplace_back(pair[0].get<std::string>(), pair[1].get<std::string>());
  }
  return pairs;
}

std::uint32_t channelId(const Json& value) {
  // is_number_unsigned rules out -1 and 1.5. The bound lets 4294967295 through and refuses
  // 4294967296.
  if (!value.is_number_unsigned() || value.get<std::uint64_t>() > UINT32_MAX) throw RelayRefusal(kRequestUnreadable);
  return static_cast<std::uint32_t>(value.get<std::uint64_t>());
}

// curl_url can leave handle null, so callers check it before use. get answers nothing when the
// part is absent; otherwise it copies curl's string and frees it.
struct UrlHandle {
  CURLU* handle = curl_url();
  ~UrlHandle() { curl_url_cleanup(handle); }
  std::optional<std::string> get(CURLUPart part) const {
    char* text = nullptr;
    if (curl_url_get(handle, part, &text, 0) != CURLUE_OK) return std::nullopt;
    std::string copy(text);
    curl_free(text);
    return copy;
  }
};

}  // namespace

FetchDescription readFetchDescription(std::optional<std::string_view> header) {
  // These checks run on the raw header, before any decoding: a missing header, more than 1048576
  // bytes, or any non-plain byte is unreadable.
  if (!header || header->size() > kMaxDescription || !isPlainHeaderText(*header)) {
    throw RelayRefusal(kRequestUnreadable);
  }
  const Json description = parseDescriptionJson(percentDecode(*header));
  // Valid JSON that is an array or a scalar is refused here, before any field is looked up.
  if (!description.is_object()) throw RelayRefusal(kRequestUnreadable);
  FetchDescription read;
  read.method = stringField(description, "method");
  read.url = stringField(description, "url");
  read.headers = headerPairs(field(description, "headers"));
  read.channel = channelId(field(description, "channel"));
  return read;
}

std::optional<std::string> normaliseAddress(std::string_view url) {
  // curl's parser stops at a NUL; such an address is not one.
  if (url.find('\0') != std::string_view::npos) return std::nullopt;
  UrlHandle parsed;
  if (parsed.handle == nullptr) return std::nullopt;
  const std::string text(url);
  // CURLU_NON_SUPPORT_SCHEME lets curl parse schemes it cannot fetch, such as ws or file. Those
  // addresses then reach addressAllowed and get kAddressRefused rather than kAddressInvalid.
  if (curl_url_set(parsed.handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  return parsed.get(CURLUPART_URL);
}

bool addressAllowed(std::string_view normalisedUrl) {
  UrlHandle parsed;
  const std::string text(normalisedUrl);
  // Only the string is passed in, so the address is parsed again to reach its parts.
  if (parsed.handle == nullptr ||
      curl_url_set(parsed.handle, CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return false;
  }
  const auto scheme = parsed.get(CURLUPART_SCHEME);
  const auto host = parsed.get(CURLUPART_HOST);
  if (!scheme || !host || host->empty()) return false;
  if (*scheme == "https") return true;
  const std::string lowerHost = asciiLower(*host);
  // The host comparison ignores case, so LOCALHOST passes. Any other host over http, such as a
  // private or IPv6 address, is refused, as is every other scheme.
  return *scheme == "http" && (lowerHost == "localhost" || lowerHost == "127.0.0.1");
}

RelayRequest checkRequest(std::string_view method, std::string_view url, const HeaderPairs& headers,
                          std::string body) {
  RelayRequest request;
  // Address checks come before the method check, so "GE T" with an ftp address answers
  // kAddressRefused.
  auto normalised = normaliseAddress(url);
  if (!normalised) throw RelayRefusal(kAddressInvalid);
  if (!addressAllowed(*normalised)) throw RelayRefusal(kAddressRefused);
  request.url = std::move(*normalised);
  if (!isToken(method)) throw RelayRefusal(kMethodInvalid);
  request.method = std::string(method);
  for (const auto& [name, value] : headers) {
    if (!isToken(name)) throw RelayRefusal(kHeaderNameInvalid);
    std::string lower = asciiLower(name);
    // Forbidden names are dropped silently, before their value is checked, so a Cookie value
    // holding a newline causes no refusal. Kept names are stored in lower case, with duplicates in
    // order.
    if (std::find(kForbiddenHeaders.begin(), kForbiddenHeaders.end(), lower) != kForbiddenHeaders.end()) continue;
    if (!isHeaderValue(value)) throw RelayRefusal(kHeaderValueInvalid);
    request.headers.emplace_back(std::move(lower), value);
  }
  if (!body.empty()) {
    request.body = std::move(body);
  } else if (request.method == "POST" || request.method == "PUT" || request.method == "PATCH") {
    request.body.emplace();
  }
  return request;
}

}  // namespace velna::core

#include "host/io/media_streams.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "core/primitives/aes_gcm.h"
#include "core/primitives/base64.h"
#include "core/primitives/crypto_error.h"
#include "host/io/random_id.h"
#include "host/bridge/arguments.h"
#include "host/bridge/dispatcher.h"

namespace velna::host {

namespace {

// The fields of `args`, checked by the bridge's own argument rules.
constexpr ArgSpec kOpenFields[] = {{"url", ArgType::String},    {"fileKey", ArgType::String},
                                   {"iv", ArgType::String},     {"size", ArgType::Number},
                                   {"chunkSize", ArgType::Number}, {"mime", ArgType::String}};
constexpr CommandSpec kOpenFieldsSpec{"media_stream_open", Payload::Json, kOpenFields, {}, RunsOn::IoRuntime};

[[noreturn]] void notPlayable() { throw MediaStreamError(std::string(kMediaNotPlayableText)); }

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// Absolute, http or https, with a host: what the media client may fetch.
bool isStorageAddress(const std::string& address) {
  std::unique_ptr<CURLU, CurlUrlFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  const bool ok = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                  curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                  (std::string_view(scheme) == "https" || std::string_view(scheme) == "http") && *host != '\0';
  curl_free(scheme);
  curl_free(host);
  return ok;
}

// A JSON number that is a whole number of bytes.
std::optional<std::uint64_t> wholeNumber(const nlohmann::json& value) {
  if (value.is_number_unsigned()) return value.get<std::uint64_t>();
  if (value.is_number_float()) {
    const double number = value.get<double>();
    if (number >= 0 && number <= 9007199254740992.0 && number == static_cast<double>(static_cast<std::uint64_t>(number))) {
      return static_cast<std::uint64_t>(number);
    }
  }
  return std::nullopt;
}

std::unique_lock<std::mutex> lockTable(MediaStreams& streams) {
  try {
    return std::unique_lock(streams.mutex);
  } catch (const std::system_error&) {
    throw MediaStreamError(std::string(kMediaBusyText));
  }
}

}  // namespace

std::string openMediaStream(MediaStreams& streams, const nlohmann::json& args) {
  const auto fields = decodeArguments(kOpenFieldsSpec, args.dump(), false);

  MediaStream entry;
  entry.url = fields["url"].get<std::string>();
  if (!isStorageAddress(entry.url)) notPlayable();
  auto key = core::base64Decode(fields["fileKey"].get<std::string>(), core::Base64Form::Lenient);
  if (!key || key->size() != core::kAesGcmKeySize) notPlayable();
  entry.key = std::move(*key);
  const auto iv = core::base64Decode(fields["iv"].get<std::string>(), core::Base64Form::Lenient);
  if (!iv || iv->size() != entry.iv.size()) notPlayable();
  std::copy_n(iv->data(), entry.iv.size(), entry.iv.begin());
  const auto size = wholeNumber(fields["size"]);
  const auto chunkSize = wholeNumber(fields["chunkSize"]);
  if (!size || !chunkSize || *chunkSize < core::kMinChunkSize || *chunkSize > core::kMaxChunkSize ||
      *size > kMaxMediaSize) {
    notPlayable();
  }
  entry.layout = {*size, *chunkSize};
  entry.mime = fields["mime"].get<std::string>();
  if (!entry.mime.starts_with("video/") && !entry.mime.starts_with("audio/")) entry.mime = "application/octet-stream";

  auto id = randomHexId();
  if (!id) throw MediaStreamError(std::string(kMediaOpenFailedText));
  entry.id = std::move(*id);
  const auto lock = lockTable(streams);
  if (streams.entries.size() >= kMaxMediaStreams) {
    streams.entries.erase(streams.entries.begin(), streams.entries.end() - (kMaxMediaStreams - 1));
  }
  streams.entries.push_back(std::move(entry));
  return streams.entries.back().id;
}

bool updateMediaStream(MediaStreams& streams, std::string_view id, const std::string& url) {
  try {
    const auto lock = lockTable(streams);
    const auto it = std::find_if(streams.entries.begin(), streams.entries.end(),
                                 [id](const MediaStream& entry) { return entry.id == id; });
    if (it == streams.entries.end()) return false;
    it->url = url;
    return true;
  } catch (const MediaStreamError&) {
    return false;
  }
}

void closeMediaStream(MediaStreams& streams, std::string_view id) {
  try {
    const auto lock = lockTable(streams);
    std::erase_if(streams.entries, [id](const MediaStream& entry) { return entry.id == id; });
  } catch (const MediaStreamError&) {
    // Nothing to remove from a table that cannot be used.
  }
}

std::optional<MediaStream> findMediaStream(MediaStreams& streams, std::string_view id) {
  try {
    const auto lock = lockTable(streams);
    for (const auto& entry : streams.entries) {
      if (entry.id == id) return entry.copy();
    }
  } catch (const MediaStreamError&) {
    // An unusable table knows no stream.
  }
  return std::nullopt;
}

void installMediaStreamCommands(Dispatcher& dispatcher, MediaStreams& streams) {
  dispatcher.handleNow("media_stream_open",
                       [&streams](const Call& call) -> Answer { return openMediaStream(streams, call.args["args"]); });
  dispatcher.handleNow("media_stream_update", [&streams](const Call& call) -> Answer {
    return updateMediaStream(streams, call.args["id"].get<std::string>(), call.args["url"].get<std::string>());
  });
  dispatcher.handleNow("media_stream_close", [&streams](const Call& call) -> Answer {
    closeMediaStream(streams, call.args["id"].get<std::string>());
    return nullptr;
  });
}

}  // namespace velna::host

/*
 * Keeps the table of registered media streams under one mutex: openMediaStream checks a sealed
 * stream's description and enters it under a fresh random id, updateMediaStream swaps its address,
 * closeMediaStream removes it, and findMediaStream hands out a copy. Every check of the given
 * values runs before the lock is taken, so a refused description never touches the table.
 */
#include "host/io/media_streams.h"

#include <curl/curl.h>

#include <algorithm>
#include <memory>
#include <system_error>

#include "core/primitives/aes_gcm.h"
#include "host/io/media_types.h"
#include "host/io/random_id.h"

namespace velna::host {

namespace {

[[noreturn]] void notPlayable() { throw MediaStreamError(std::string(kMediaNotPlayableText)); }

struct CurlUrlFree {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

}  // namespace

// std::mutex::lock reports failure as std::system_error; it is turned into the busy error so
// callers catch one type.
std::unique_lock<std::mutex> lockMediaTables(MediaStreams& streams) {
  try {
    return std::unique_lock(streams.mutex);
  } catch (const std::system_error&) {
    throw MediaStreamError(std::string(kMediaBusyText));
  }
}

bool isStorageAddress(const std::string& address) {
  std::unique_ptr<CURLU, CurlUrlFree> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return false;
  char* scheme = nullptr;
  char* host = nullptr;
  // The && order keeps a failed scheme read from ever reaching string_view with a null pointer;
  // the host must also be non-empty.
  const bool ok = curl_url_get(url.get(), CURLUPART_SCHEME, &scheme, 0) == CURLUE_OK &&
                  curl_url_get(url.get(), CURLUPART_HOST, &host, 0) == CURLUE_OK &&
                  (std::string_view(scheme) == "https" || std::string_view(scheme) == "http") && *host != '\0';
  curl_free(scheme);
  curl_free(host);
  return ok;
}

std::string openMediaStream(MediaStreams& streams, const core::SealedStream& stream) {
  MediaStream entry;
  if (!isStorageAddress(stream.url)) notPlayable();
  entry.url = stream.url;
  if (stream.fileKey.size() != core::kAesGcmKeySize || stream.iv.size() != entry.iv.size()) notPlayable();
  entry.key = core::SecretBytes::copyOf(stream.fileKey.view());
  std::copy_n(stream.iv.begin(), entry.iv.size(), entry.iv.begin());
  if (stream.chunkSize < core::kMinChunkSize || stream.chunkSize > core::kMaxChunkSize || stream.size > kMaxMediaSize) {
    notPlayable();
  }
  entry.layout = {stream.size, stream.chunkSize};
  entry.mime = streamContentType(stream.mime);

  auto id = randomHexId();
  if (!id) throw MediaStreamError(std::string(kMediaOpenFailedText));
  entry.id = std::move(*id);
  const auto lock = lockMediaTables(streams);
  // Keeps the newest kMaxMediaStreams - 1 entries before adding one: at 64 entries the oldest is
  // erased, leaving 63, and the push makes 64 again.
  if (streams.entries.size() >= kMaxMediaStreams) {
    streams.entries.erase(streams.entries.begin(), streams.entries.end() - (kMaxMediaStreams - 1));
  }
  streams.entries.push_back(std::move(entry));
  return streams.entries.back().id;
}

bool updateMediaStream(MediaStreams& streams, std::string_view id, const std::string& url) {
  // This check sits outside the try, so a bad address raises to the caller while a lock failure
  // only answers false.
  if (!isStorageAddress(url)) notPlayable();
  try {
    const auto lock = lockMediaTables(streams);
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
    const auto lock = lockMediaTables(streams);
    // Closing an id that is absent or already closed removes nothing.
    std::erase_if(streams.entries, [id](const MediaStream& entry) { return entry.id == id; });
  } catch (const MediaStreamError&) {
    // Nothing to remove from a table that cannot be used.
  }
}

std::optional<MediaStream> findMediaStream(MediaStreams& streams, std::string_view id) {
  try {
    const auto lock = lockMediaTables(streams);
    for (const auto& entry : streams.entries) {
      // A copy, so the caller fetches after the lock is released.
      if (entry.id == id) return entry.copy();
    }
  } catch (const MediaStreamError&) {
    // An unusable table knows no stream.
  }
  return std::nullopt;
}

}  // namespace velna::host

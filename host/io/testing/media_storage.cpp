/*
 * Test helpers for media streams. Storage keeps sealed objects in a map keyed by request path and
 * serves them through a test server whose handler is answer. put seals plaintext under the fixed
 * key and IV, and playableStream describes a stream under that same key and IV, so a stream that
 * openStream opens can open what put stored. answer serves one inclusive byte range when asked for
 * one. Its two switches make it send the whole object instead, or a range one byte short.
 */
#include "host/io/testing/media_storage.h"

#include <cstdio>

#include "host/io/media_streams.h"

namespace velna::host::testing {

namespace {

using core::testing::ReceivedRequest;
using core::testing::ServerAnswer;
using core::testing::httpAnswer;

const core::ChunkIv kIv{9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xff, 0xfe};

core::SecretBytes fileKey() {
  core::SecretBytes key(32);
  // Each call builds the same key, so put and playableStream always agree on it.
  for (std::size_t i = 0; i < key.size(); ++i) key.data()[i] = static_cast<std::uint8_t>(200 - i);
  return key;
}

}  // namespace

std::string plaintext(std::size_t size) {
  std::string text(size, '\0');
  // A deterministic pattern, so a test can rebuild the expected bytes from the size alone.
  for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>((i * 7919) >> 3);
  return text;
}

// The handler captures this, so each request is answered from this object's map and switches.
Storage::Storage() : server_([this](const ReceivedRequest& request) { return answer(request); }) {}

std::string Storage::put(const std::string& path, const std::string& plain, std::uint64_t chunkSize) {
  const auto key = fileKey();
  const core::Bytes sealed = core::sealChunked(key, kIv, core::asBytes(plain), chunkSize);
  objects_[path] = std::string(sealed.begin(), sealed.end());
  return server_.origin() + path;
}

ServerAnswer Storage::answer(const ReceivedRequest& request) {
  // For example, "/status/503" answers status 503; substr(8) drops the eight characters of
  // "/status/".
  if (request.target.starts_with("/status/")) return httpAnswer(std::stoi(request.target.substr(8)), "refused");
  const auto it = objects_.find(request.target);
  if (it == objects_.end()) return httpAnswer(404, "");
  const std::string& object = it->second;
  const auto range = request.header("range").value_or("");
  std::uint64_t first = 0, last = 0;
  // With no range header, or one not of the form bytes=A-B, the whole object comes back with
  // status 200.
  if (ignoreRange || std::sscanf(range.c_str(), "bytes=%lu-%lu", &first, &last) != 2) {
    return httpAnswer(200, object, {});
  }
  // The range is inclusive: bytes=0-9 gives ten bytes.
  std::string body = object.substr(first, last - first + 1);
  if (cutShort) body.pop_back();
  // Content-Range repeats the requested A-B and adds the object's full size, e.g. "bytes 0-9/50".
  return httpAnswer(206, body, {{"Content-Range", "bytes " + range.substr(6) + "/" + std::to_string(object.size())}});
}

std::string header(const MediaAnswer& answer, const std::string& name) {
  for (const auto& [key, value] : answer.headers) {
    if (key == name) return value;
  }
  return "(absent)";
}

core::SealedStream playableStream(const std::string& url, std::uint64_t size, std::uint64_t chunkSize) {
  return {.url = url,
          .fileKey = fileKey(),
          .iv = core::Bytes(kIv.begin(), kIv.end()),
          .chunkSize = static_cast<std::uint32_t>(chunkSize),
          .size = size,
          .mime = "video/webm"};
}

std::string openStream(MediaStreams& streams, const std::string& url, std::uint64_t size, std::uint64_t chunkSize) {
  return openMediaStream(streams, playableStream(url, size, chunkSize));
}

}  // namespace velna::host::testing

// Object storage for media stream tests: sealed files by path, answering
// "bytes=A-B" as storage does, the streams opened on them, and reading the
// media answers.
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "core/api/testing/test_server.h"
#include "core/media/chunked_format.h"
#include "core/media_store/media_outlet.h"
#include "host/app/host_states.h"
#include "host/io/media_serving.h"

namespace velna::host::testing {

// `size` bytes of a fixed pattern.
std::string plaintext(std::size_t size);

// Paths starting with "/status/" answer that status instead.
class Storage {
 public:
  Storage();

  // Seals `plain` under the tests' key and IV; answers its address.
  std::string put(const std::string& path, const std::string& plain, std::uint64_t chunkSize);
  std::string& object(const std::string& path) { return objects_[path]; }
  std::string address(const std::string& path) const { return server_.origin() + path; }
  std::vector<core::testing::ReceivedRequest> requests() const { return server_.requests(); }
  std::atomic<bool> ignoreRange = false;  // answer 200 with the whole object
  std::atomic<bool> cutShort = false;     // leave out the last byte

 private:
  core::testing::ServerAnswer answer(const core::testing::ReceivedRequest& request);

  std::map<std::string, std::string> objects_;
  core::testing::TestServer server_;
};

// The value of the answer's header `name`, or "(absent)".
std::string header(const MediaAnswer& answer, const std::string& name);

// A description the stream checks accept, under the tests' key and IV (the
// ones Storage::put seals with), of type "video/webm".
core::SealedStream playableStream(const std::string& url = "https://storage.example/objects/1?sig=abc",
                                  std::uint64_t size = 50, std::uint64_t chunkSize = 1024);

// Opens a stream of a file Storage::put sealed; answers its id.
std::string openStream(MediaStreams& streams, const std::string& url, std::uint64_t size, std::uint64_t chunkSize);

}  // namespace velna::host::testing

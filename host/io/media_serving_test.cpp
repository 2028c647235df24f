/*
 * Drives answerMediaRequest against a local test storage: each test seals plain bytes there with
 * put, registers them with openStream, requests them through get and checks status, body, headers
 * and the Range that reached storage. Storage records every request, so fetches tells whether an
 * answer needed storage at all. As the expected ranges show, sealed chunks for a 1024-byte chunk
 * size lie 1040 bytes apart.
 */
#include "host/io/media_serving.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>

#include "core/media/chunked_format.h"
#include "core/primitives/base64.h"
#include "host/io/media_streams.h"
#include "host/io/testing/media_storage.h"

namespace velna::host {
namespace {

using core::testing::ReceivedRequest;
using core::testing::TestServer;
using core::testing::httpAnswer;
using testing::Storage;
using testing::header;
using testing::openStream;
using testing::plaintext;

class MediaServing : public ::testing::Test {
 protected:
  MediaAnswer get(const std::string& id, std::optional<std::string> range = std::nullopt) {
    // The view points into range, which outlives the call; an absent header stays absent instead
    // of becoming an empty one.
    const auto view = range ? std::optional<std::string_view>(*range) : std::nullopt;
    return answerMediaRequest(streams, mediaHttpClient(), "/" + id, view);
  }
  std::size_t fetches() const { return storage.requests().size(); }

  Storage storage;
  MediaStreams streams;
};

TEST_F(MediaServing, EveryRangeIsTheExactPlainBytesFromOnlyTheCoveringChunks) {
  const std::string small = plaintext(5000);
  const std::string tiny = plaintext(50);
  const std::string large = plaintext(20971520);
  const std::map<std::string, const std::string*> files{{"small", &small}, {"tiny", &tiny}, {"large", &large}};
  std::map<std::string, std::string> ids{
      {"small", openStream(streams, storage.put("/small", small, 1024), small.size(), 1024)},
      {"tiny", openStream(streams, storage.put("/tiny", tiny, 1024), tiny.size(), 1024)},
      {"large", openStream(streams, storage.put("/large", large, 1048576), large.size(), 1048576)},
  };
  // Each case gives the plain bytes expected and the exact storage Range. Example: large with
  // bytes=10000000- starts in chunk 9, whose sealed bytes begin at 9437328; the 8 MiB cap ends the
  // answer at 18388607, in chunk 17, so storage is asked up to 18874655. A multi-range header is
  // answered like no header at all.
  struct Case {
    const char* file;
    std::optional<std::string> range;
    int status;
    std::uint64_t start, end;
    const char* fetched;  // the storage request's Range, or null for none
  } cases[] = {
      {"small", std::nullopt, 200, 0, 4999, "bytes=0-5079"},
      {"small", "bytes=0-0", 206, 0, 0, "bytes=0-1039"},
      {"small", "bytes=1024-2047", 206, 1024, 2047, "bytes=1040-2079"},
      {"small", "bytes=1000-1100", 206, 1000, 1100, "bytes=0-2079"},
      {"small", "bytes=4096-", 206, 4096, 4999, "bytes=4160-5079"},
      {"small", "bytes=-100", 206, 4900, 4999, "bytes=4160-5079"},
      {"small", "bytes=2047-2048", 206, 2047, 2048, "bytes=1040-3119"},
      {"small", "bytes=4000-9999", 206, 4000, 4999, "bytes=3120-5079"},
      {"small", "bytes=0-1,5-6", 200, 0, 4999, "bytes=0-5079"},
      {"tiny", "bytes=-100", 206, 0, 49, "bytes=0-65"},
      {"tiny", "bytes=10-1000", 206, 10, 49, "bytes=0-65"},
      {"large", "bytes=0-", 206, 0, 8388607, "bytes=0-8388735"},
      {"large", std::nullopt, 206, 0, 8388607, "bytes=0-8388735"},
      {"large", "bytes=10000000-", 206, 10000000, 18388607, "bytes=9437328-18874655"},
      {"large", "bytes=-1", 206, 20971519, 20971519, "bytes=19923248-20971839"},
  };
  // Each case costs exactly one fetch; a range clamped to the whole file, as tiny with bytes=-100,
  // is still a 206 because a Range header was given.
  for (const auto& c : cases) {
    const std::string label = std::string(c.file) + " " + c.range.value_or("(no range)");
    const std::size_t before = fetches();
    const MediaAnswer answer = get(ids[c.file], c.range);
    ASSERT_EQ(answer.status, c.status) << label;
    EXPECT_TRUE(answer.body == files.at(c.file)->substr(c.start, c.end - c.start + 1)) << label;
    EXPECT_EQ(answer.contentType, "video/webm") << label;
    EXPECT_EQ(header(answer, "Content-Length"), std::to_string(c.end - c.start + 1)) << label;
    EXPECT_EQ(header(answer, "Accept-Ranges"), "bytes") << label;
    EXPECT_EQ(header(answer, "Cache-Control"), "no-store") << label;
    const std::string contentRange = "bytes " + std::to_string(c.start) + "-" + std::to_string(c.end) + "/" +
                                     std::to_string(files.at(c.file)->size());
    EXPECT_EQ(header(answer, "Content-Range"), c.status == 206 ? contentRange : "(absent)") << label;
    const auto requests = storage.requests();
    ASSERT_EQ(requests.size(), before + 1) << label;
    EXPECT_EQ(requests.back().method, "GET") << label;
    EXPECT_EQ(requests.back().header("range").value_or("(none)"), c.fetched) << label;
    // The storage request must not carry a user agent that names the program.
    EXPECT_FALSE(requests.back().header("user-agent").value_or("").starts_with("Velna")) << label;
  }
}

// Ranges outside a 50-byte file answer 416 with the size in Content-Range, and an empty file
// answers 200 with no body whatever is asked, since the size check comes before the Range is read;
// neither path reaches storage.
TEST_F(MediaServing, UnsatisfiableRangesAndEmptyFilesFetchNothing) {
  const std::string tiny = plaintext(50);
  const std::string id = openStream(streams, storage.put("/tiny", tiny, 1024), tiny.size(), 1024);
  for (const char* range : {"bytes=60-70", "bytes=-0", "bytes=50-", "bytes=9-8"}) {
    const MediaAnswer answer = get(id, range);
    EXPECT_EQ(answer.status, 416) << range;
    EXPECT_EQ(header(answer, "Content-Range"), "bytes */50") << range;
    EXPECT_TRUE(answer.body.empty()) << range;
  }
  const std::string empty = openStream(streams, storage.put("/empty", "", 1024), 0, 1024);
  for (const std::optional<std::string>& range : {std::optional<std::string>(), std::optional<std::string>("bytes=0-")}) {
    const MediaAnswer answer = get(empty, range);
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body.empty());
    EXPECT_EQ(header(answer, "Content-Length"), "0");
    EXPECT_EQ(header(answer, "Accept-Ranges"), "bytes");
  }
  EXPECT_EQ(fetches(), 0u);
}

TEST_F(MediaServing, AChangedChunkFailsOnlyTheRangesThatTouchIt) {
  const std::string plain = plaintext(5000);
  const std::string id = openStream(streams, storage.put("/file", plain, 1024), plain.size(), 1024);
  storage.object("/file")[2 * 1040 + 100] ^= 0x01;  // inside chunk 2 (plain bytes 2048-3071)
  // Each of these ranges needs chunk 2 (bytes=-3000 is plain 2000-4999), so its chunk fails to
  // open and the answer is 422 with no body.
  for (const char* range : {"bytes=2048-2048", "bytes=0-", "bytes=3000-3100", "bytes=-3000"}) {
    const MediaAnswer answer = get(id, range);
    EXPECT_EQ(answer.status, 422) << range;
    EXPECT_TRUE(answer.body.empty()) << range;
  }
  // Ranges that end before chunk 2 or start after it never fetch it and open normally.
  const MediaAnswer before = get(id, "bytes=0-2047");
  EXPECT_EQ(before.status, 206);
  EXPECT_TRUE(before.body == plain.substr(0, 2048));
  const MediaAnswer after = get(id, "bytes=3072-");
  EXPECT_EQ(after.status, 206);
  EXPECT_TRUE(after.body == plain.substr(3072));
}

// Storage's 403 and 404 pass through unchanged; any other status, including 500, 416 and a
// redirect, becomes 502, as do a short body and no connection.
TEST_F(MediaServing, StorageFailuresBecomeStatuses) {
  const std::string plain = plaintext(5000);
  const std::string id = openStream(streams, storage.put("/file", plain, 1024), plain.size(), 1024);
  struct Case {
    const char* path;
    int status;
  } cases[] = {{"/status/403", 403}, {"/status/404", 404}, {"/missing", 404}, {"/status/500", 502},
               {"/status/416", 502}, {"/status/302", 502}};
  for (const auto& c : cases) {
    ASSERT_TRUE(updateMediaStream(streams, id, storage.address(c.path)));
    const MediaAnswer answer = get(id, "bytes=0-10");
    EXPECT_EQ(answer.status, c.status) << c.path;
    EXPECT_TRUE(answer.body.empty()) << c.path;
  }

  ASSERT_TRUE(updateMediaStream(streams, id, storage.address("/file")));
  // A body cut short leaves fewer sealed bytes than were asked for, which is answered 502.
  storage.cutShort = true;
  EXPECT_EQ(get(id, "bytes=0-10").status, 502);
  storage.cutShort = false;

  // A store that ignores Range: its whole object is usable only when the
  // whole object was asked for; anything longer is never read in full.
  storage.ignoreRange = true;
  // bytes=0-10 expects only the first sealed chunk, 1040 bytes, so a whole 5080-byte object
  // overruns it; bytes=3000- does not start at 0, so a 200 is refused outright. With no Range
  // header all 5000 plain bytes fit under the cap, storage is asked for the whole object anyway,
  // and a 200 of exactly that length opens.
  EXPECT_EQ(get(id, "bytes=0-10").status, 502);
  EXPECT_EQ(get(id, "bytes=3000-").status, 502);
  const MediaAnswer whole = get(id);
  EXPECT_EQ(whole.status, 200);
  EXPECT_TRUE(whole.body == plain);
  storage.ignoreRange = false;

  // Nobody listening.
  std::string closedPort;
  {
    // The server is destroyed at the end of this block, leaving its address with nobody listening.
    TestServer gone([](const ReceivedRequest&) { return httpAnswer(200, ""); });
    closedPort = gone.origin() + "/file";
  }
  ASSERT_TRUE(updateMediaStream(streams, id, closedPort));
  EXPECT_EQ(get(id, "bytes=0-10").status, 502);
}

TEST_F(MediaServing, AFreshAddressIsUsedFromTheNextRequest) {
  const std::string plain = plaintext(3000);
  const std::string id = openStream(streams, storage.address("/status/403"), plain.size(), 1024);
  EXPECT_EQ(get(id, "bytes=0-").status, 403);  // the address has expired
  // Only the address changes, so the same id now fetches from /renewed.
  ASSERT_TRUE(updateMediaStream(streams, id, storage.put("/renewed", plain, 1024)));
  const MediaAnswer answer = get(id, "bytes=0-");
  EXPECT_EQ(answer.status, 206);
  EXPECT_TRUE(answer.body == plain);
  EXPECT_EQ(storage.requests().back().target, "/renewed");
}

// Only exactly 32 lower-case hexadecimal characters pass the id check, so short, long, upper-case
// or suffixed ids are refused before any lookup; 32 zeros is well formed but not in the table.
// Every leading slash is stripped, so ///id still resolves.
TEST_F(MediaServing, UnknownClosedAndMalformedIdsAre404) {
  const std::string plain = plaintext(100);
  const std::string id = openStream(streams, storage.put("/file", plain, 1024), plain.size(), 1024);
  EXPECT_EQ(get(id).status, 200);
  std::string upper = id;
  for (auto& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string malformed[] = {id.substr(1), id + "0", upper, std::string(32, '0'), "", id + "/x"};
  for (const auto& path : malformed) EXPECT_EQ(get(path).status, 404) << path;
  EXPECT_EQ(answerMediaRequest(streams, mediaHttpClient(), "///" + id, std::nullopt).status, 200);

  closeMediaStream(streams, id);
  const MediaAnswer closed = get(id);
  EXPECT_EQ(closed.status, 404);
  EXPECT_TRUE(closed.body.empty());
  // Only the two 200 answers reached storage; every 404 was decided without a fetch.
  EXPECT_EQ(fetches(), 2u);
}

TEST_F(MediaServing, AnEvictedStreamIs404) {
  const std::string plain = plaintext(100);
  const std::string url = storage.put("/file", plain, 1024);
  const std::string first = openStream(streams, url, plain.size(), 1024);
  // Opening kMaxMediaStreams more streams evicts the first, and the front of the table is then the
  // oldest that remains.
  for (std::size_t i = 0; i < kMaxMediaStreams; ++i) openStream(streams, url, plain.size(), 1024);
  EXPECT_EQ(get(first).status, 404);
  EXPECT_EQ(get(streams.entries.front().id).status, 200);
}

}  // namespace
}  // namespace velna::host

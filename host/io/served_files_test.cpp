/*
 * Tests files served from memory through answerMediaRequest. The ServedMediaFiles fixture serves
 * byte strings and requests them by id, with an optional Range. The tests check full and ranged
 * answers and their headers, 416 answers, empty files and narrowed content types. They also check
 * eviction by count and by byte budget, and that a closed file stays readable to a holder of its
 * shared_ptr.
 */
#include "host/io/served_files.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <optional>

#include "host/io/media_serving.h"
#include "host/io/media_streams.h"
#include "host/io/testing/media_storage.h"

namespace velna::host {
namespace {

using testing::header;
using testing::plaintext;

class ServedMediaFiles : public ::testing::Test {
 protected:
  std::string serve(const std::string& plain, std::string_view mime = "image/png") {
    // serveMediaFile takes the bytes by value, so each call copies the test string into a fresh
    // Bytes that the function consumes.
    return serveMediaFile(streams, core::Bytes(plain.begin(), plain.end()), mime);
  }
  MediaAnswer get(const std::string& id, std::optional<std::string> range = std::nullopt) {
    const auto view = range ? std::optional<std::string_view>(*range) : std::nullopt;
    // The request path is the id behind a slash.
    return answerMediaRequest(streams, mediaHttpClient(), "/" + id, view);
  }
  // A file counts as served when a request without a range is answered 200.
  bool served(const std::string& id) { return get(id).status == 200; }

  MediaStreams streams;
};

TEST_F(ServedMediaFiles, RangesAreAnsweredFromTheBytesInMemory) {
  const std::string small = plaintext(5000);
  // 20971520 bytes is 20 MiB, more than the 8 MiB cap on ranged answers, so the large rows show
  // that cap.
  const std::string large = plaintext(20971520);
  const std::map<std::string, const std::string*> files{{"small", &small}, {"large", &large}};
  std::map<std::string, std::string> ids{{"small", serve(small)}, {"large", serve(large)}};
  const struct Case {
    const char* file;
    std::optional<std::string> range;
    int status;
    std::uint64_t start, end;
  } cases[] = {
      {"small", std::nullopt, 200, 0, 4999},
      {"small", "bytes=0-0", 206, 0, 0},
      {"small", "bytes=4999-4999", 206, 4999, 4999},
      {"small", "bytes=-1", 206, 4999, 4999},
      {"small", "bytes=-100", 206, 4900, 4999},
      {"small", "bytes=1000-1100", 206, 1000, 1100},
      {"small", "bytes=4000-9999", 206, 4000, 4999},
      {"small", "bytes=0-", 206, 0, 4999},
      {"small", "bytes=-9999", 206, 0, 4999},
      {"small", "bytes=0-1,5-6", 200, 0, 4999},
      {"small", "items=0-10", 200, 0, 4999},
      // A file in memory is answered whole when no range is asked for;
      // asked-for ranges are held to 8 MiB as streams' are.
      {"large", std::nullopt, 200, 0, 20971519},
      {"large", "bytes=0-", 206, 0, 8388607},
      {"large", "bytes=10000000-", 206, 10000000, 18388607},
      {"large", "bytes=-1", 206, 20971519, 20971519},
  };
  // For example, "bytes=10000000-" on the large file stops after 8388608 bytes, at 18388607, while
  // a request without a range gets all 20971520 bytes.
  for (const auto& c : cases) {
    const std::string label = std::string(c.file) + " " + c.range.value_or("(no range)");
    const std::string& plain = *files.at(c.file);
    const MediaAnswer answer = get(ids[c.file], c.range);
    ASSERT_EQ(answer.status, c.status) << label;
    EXPECT_TRUE(answer.body == plain.substr(c.start, c.end - c.start + 1)) << label;
    EXPECT_EQ(answer.fileSize, plain.size()) << label;
    EXPECT_EQ(answer.contentType, "image/png") << label;
    EXPECT_EQ(header(answer, "Content-Length"), std::to_string(c.end - c.start + 1)) << label;
    EXPECT_EQ(header(answer, "Accept-Ranges"), "bytes") << label;
    EXPECT_EQ(header(answer, "Cache-Control"), "no-store") << label;
    EXPECT_EQ(header(answer, "X-Content-Type-Options"), "nosniff") << label;
    // Content-Range is expected only on 206. A 200 answer must lack it, and the header helper
    // reports that as "(absent)".
    const std::string contentRange = "bytes " + std::to_string(c.start) + "-" + std::to_string(c.end) + "/" +
                                     std::to_string(plain.size());
    EXPECT_EQ(header(answer, "Content-Range"), c.status == 206 ? contentRange : "(absent)") << label;
  }
}

TEST_F(ServedMediaFiles, RangesPastTheEndAre416AndEmptyFilesAnswerNothing) {
  const std::string id = serve(plaintext(50));
  for (const char* range : {"bytes=50-", "bytes=60-70", "bytes=-0", "bytes=9-8"}) {
    const MediaAnswer answer = get(id, range);
    EXPECT_EQ(answer.status, 416) << range;
    EXPECT_EQ(header(answer, "Content-Range"), "bytes */50") << range;
    EXPECT_EQ(header(answer, "Cache-Control"), "no-store") << range;
    EXPECT_TRUE(answer.body.empty()) << range;
  }
  const std::string empty = serve("");
  // An empty file is answered 200 with zero length, whether or not a range is asked for.
  for (const auto& range : {std::optional<std::string>(), std::optional<std::string>("bytes=0-")}) {
    const MediaAnswer answer = get(empty, range);
    EXPECT_EQ(answer.status, 200);
    EXPECT_TRUE(answer.body.empty());
    EXPECT_EQ(header(answer, "Content-Length"), "0");
    EXPECT_EQ(header(answer, "Cache-Control"), "no-store");
  }
}

TEST_F(ServedMediaFiles, TypesThatCouldRunAreServedAsOctetStream) {
  const std::pair<const char*, const char*> types[] = {
      {"image/webp", "image/webp"},
      {"application/pdf", "application/pdf"},
      {"text/html", "application/octet-stream"},
      {"image/svg+xml", "application/octet-stream"},
  };
  for (const auto& [given, served] : types) {
    // The body looks like script, so only the declared type decides how it is served. nosniff
    // stops the web view from guessing a different type.
    const MediaAnswer answer = get(serve("<svg onload=alert(1)>", given));
    EXPECT_EQ(answer.contentType, served) << given;
    EXPECT_EQ(header(answer, "X-Content-Type-Options"), "nosniff") << given;
  }
}

TEST_F(ServedMediaFiles, TheSixtyFifthFilePushesOutTheOldest) {
  std::vector<std::string> ids;
  // One more one-byte file than kMaxServedFiles trips the count limit, not the byte budget, so
  // only the first file is evicted.
  for (std::size_t i = 0; i < kMaxServedFiles + 1; ++i) ids.push_back(serve("x"));
  EXPECT_EQ(streams.files.entries.size(), kMaxServedFiles);
  EXPECT_EQ(get(ids[0]).status, 404);
  EXPECT_TRUE(served(ids[1]));
  EXPECT_TRUE(served(ids.back()));
}

TEST_F(ServedMediaFiles, OldestFilesMakeRoomForTheBytesOfANewOne) {
  // Lowering the live table's budget lets small files trigger eviction by bytes.
  streams.files.maxBytes = 1000;
  const std::string a = serve(plaintext(400));
  const std::string b = serve(plaintext(400));
  const std::string c = serve(plaintext(300));  // 1100 bytes: a goes
  EXPECT_EQ(get(a).status, 404);
  EXPECT_TRUE(served(b));
  EXPECT_TRUE(served(c));
  EXPECT_EQ(streams.files.bytes, 700u);

  const std::string whole = serve(plaintext(1000));  // the whole budget: all others go
  EXPECT_EQ(get(b).status, 404);
  EXPECT_EQ(get(c).status, 404);
  EXPECT_TRUE(served(whole));

  // A file over the budget is refused before anything is dropped, so whole stays and the byte
  // count is unchanged.
  try {
    serve(plaintext(1001));
    ADD_FAILURE() << "a file larger than the budget was served";
  } catch (const MediaStreamError& error) {
    EXPECT_STREQ(error.what(), "This file is too large to open here. Save it instead.");
  }
  EXPECT_TRUE(served(whole));
  EXPECT_EQ(streams.files.bytes, 1000u);
}

TEST_F(ServedMediaFiles, ClosingDropsTheBytesAndGivesBackTheirRoom) {
  streams.files.maxBytes = 1000;
  const std::string kept = serve(plaintext(500));
  const std::string closed = serve(plaintext(500));
  // The weak_ptr observes the entry without keeping it alive, so its expiry shows that the table
  // held the last reference.
  const std::weak_ptr<const ServedFile> bytes = findServedFile(streams, closed);
  ASSERT_FALSE(bytes.expired());

  closeServedFile(streams, closed);
  closeServedFile(streams, closed);  // closing twice is fine
  EXPECT_EQ(get(closed).status, 404);
  // Nothing holds the plain bytes any more: they were wiped as they went.
  EXPECT_TRUE(bytes.expired());
  // Its room is free again: a new file fits without pushing out the other.
  const std::string next = serve(plaintext(500));
  EXPECT_TRUE(served(kept));
  EXPECT_TRUE(served(next));
}

TEST_F(ServedMediaFiles, AnAnswerUnderWayKeepsItsFileUntilItIsDone) {
  const std::string plain = plaintext(100);
  const std::string id = serve(plain);
  // This shared_ptr stands in for an answer still copying. After closing, the id is gone, but the
  // bytes stay readable through it.
  const auto reading = findServedFile(streams, id);
  closeServedFile(streams, id);
  EXPECT_EQ(get(id).status, 404);
  ASSERT_EQ(reading->bytes.size(), plain.size());
  EXPECT_EQ(core::asText(reading->bytes.view()), plain);
}

}  // namespace
}  // namespace velna::host

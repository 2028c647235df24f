/*
 * Tests the stream table through its public calls: each test opens streams built from
 * playableStream, sometimes with one field altered through changed, and checks what
 * findMediaStream gives back, what is refused and how the table stays bounded.
 */
#include "host/io/media_streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "host/io/testing/media_storage.h"

namespace velna::host {
namespace {

using testing::playableStream;

// playableStream() with one change.
core::SealedStream changed(const std::function<void(core::SealedStream&)>& change) {
  core::SealedStream stream = playableStream();
  change(stream);
  return stream;
}

// The same rule the media scheme applies to ids: exactly 32 lower-case hexadecimal characters.
bool isStreamId(const std::string& id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(MediaStreams, OpenKeepsTheDescriptionUnderAFreshId) {
  MediaStreams streams;
  const std::string id = openMediaStream(streams, playableStream());
  EXPECT_TRUE(isStreamId(id)) << id;
  // A second open of the same description still gets a new id.
  EXPECT_NE(openMediaStream(streams, playableStream()), id);

  const auto stream = findMediaStream(streams, id);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->url, "https://storage.example/objects/1?sig=abc");
  EXPECT_EQ(stream->key.view().size(), 32u);
  EXPECT_TRUE(std::ranges::equal(stream->key.view(), playableStream().fileKey.view()));
  EXPECT_TRUE(std::ranges::equal(stream->iv, playableStream().iv));
  EXPECT_EQ(stream->layout.size, 50u);
  EXPECT_EQ(stream->layout.chunkSize, 1024u);
  EXPECT_EQ(stream->mime, "video/webm");
}

TEST(MediaStreams, OpenRefusesWhatCannotBePlayed) {
  using Change = std::function<void(core::SealedStream&)>;
  // Each refusal must raise the not-playable text: scheme, host, key length, IV length, chunk size
  // and plaintext size are each pushed one step past their limit, and UINT64_MAX as a size must
  // stay refused too.
  const std::pair<const char*, Change> refusals[] = {
      {"ftp address", [](auto& s) { s.url = "ftp://storage.example/1"; }},
      {"no scheme", [](auto& s) { s.url = "storage.example/1"; }},
      {"no host", [](auto& s) { s.url = "https://"; }},
      {"not an address", [](auto& s) { s.url = "not a url"; }},
      {"file address", [](auto& s) { s.url = "file:///etc/passwd"; }},
      {"31-byte key", [](auto& s) { s.fileKey = core::SecretBytes(31); }},
      {"33-byte key", [](auto& s) { s.fileKey = core::SecretBytes(33); }},
      {"no key", [](auto& s) { s.fileKey = core::SecretBytes(); }},
      {"16-byte IV", [](auto& s) { s.iv = core::Bytes(16, 1); }},
      {"11-byte IV", [](auto& s) { s.iv = core::Bytes(11, 1); }},
      {"chunk size 1023", [](auto& s) { s.chunkSize = 1023; }},
      {"chunk size 16777217", [](auto& s) { s.chunkSize = 16777217; }},
      {"chunk size 0", [](auto& s) { s.chunkSize = 0; }},
      {"2 GiB and a byte", [](auto& s) { s.size = 2147483649; }},
      {"largest size", [](auto& s) { s.size = UINT64_MAX; }},
  };
  for (const auto& [what, change] : refusals) {
    MediaStreams streams;
    try {
      openMediaStream(streams, changed(change));
      ADD_FAILURE() << what << " was accepted";
    } catch (const MediaStreamError& error) {
      EXPECT_STREQ(error.what(), "This video cannot be played.") << what;
    }
    // Checks run before insertion, so a refused open leaves no entry behind.
    EXPECT_TRUE(streams.entries.empty()) << what;
  }
}

TEST(MediaStreams, OpenAcceptsTheEdgesOfItsLimits) {
  using Change = std::function<void(core::SealedStream&)>;
  // The other side of each limit: http to a bare address, both chunk-size bounds, exactly 2 GiB
  // and an empty stream are all accepted.
  const std::pair<const char*, Change> accepted[] = {
      {"http to an address", [](auto& s) { s.url = "http://127.0.0.1:9/x"; }},
      {"chunk size 1024", [](auto& s) { s.chunkSize = 1024; }},
      {"chunk size 16777216", [](auto& s) { s.chunkSize = 16777216; }},
      {"2 GiB", [](auto& s) { s.size = 2147483648; }},
      {"empty", [](auto& s) { s.size = 0; }},
  };
  for (const auto& [what, change] : accepted) {
    MediaStreams streams;
    EXPECT_NO_THROW(openMediaStream(streams, changed(change))) << what;
  }
}

TEST(MediaStreams, OnlyVideoAndAudioTypesAreServedAsTheyAre) {
  // Video and audio types, parameters included, pass through; anything else, including a top level
  // that differs only in case, becomes octet-stream.
  const std::pair<const char*, const char*> types[] = {
      {"video/mp4", "video/mp4"},
      {"audio/ogg; codecs=opus", "audio/ogg; codecs=opus"},
      {"image/png", "application/octet-stream"},
      {"Video/mp4", "application/octet-stream"},
      {"text/html", "application/octet-stream"},
  };
  for (const auto& [given, served] : types) {
    MediaStreams streams;
    const auto stream = changed([given](auto& s) { s.mime = given; });
    EXPECT_EQ(findMediaStream(streams, openMediaStream(streams, stream))->mime, served) << given;
  }
}

TEST(MediaStreams, TheSixtyFifthOpenPushesOutTheOldest) {
  MediaStreams streams;
  std::vector<std::string> ids;
  // One more than the cap: the first id is evicted and the second survives as the new oldest.
  for (std::size_t i = 0; i < kMaxMediaStreams + 1; ++i) ids.push_back(openMediaStream(streams, playableStream()));
  EXPECT_EQ(streams.entries.size(), kMaxMediaStreams);
  EXPECT_FALSE(findMediaStream(streams, ids[0]));
  EXPECT_TRUE(findMediaStream(streams, ids[1]));
  EXPECT_TRUE(findMediaStream(streams, ids.back()));
}

// Updates and closes touch only the stream with the given id.
TEST(MediaStreams, UpdateReplacesTheAddressAndCloseRemovesTheStream) {
  MediaStreams streams;
  const std::string id = openMediaStream(streams, playableStream());
  const std::string other = openMediaStream(streams, playableStream());

  EXPECT_TRUE(updateMediaStream(streams, id, "https://storage.example/fresh"));
  EXPECT_EQ(findMediaStream(streams, id)->url, "https://storage.example/fresh");
  EXPECT_EQ(findMediaStream(streams, other)->url, "https://storage.example/objects/1?sig=abc");
  // An id not in the table answers false rather than raising.
  EXPECT_FALSE(updateMediaStream(streams, std::string(32, '0'), "https://storage.example/x"));

  closeMediaStream(streams, id);
  closeMediaStream(streams, id);  // closing twice is fine
  EXPECT_FALSE(findMediaStream(streams, id));
  // Updating a closed stream answers false, and closing one stream leaves the other in place.
  EXPECT_FALSE(updateMediaStream(streams, id, "https://storage.example/late"));
  EXPECT_TRUE(findMediaStream(streams, other));
}

TEST(MediaStreams, UpdateRefusesAnAddressTheStreamCouldNotBeOpenedWith) {
  MediaStreams streams;
  const std::string id = openMediaStream(streams, playableStream());
  // The empty string fails the address check as well.
  for (const char* url : {"file:///etc/passwd", "ftp://storage.example/1", "not a url", ""}) {
    try {
      updateMediaStream(streams, id, url);
      ADD_FAILURE() << url << " was accepted";
    } catch (const MediaStreamError& error) {
      EXPECT_STREQ(error.what(), "This video cannot be played.") << url;
    }
    // A refused update leaves the stored address unchanged.
    EXPECT_EQ(findMediaStream(streams, id)->url, "https://storage.example/objects/1?sig=abc") << url;
  }
}

}  // namespace
}  // namespace velna::host

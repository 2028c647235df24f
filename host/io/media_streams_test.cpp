#include "host/io/media_streams.h"

#include <gtest/gtest.h>

#include "core/primitives/base64.h"
#include "host/bridge/arguments.h"

namespace velna::host {
namespace {

std::string base64Of(std::size_t size) { return core::base64Encode(core::Bytes(size, 0x5a)); }

nlohmann::json goodArgs() {
  return {{"url", "https://storage.example/objects/1?sig=abc"},
          {"fileKey", base64Of(32)},
          {"iv", base64Of(12)},
          {"size", 50},
          {"chunkSize", 1024},
          {"mime", "video/webm"}};
}

bool isStreamId(const std::string& id) {
  return id.size() == 32 && id.find_first_not_of("0123456789abcdef") == std::string::npos;
}

TEST(MediaStreams, OpenKeepsTheDescriptionUnderAFreshId) {
  MediaStreams streams;
  const std::string id = openMediaStream(streams, goodArgs());
  EXPECT_TRUE(isStreamId(id)) << id;
  EXPECT_NE(openMediaStream(streams, goodArgs()), id);

  const auto stream = findMediaStream(streams, id);
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->url, "https://storage.example/objects/1?sig=abc");
  EXPECT_EQ(stream->key.view().size(), 32u);
  EXPECT_EQ(stream->key.view()[0], 0x5a);
  EXPECT_EQ(stream->iv[11], 0x5a);
  EXPECT_EQ(stream->layout.size, 50u);
  EXPECT_EQ(stream->layout.chunkSize, 1024u);
  EXPECT_EQ(stream->mime, "video/webm");
}

TEST(MediaStreams, OpenRefusesWhatCannotBePlayed) {
  const std::pair<const char*, nlohmann::json> refusals[] = {
      {"url", "ftp://storage.example/1"},
      {"url", "storage.example/1"},
      {"url", "https://"},
      {"url", "not a url"},
      {"fileKey", base64Of(31)},
      {"fileKey", base64Of(33)},
      {"fileKey", "not*base64"},
      {"iv", base64Of(16)},
      {"chunkSize", 1023},
      {"chunkSize", 16777217},
      {"chunkSize", 1024.5},
      {"size", 2147483649},
      {"size", -1},
  };
  for (const auto& [field, value] : refusals) {
    MediaStreams streams;
    auto args = goodArgs();
    args[field] = value;
    try {
      openMediaStream(streams, args);
      ADD_FAILURE() << field << " = " << value.dump() << " was accepted";
    } catch (const MediaStreamError& error) {
      EXPECT_STREQ(error.what(), "This video cannot be played.") << field << " = " << value.dump();
    }
    EXPECT_TRUE(streams.entries.empty());
  }
}

TEST(MediaStreams, OpenAcceptsTheEdgesOfItsLimits) {
  const std::pair<const char*, nlohmann::json> accepted[] = {
      {"url", "http://127.0.0.1:9/x"}, {"chunkSize", 1024},      {"chunkSize", 16777216},
      {"size", 2147483648},            {"size", 0},              {"fileKey", base64Of(32).substr(0, 43)},
  };
  for (const auto& [field, value] : accepted) {
    MediaStreams streams;
    auto args = goodArgs();
    args[field] = value;
    EXPECT_NO_THROW(openMediaStream(streams, args)) << field << " = " << value.dump();
  }
}

TEST(MediaStreams, MissingFieldsAreTheBridgesArgumentErrors) {
  for (const char* field : {"url", "fileKey", "iv", "size", "chunkSize", "mime"}) {
    MediaStreams streams;
    auto args = goodArgs();
    args.erase(field);
    EXPECT_THROW(openMediaStream(streams, args), BridgeError) << field;
  }
  MediaStreams streams;
  auto args = goodArgs();
  args["size"] = "50";
  EXPECT_THROW(openMediaStream(streams, args), BridgeError);
}

TEST(MediaStreams, OnlyVideoAndAudioTypesAreServedAsTheyAre) {
  const std::pair<const char*, const char*> types[] = {
      {"video/mp4", "video/mp4"},
      {"audio/ogg; codecs=opus", "audio/ogg; codecs=opus"},
      {"image/png", "application/octet-stream"},
      {"Video/mp4", "application/octet-stream"},
      {"text/html", "application/octet-stream"},
  };
  for (const auto& [given, served] : types) {
    MediaStreams streams;
    auto args = goodArgs();
    args["mime"] = given;
    EXPECT_EQ(findMediaStream(streams, openMediaStream(streams, args))->mime, served) << given;
  }
}

TEST(MediaStreams, TheSixtyFifthOpenPushesOutTheOldest) {
  MediaStreams streams;
  std::vector<std::string> ids;
  for (std::size_t i = 0; i < kMaxMediaStreams + 1; ++i) ids.push_back(openMediaStream(streams, goodArgs()));
  EXPECT_EQ(streams.entries.size(), kMaxMediaStreams);
  EXPECT_FALSE(findMediaStream(streams, ids[0]));
  EXPECT_TRUE(findMediaStream(streams, ids[1]));
  EXPECT_TRUE(findMediaStream(streams, ids.back()));
}

TEST(MediaStreams, UpdateReplacesTheAddressAndCloseRemovesTheStream) {
  MediaStreams streams;
  const std::string id = openMediaStream(streams, goodArgs());
  const std::string other = openMediaStream(streams, goodArgs());

  EXPECT_TRUE(updateMediaStream(streams, id, "https://storage.example/fresh"));
  EXPECT_EQ(findMediaStream(streams, id)->url, "https://storage.example/fresh");
  EXPECT_EQ(findMediaStream(streams, other)->url, "https://storage.example/objects/1?sig=abc");
  EXPECT_FALSE(updateMediaStream(streams, std::string(32, '0'), "https://storage.example/x"));

  closeMediaStream(streams, id);
  closeMediaStream(streams, id);  // closing twice is fine
  EXPECT_FALSE(findMediaStream(streams, id));
  EXPECT_FALSE(updateMediaStream(streams, id, "https://storage.example/late"));
  EXPECT_TRUE(findMediaStream(streams, other));
}

}  // namespace
}  // namespace velna::host

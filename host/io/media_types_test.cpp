/*
 * Checks, from one table, that streamContentType keeps only video/ and audio/ types, that
 * fileContentType also keeps a few still images and PDF, and that types a web view would run, and
 * near misses of kept types, come back as octet-stream.
 */
#include "host/io/media_types.h"

#include <gtest/gtest.h>

namespace velna::host {
namespace {

TEST(MediaTypes, OnlyPassiveTypesAreKept) {
  constexpr const char* opaque = "application/octet-stream";
  // Each row holds the answer expected from both functions. Audio and video keep a codecs
  // parameter, but image types must match exactly: a charset parameter, a leading space or a
  // changed case makes them opaque.
  const struct Case {
    const char* given;
    const char* asStream;
    const char* asFile;
  } cases[] = {
      {"video/mp4", "video/mp4", "video/mp4"},
      {"audio/ogg; codecs=opus", "audio/ogg; codecs=opus", "audio/ogg; codecs=opus"},
      {"image/jpeg", opaque, "image/jpeg"},
      {"image/png", opaque, "image/png"},
      {"image/gif", opaque, "image/gif"},
      {"image/webp", opaque, "image/webp"},
      {"image/avif", opaque, "image/avif"},
      {"image/bmp", opaque, "image/bmp"},
      {"application/pdf", opaque, "application/pdf"},
      // Types a web view would run or render as a document.
      {"text/html", opaque, opaque},
      {"image/svg+xml", opaque, opaque},
      {"application/xhtml+xml", opaque, opaque},
      {"text/xml", opaque, opaque},
      {"application/javascript", opaque, opaque},
      {"multipart/x-mixed-replace", opaque, opaque},
      // Near misses of the kept ones.
      {"Image/png", opaque, opaque},
      {"image/png; charset=utf-8", opaque, opaque},
      {" image/png", opaque, opaque},
      {"image/pngx", opaque, opaque},
      {"application/pdf+xml", opaque, opaque},
      {"Video/mp4", opaque, opaque},
      {"video/", opaque, opaque},
      {"videos/mp4", opaque, opaque},
      {"video/mp4\r\nSet-Cookie: a=b", opaque, opaque},
      {"audio/mp4\x7f", opaque, opaque},
      {"", opaque, opaque},
  };
  // The given type is printed with any failure so that the failing row can be found.
  for (const auto& c : cases) {
    EXPECT_EQ(streamContentType(c.given), c.asStream) << c.given;
    EXPECT_EQ(fileContentType(c.given), c.asFile) << c.given;
  }
}

}  // namespace
}  // namespace velna::host

/*
 * Tests asset lookup and MIME choice against tables built in memory, then checks the table
 * compiled into the program. The Fixture compresses each text and appends it to one blob,
 * recording its offset and packed size. It also records a size of the test's choosing, which may
 * differ from the content so the size check can be exercised.
 */
#include "host/app/assets.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <vector>

namespace velna::host {
namespace {

std::string compress(const std::string& text) {
  // The buffer starts at the encoder's worst-case bound plus a margin, and is cut to the written
  // size afterwards.
  std::string out(BrotliEncoderMaxCompressedSize(text.size()) + 16, '\0');
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const std::uint8_t*>(text.data()), &size,
                                    reinterpret_cast<std::uint8_t*>(out.data())));
  out.resize(size);
  return out;
}

struct Fixture {
  std::string blob;
  std::vector<AssetEntry> entries;
  AssetTable table() const {
    // The table points into blob's storage. It is valid only while the Fixture lives and only
    // until a later add grows the blob.
    return {entries, {}, reinterpret_cast<const unsigned char*>(blob.data())};
  }
  void add(std::string_view path, const std::string& content, std::size_t recordedSize) {
    const auto packed = compress(content);
    // The offset is the blob's length before appending, so entries sit back to back. Paths must be
    // added in sorted order because loadAsset binary-searches.
    entries.push_back({path, blob.size(), packed.size(), recordedSize});
    blob += packed;
  }
};

TEST(Assets, LooksUpByExactPathAndDecompresses) {
  Fixture f;
  f.add("/a.js", "console.log(1)", 14);
  f.add("/empty.txt", "", 0);
  f.add("/index.html", "<title>Velna</title>", 20);
  const auto table = f.table();

  auto html = loadAsset(table, "/index.html");
  ASSERT_TRUE(html);
  EXPECT_EQ(html->body, "<title>Velna</title>");
  EXPECT_EQ(html->mime, "text/html");
  ASSERT_TRUE(loadAsset(table, "/empty.txt"));
  EXPECT_EQ(loadAsset(table, "/empty.txt")->body, "");
  // Lookup is exact: "/" is not mapped to the entry page here (that happens in the scheme
  // handler), and case, leading and trailing slashes all matter.
  for (auto missing : {"", "/", "/index.htm", "/INDEX.html", "index.html", "/index.html/", "/zzz"}) {
    EXPECT_FALSE(loadAsset(table, missing)) << missing;
  }
}

TEST(Assets, PackedBytesThatDoNotMatchTheRecordedSizeAreRefused) {
  Fixture f;
  f.add("/short.txt", "abcdef", 5);   // recorded smaller than the content
  f.add("/long.txt", "abcdef", 7);    // recorded larger than the content
  EXPECT_FALSE(loadAsset(f.table(), "/short.txt"));
  EXPECT_FALSE(loadAsset(f.table(), "/long.txt"));
}

TEST(Assets, MimeTypeFollowsTheExtension) {
  // The last four cases fall back to octet-stream: a dot only in a folder name (twice), no
  // extension, and an upper-case extension.
  const std::pair<const char*, const char*> cases[] = {
      {"/index.html", "text/html"},        {"/assets/app-1a2b.js", "text/javascript"},
      {"/assets/app.css", "text/css"},     {"/sounds/ring.ogg", "audio/ogg"},
      {"/fonts/x.woff2", "font/woff2"},    {"/icon.svg", "image/svg+xml"},
      {"/.well-known/x", "application/octet-stream"}, {"/dir.v2/file", "application/octet-stream"},
      {"/noext", "application/octet-stream"},         {"/a.JS", "application/octet-stream"},
  };
  for (const auto& [path, mime] : cases) EXPECT_EQ(mimeForPath(path), mime) << path;
}

TEST(Assets, CompiledInterfaceHasItsEntryAndHashesEveryScript) {
  const auto& table = compiledAssets();
  auto entry = loadAsset(table, "/index.html");
  ASSERT_TRUE(entry);
  EXPECT_NE(entry->body.find("<title>Velna</title>"), std::string::npos);
  std::size_t scripts = 0;
  // Only counts are compared: the number of hashes must equal the number of ".js" entries.
  for (const auto& asset : table.entries) scripts += asset.path.ends_with(".js") ? 1 : 0;
  EXPECT_EQ(table.scriptHashes.size(), scripts);
  // Each hash must be a quoted CSP source. A base64 SHA-256 digest is 44 characters ending in one
  // "=", hence the "='" suffix.
  for (auto hash : table.scriptHashes) EXPECT_TRUE(hash.starts_with("'sha256-") && hash.ends_with("='")) << hash;
}

}  // namespace
}  // namespace velna::host

/*
 * Tests the movie-box scrubber on hand-built box trees, the top-level walk on byte layouts served
 * through an in-memory ReadAt, and the full copy through temporary files. The helpers build boxes
 * byte by byte. key and item produce keys entries and ilst items in the layout that scrubKeys and
 * scrubChildren read. movieBox combines them with a ©xyz and a loci box, so one payload reaches
 * every scrub path.
 */
#include "core/preparation/video_location.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/preparation/preparation_fixtures.h"

namespace velna::core {
namespace {

using testing::Bytes;
using testing::bytesOf;
using testing::fullBox;
using testing::isoBox;
using namespace std::string_view_literals;

// A big-endian 32-bit value as its own byte vector, ready for concat.
Bytes be32(std::uint32_t value) {
  Bytes bytes;
  testing::appendBe32(bytes, value);
  return bytes;
}

// Bytes as a std::string, so std::string::find can search for type codes and text.
std::string text(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// A keys entry: a 32-bit size counting its 8-byte header, the mdta namespace, then the name. For
// example, a 4-character name gives size 12.
Bytes key(std::string_view name) { return testing::concat({be32(static_cast<std::uint32_t>(name.size() + 8)), bytesOf("mdta"), bytesOf(name)}); }

// An ilst item whose type field is the key index. Its size adds the 8-byte item header, the 8-byte
// data header, two 32-bit fields and the value, hence 24 + value size.
Bytes item(std::uint32_t index, std::string_view value) {
  Bytes type = be32(index);
  return testing::concat({be32(static_cast<std::uint32_t>(24 + value.size())), type,
                          isoBox("data", testing::concat({be32(1), be32(0), bytesOf(value)}))});
}

// A movie box with a "©xyz" in its user data, a "loci" in a track's user
// data, and QuickTime metadata keys (2 and 3 name a location and the
// direction faced; 1 is a title).
Bytes movieBox() {
  // Built by hand because the type starts with the 0xA9 byte. Size 26 covers the 8-byte header and
  // 18 payload bytes.
  const Bytes xyz = testing::concat({be32(8 + 18), Bytes{0xA9, 'x', 'y', 'z'}, bytesOf("\0\x12\0\0+52.52+013.40/"sv)});
  const Bytes keys = fullBox("keys", 0, testing::concat({be32(3), key("com.apple.quicktime.title"),
                                                         key("com.apple.quicktime.location.ISO6709"),
                                                         key("com.apple.quicktime.Direction.Facing")}));
  const Bytes ilst = isoBox("ilst", testing::concat({item(1, "Holiday"), item(2, "+52.52+013.40/"), item(3, "90")}));
  const Bytes hdlr = fullBox("hdlr", 0, testing::concat({be32(0), bytesOf("mdta"), Bytes(12, 0), Bytes{0}}));
  // With hdlr first, metaChildren reads this meta as the MOV form.
  const Bytes meta = isoBox("meta", testing::concat({hdlr, keys, ilst}));  // the MOV form: no version
  const Bytes loci = fullBox("loci", 0, bytesOf("\0\0home\0\0\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c"sv));
  // loci sits inside trak and udta, so it is reached only through two container levels.
  const Bytes trak = isoBox("trak", testing::concat({isoBox("tkhd", Bytes(84, 1)), isoBox("udta", loci)}));
  return isoBox("moov", testing::concat({isoBox("mvhd", Bytes(100, 2)), isoBox("udta", xyz), meta, trak}));
}

// The contents of the first box of `type` found by a plain search.
std::size_t find(const Bytes& bytes, std::string_view type) { return text(bytes).find(type); }

TEST(VideoLocation, ScrubsLocationBoxesAndKeysInsideTheMovieBox) {
  const Bytes moov = movieBox();
  // Drops the 8-byte moov header, because scrubMovieBox takes the payload.
  Bytes contents(moov.begin() + 8, moov.end());
  ASSERT_TRUE(scrubMovieBox(contents));
  // Scrubbing never changes the size.
  ASSERT_EQ(contents.size(), moov.size() - 8);
  const Bytes cleaned = contents;
  // A plain text search would still find these types or values in any box left unscrubbed.
  EXPECT_EQ(find(cleaned, "\xA9xyz"), std::string::npos);
  EXPECT_EQ(find(cleaned, "loci"), std::string::npos);
  EXPECT_EQ(find(cleaned, "+52.52"), std::string::npos);
  // The location and direction key names are zeroed, while key 1 and its item value stay.
  EXPECT_EQ(find(cleaned, "location"), std::string::npos);
  EXPECT_EQ(find(cleaned, "Direction"), std::string::npos);
  EXPECT_NE(find(cleaned, "com.apple.quicktime.title"), std::string::npos);
  EXPECT_NE(find(cleaned, "Holiday"), std::string::npos);
}

TEST(VideoLocation, AScrubbedBoxBecomesAZeroedFreeBoxOfTheSameSize) {
  const Bytes loci = fullBox("loci", 0, bytesOf("home"));
  Bytes contents = isoBox("udta", loci);
  ASSERT_TRUE(scrubMovieBox(contents));
  // The free box keeps loci's full size: the header is kept, the type replaced and the payload
  // zeroed.
  Bytes expected = isoBox("udta", isoBox("free", Bytes(loci.size() - 8, 0)));
  EXPECT_EQ(contents, expected);
}

TEST(VideoLocation, LeavesBoxesOutsideTheWalkedContainersAlone) {
  struct Case {
    const char* name;
    Bytes contents;
    bool changed;
  };
  const Bytes loci = fullBox("loci", 0, bytesOf("x"));
  Bytes deep = loci;
  // Wraps loci in twelve udta levels.
  for (int level = 0; level < 12; ++level) deep = isoBox("udta", deep);
  // abcd is not a container, so its loci is never reached. With the outer header dropped, the
  // eleven-deep loci is scanned at depth 12, the last allowed. The twelve-deep one would need
  // depth 13. Six bytes are not a box, so nothing changes.
  const std::vector<Case> cases = {
      {"inside an unknown box", isoBox("abcd", loci), false},
      {"eleven containers deep", Bytes(deep.begin() + 8, deep.end()), true},
      {"twelve containers deep", deep, false},
      {"a cut header", Bytes(loci.begin(), loci.begin() + 6), false},
  };
  for (const Case& c : cases) {
    Bytes contents = c.contents;
    EXPECT_EQ(scrubMovieBox(contents), c.changed) << c.name;
  }
}

// In-memory ReadAt over file that fails any read running past its end. file must outlive the
// reader.
ReadAt reader(const Bytes& file) {
  return [&file](std::uint64_t offset, std::span<std::uint8_t> into) {
    if (offset > file.size() || into.size() > file.size() - offset) return false;
    std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(offset), into.size(), into.begin());
    return true;
  };
}

TEST(VideoLocation, WalksTopLevelBoxesWhereverTheMovieBoxIs) {
  const Bytes ftyp = isoBox("ftyp", bytesOf("isom\0\0\0\0isom"sv));
  const Bytes mdat = isoBox("mdat", Bytes(32, 7));
  const Bytes moov = movieBox();
  // A 64-bit header: size 1, the mdat type, then a 64-bit size of 20. That is the 16-byte header
  // plus 4 bytes, so the walk takes the large-size path.
  Bytes large = testing::concat({be32(1), bytesOf("mdat"), be32(0), be32(16 + 4), Bytes(4, 0)});
  struct Case {
    const char* name;
    Bytes file;
    VideoLayout layout;
    std::size_t movies;
  };
  // A zero-sized mdat at the end is expected Handled with one movie box. Bytes that do not parse
  // as a first box are NotHandled. A later box sized 400 past the end, or sized 4 below its 8-byte
  // header, is Broken.
  const std::vector<Case> cases = {
      {"movie first", testing::concat({ftyp, moov, mdat}), VideoLayout::Handled, 1},
      {"movie last", testing::concat({ftyp, mdat, moov}), VideoLayout::Handled, 1},
      {"64-bit media box", testing::concat({ftyp, large, moov}), VideoLayout::Handled, 1},
      {"media box to the end", testing::concat({ftyp, moov, be32(0), bytesOf("mdat"), Bytes(9, 0)}), VideoLayout::Handled, 1},
      {"starts with wide", testing::concat({isoBox("wide", {}), mdat, moov}), VideoLayout::Handled, 1},
      {"not a box file", bytesOf("\x1a\x45\xdf\xa3 matroska"), VideoLayout::NotHandled, 0},
      {"another box first", testing::concat({isoBox("abcd", {}), moov}), VideoLayout::NotHandled, 0},
      {"a box past the end", testing::concat({ftyp, be32(400), bytesOf("mdat")}), VideoLayout::Broken, 0},
      {"a size below its header", testing::concat({ftyp, be32(4), bytesOf("mdat")}), VideoLayout::Broken, 0},
  };
  for (const Case& c : cases) {
    const TopLevelBoxes boxes = walkTopLevelBoxes(c.file.size(), reader(c.file));
    EXPECT_EQ(boxes.layout, c.layout) << c.name;
    EXPECT_EQ(boxes.movieBoxes.size(), c.movies) << c.name;
  }
}

TEST(VideoLocation, AMovieBoxOverTheLimitIsTooLarge) {
  // Only the headers are read: a reader that serves a 65 MiB movie box's header.
  const Bytes head = testing::concat({isoBox("ftyp", bytesOf("isom\0\0\0\0"sv)), be32(kMaxMovieBox + 8), bytesOf("moov")});
  // The file size as if the movie box were really there. It is the header bytes without the movie
  // header, plus the box's full kMaxMovieBox + 8 bytes.
  const std::uint64_t size = head.size() - 8 + kMaxMovieBox + 8;
  // Serves the real header bytes and zeros after them, so the big box is described without being
  // allocated.
  const ReadAt read = [&head](std::uint64_t offset, std::span<std::uint8_t> into) {
    std::fill(into.begin(), into.end(), 0);
    for (std::size_t i = 0; i < into.size() && offset + i < head.size(); ++i) into[i] = head[offset + i];
    return true;
  };
  // A box 8 bytes over kMaxMovieBox stops the walk at TooLarge.
  EXPECT_EQ(walkTopLevelBoxes(size, read).layout, VideoLayout::TooLarge);
}

TEST(VideoLocation, CopiesTheFileWithOnlyTheMovieBoxPatched) {
  const testing::TempFolder folder;
  const Bytes ftyp = isoBox("ftyp", bytesOf("qt  \0\0\0\0qt  "sv));
  // 3 MiB of media spans several 1 MiB copy blocks, so the movie box after it is patched in a
  // later block.
  Bytes media = isoBox("mdat", Bytes(3 << 20, 0));
  // Varying content, so a misplaced patch or block would show in the comparison.
  for (std::size_t i = 8; i < media.size(); ++i) media[i] = static_cast<std::uint8_t>(i * 31);
  const Bytes file = testing::concat({ftyp, media, movieBox()});
  testing::writeBytes(folder / "in.mov", file);
  ASSERT_EQ(removeVideoLocation(folder / "in.mov", folder / "out.mov"), VideoLocation::Written);
  const Bytes out = testing::readBytes(folder / "out.mov");
  ASSERT_EQ(out.size(), file.size());
  // Everything before the movie box must match the input byte for byte.
  const std::size_t moovAt = ftyp.size() + media.size();
  EXPECT_TRUE(std::equal(file.begin(), file.begin() + static_cast<std::ptrdiff_t>(moovAt), out.begin()));
  Bytes expectedMoov(file.begin() + static_cast<std::ptrdiff_t>(moovAt) + 8, file.end());
  // The expected payload is the input's, scrubbed the same way.
  scrubMovieBox(expectedMoov);
  EXPECT_TRUE(std::equal(expectedMoov.begin(), expectedMoov.end(), out.begin() + static_cast<std::ptrdiff_t>(moovAt) + 8));

  // Nothing to remove: no copy is made.
  const Bytes clean = testing::concat({ftyp, media, isoBox("moov", isoBox("mvhd", Bytes(100, 0)))});
  testing::writeBytes(folder / "clean.mov", clean);
  EXPECT_EQ(removeVideoLocation(folder / "clean.mov", folder / "clean-out.mov"), VideoLocation::Unchanged);
  // Unchanged writes nothing, so the output path does not exist.
  EXPECT_FALSE(std::filesystem::exists(folder / "clean-out.mov"));
}

}  // namespace
}  // namespace velna::core

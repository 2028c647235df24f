/*
 * Strips location metadata from MP4 and MOV files by editing only the bytes of each top-level
 * movie box and copying the rest of the file unchanged. walkTopLevelBoxes reads only the header of
 * each top-level box through a ReadAt callback, which finds the movie boxes and judges the layout.
 * removeVideoLocation then reads each movie box's payload into memory and lets scrubMovieBox
 * rewrite it in place without changing its size. It then streams the whole file to the output in 1
 * MiB blocks, laying the patched payloads over them. Every edit keeps sizes, so no box moves and
 * offsets recorded elsewhere in the file still point at the same bytes.
 */
#include "core/preparation/video_location.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <set>
#include <string_view>

#include "core/preparation/byte_order.h"

namespace velna::core {
namespace {

using Bytes = std::vector<std::uint8_t>;
using byte_order::fourcc;

// Nesting limit for scrubChildren. scrubMovieBox starts at depth 1, so boxes are found at most 12
// levels into the payload and deeper ones are not visited.
constexpr int kMaxDepth = 12;
constexpr std::uint32_t kCopyrightXyz = 0xA978797A;  // "©xyz"
// Once this many top-level boxes have been walked, the layout is Broken. This bounds the number of
// reads for a file made of many small boxes.
constexpr std::size_t kMaxTopLevelBoxes = 100000;
// The copy moves this many bytes (1 MiB) per read and write, so only one block is held at a time.
constexpr std::size_t kCopyBlock = 1 << 20;

// Boxes whose payload is searched as a list of child boxes. meta is listed, but scrubChildren
// tests for meta before it reaches this check.
bool isContainer(std::uint32_t type) {
  static constexpr std::array<std::uint32_t, 6> kContainers = {fourcc("trak"), fourcc("mdia"), fourcc("minf"),
                                                               fourcc("udta"), fourcc("meta"), fourcc("ilst")};
  return std::find(kContainers.begin(), kContainers.end(), type) != kContainers.end();
}

// Case-insensitive match on a key name. It is true when the name contains location or
// direction.facing anywhere; for example, a name ending in Direction.Facing matches once lowered.
bool namesLocation(std::string_view key) {
  std::string lower(key);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
  return lower.find("location") != std::string::npos || lower.find("direction.facing") != std::string::npos;
}

void freeBox(std::span<std::uint8_t> bytes, const IsoBox& box) {
  byte_order::putBe32(bytes, box.begin + 4, fourcc("free"));
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(box.payload), bytes.begin() + static_cast<std::ptrdiff_t>(box.end), 0);
}

// The 1-based indexes of the keys in a "keys" box that name a location;
// their names are overwritten here.
std::set<std::uint32_t> scrubKeys(std::span<std::uint8_t> bytes, const IsoBox& keys, bool& changed) {
  // Walked layout: 4 bytes of version and flags, a 32-bit entry count, then entries. Each entry is
  // a 32-bit size that counts its 8-byte header, a 4-byte namespace, and the key name.
  std::set<std::uint32_t> found;
  // Too small to hold version, flags and the count, so no keys are found.
  if (keys.end - keys.payload < 8) return found;
  const std::uint32_t count = byte_order::be32(bytes, keys.payload + 4);
  std::uint64_t at = keys.payload + 8;
  // Stops at the declared count, or when another 8-byte entry header would run past the box. index
  // counts from 1 to match the item types in ilst.
  for (std::uint32_t index = 1; index <= count && byte_order::fits(keys.end, at, 8); ++index) {
    const std::uint32_t size = byte_order::be32(bytes, at);
    // A size under 8 cannot cover its own header and would never advance at. An entry running past
    // the box is cut short. Either ends the walk, keeping what was already found.
    if (size < 8 || !byte_order::fits(keys.end, at, size)) break;
    const std::string_view name(reinterpret_cast<const char*>(bytes.data() + at + 8), size - 8);
    if (namesLocation(name)) {
      // Only the name bytes are zeroed; size and namespace stay, so later entries and the count
      // still line up. For example, a 44-byte entry has its 36 name bytes cleared.
      std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at + 8), bytes.begin() + static_cast<std::ptrdiff_t>(at + size), 0);
      found.insert(index);
      changed = true;
    }
    at += size;
  }
  return found;
}

// A "meta" box is a full box (four bytes of version and flags before its
// children) in MP4 and a plain one in MOV; MOV's first child is "hdlr".
std::uint64_t metaChildren(std::span<const std::uint8_t> bytes, const IsoBox& meta) {
  // Treats the meta as the MOV form when a box of type hdlr starts right at the payload, which
  // means payload bytes 4 to 8 read hdlr. Otherwise the first 4 bytes are skipped as version and
  // flags. The skip is clamped to end for a payload shorter than 4.
  if (byte_order::fits(meta.end, meta.payload, 8) && byte_order::be32(bytes, meta.payload + 4) == fourcc("hdlr")) {
    return meta.payload;
  }
  return std::min(meta.end, meta.payload + 4);
}

void scrubChildren(std::span<std::uint8_t> bytes, std::uint64_t begin, std::uint64_t end, int depth,
                   const std::set<std::uint32_t>& locationKeys, bool& changed) {
  if (depth > kMaxDepth) return;
  for (std::uint64_t at = begin; at < end;) {
    const std::optional<IsoBox> box = boxAt(bytes, at, end);
    // A box that cannot be read ends the scan of this range. Boxes already scrubbed stay scrubbed.
    if (!box) return;
    // Taken before any edit. freeBox keeps the size, so box->end is right either way.
    at = box->end;
    // locationKeys is non-empty only when called on an ilst payload. There an item's type field is
    // its 1-based key index, so item 2 is freed when key 2 named a location.
    if (box->type == kCopyrightXyz || box->type == fourcc("loci") || locationKeys.contains(box->type)) {
      freeBox(bytes, *box);
      changed = true;
    } else if (box->type == fourcc("meta")) {
      // The keys of a metadata box name the items of its "ilst" by index.
      const std::uint64_t children = metaChildren(bytes, *box);
      // Indexes from every keys box in this meta are merged into one set.
      std::set<std::uint32_t> keys;
      for (std::uint64_t child = children; child < box->end;) {
        const std::optional<IsoBox> inner = boxAt(bytes, child, box->end);
        if (!inner) break;
        if (inner->type == fourcc("keys")) {
          const std::set<std::uint32_t> more = scrubKeys(bytes, *inner, changed);
          keys.insert(more.begin(), more.end());
        }
        child = inner->end;
      }
      // Recurses into the meta's children with no keys, so nested containers and location boxes
      // inside them are still scrubbed. The ilst is visited here too, then again below with the
      // keys.
      scrubChildren(bytes, children, box->end, depth + 1, {}, changed);
      if (!keys.empty()) {
        for (std::uint64_t child = children; child < box->end;) {
          const std::optional<IsoBox> inner = boxAt(bytes, child, box->end);
          if (!inner) break;
          // depth + 2 counts both the meta level and the ilst level.
          if (inner->type == fourcc("ilst")) scrubChildren(bytes, inner->payload, inner->end, depth + 2, keys, changed);
          child = inner->end;
        }
      }
    } else if (isContainer(box->type)) {
      scrubChildren(bytes, box->payload, box->end, depth + 1, {}, changed);
    }
  }
}

// Types accepted as a file's first top-level box. Any other first box leaves the layout
// NotHandled.
bool firstBoxAllowed(std::uint32_t type) {
  static constexpr std::array<std::uint32_t, 7> kFirst = {fourcc("ftyp"), fourcc("moov"), fourcc("mdat"), fourcc("wide"),
                                                          fourcc("free"), fourcc("skip"), fourcc("pnot")};
  return std::find(kFirst.begin(), kFirst.end(), type) != kFirst.end();
}

}  // namespace

// Takes a movie box's payload, the bytes after its 8-byte header, and edits it in place at depth 1
// with no keys. contents.size() is the same afterwards.
bool scrubMovieBox(std::span<std::uint8_t> contents) {
  bool changed = false;
  scrubChildren(contents, 0, contents.size(), 1, {}, changed);
  return changed;
}

TopLevelBoxes walkTopLevelBoxes(std::uint64_t size, const ReadAt& read) {
  TopLevelBoxes result;
  // 16 bytes cover an 8-byte header plus a 64-bit size.
  std::array<std::uint8_t, 16> header{};
  for (std::uint64_t at = 0, count = 0; at < size; ++count) {
    // Near the end of the file fewer than 16 bytes may remain, so the read is shortened and
    // readIsoBox judges whether they hold a header.
    const std::uint64_t available = std::min<std::uint64_t>(header.size(), size - at);
    // Too many boxes or a failed read makes the whole file Broken, dropping any movie boxes
    // already found.
    if (count >= kMaxTopLevelBoxes || !read(at, std::span(header).first(available))) {
      return {VideoLayout::Broken, {}};
    }
    const std::optional<IsoBox> box = readIsoBox(std::span(header).first(available), at, size);
    if (!box) {
      // When the very first header does not parse, the default NotHandled result is returned.
      if (count == 0) return result;  // not a box file at all
      return {VideoLayout::Broken, {}};
    }
    if (count == 0) {
      // The first box decides the layout. An allowed type marks the file Handled; any other gives
      // NotHandled, as for a file starting with an abcd box.
      if (!firstBoxAllowed(box->type)) return result;
      result.layout = VideoLayout::Handled;
    }
    if (box->type == fourcc("moov")) {
      // Measured over the whole box, header included. One box over kMaxMovieBox makes the result
      // TooLarge with no boxes, even if other movie boxes were within the limit.
      if (box->end - box->begin > kMaxMovieBox) return {VideoLayout::TooLarge, {}};
      result.movieBoxes.push_back(*box);
    }
    at = box->end;
  }
  return result;
}

VideoLocation removeVideoLocation(const std::filesystem::path& input, const std::filesystem::path& output) {
  std::ifstream in(input, std::ios::binary);
  std::error_code error;
  const std::uint64_t size = std::filesystem::file_size(input, error);
  // A file that cannot be opened, or whose size is unknown, fails before any walk.
  if (!in || error) return VideoLocation::Failed;
  // clear() resets the end-of-file and fail flags left by an earlier short read, so the next seek
  // works. Success means every requested byte arrived.
  const ReadAt read = [&in](std::uint64_t offset, std::span<std::uint8_t> into) {
    in.clear();
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(into.data()), static_cast<std::streamsize>(into.size()));
    return static_cast<std::size_t>(in.gcount()) == into.size();
  };
  const TopLevelBoxes boxes = walkTopLevelBoxes(size, read);
  if (boxes.layout == VideoLayout::NotHandled) return VideoLocation::NotHandled;
  // TooLarge and Broken both become Failed.
  if (boxes.layout != VideoLayout::Handled) return VideoLocation::Failed;

  // A scrubbed movie payload and the file offset where it starts.
  struct Patch {
    std::uint64_t offset;
    Bytes bytes;
  };
  std::vector<Patch> patches;
  for (const IsoBox& movie : boxes.movieBoxes) {
    Bytes contents(movie.end - movie.payload);
    // Reads only the payload, which is what scrubMovieBox expects.
    if (!read(movie.payload, contents)) return VideoLocation::Failed;
    // Only changed payloads are kept.
    if (scrubMovieBox(contents)) patches.push_back({movie.payload, std::move(contents)});
  }
  // Nothing changed, so no output file is created.
  if (patches.empty()) return VideoLocation::Unchanged;

  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  Bytes block(kCopyBlock);
  // Each block gets the part of every patch that overlaps it. Example: a patch of 2000 bytes at
  // 1048000 gives from 1048000 and to 1048576 in the first block, so 576 bytes land at block
  // offset 1048000. The next block gets the remaining 1424 bytes at its start.
  for (std::uint64_t at = 0; at < size;) {
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(block.size(), size - at));
    if (!read(at, std::span(block).first(length))) return VideoLocation::Failed;
    for (const Patch& patch : patches) {
      const std::uint64_t from = std::max(at, patch.offset);
      const std::uint64_t to = std::min(at + length, patch.offset + patch.bytes.size());
      if (from < to) {
        std::copy(patch.bytes.begin() + static_cast<std::ptrdiff_t>(from - patch.offset),
                  patch.bytes.begin() + static_cast<std::ptrdiff_t>(to - patch.offset),
                  block.begin() + static_cast<std::ptrdiff_t>(from - at));
      }
    }
    out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(length));
    at += length;
  }
  // Closing first lets a failure in the final flush show in the stream state. A failed open or a
  // failed write in the loop also leaves out failed and is caught here.
  out.close();
  if (!out) return VideoLocation::Failed;
  return VideoLocation::Written;
}

}  // namespace velna::core

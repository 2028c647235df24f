/*
 * Copies a HEIF file and walks its top-level boxes, and for each meta box finds the iinf, iloc and
 * idat children. iinf gives the ids of the EXIF and XMP items, and iloc gives where each item's
 * extents lie, either in the file or inside idat. Each item's extents are gathered into one buffer
 * and cleaned: EXIF loses its GPS directory and XMP has its location entries blanked. The bytes
 * are then written back over the same ranges, so the copy keeps the input's length. Any unreadable
 * box, breached limit, missing location or failed clean makes the whole result nothing, and so
 * does a file without an ftyp box.
 */
#include "core/preparation/heif_location.h"

#include <algorithm>
#include <map>
#include <string_view>

#include "core/preparation/byte_order.h"
#include "core/preparation/exif_location.h"
#include "core/preparation/iso_boxes.h"
#include "core/preparation/xmp_location.h"

namespace velna::core {
namespace {

using Bytes = std::vector<std::uint8_t>;
using byte_order::fourcc;

// Which cleaning an item gets in cleanItem.
enum class ItemKind { Exif, Xmp };

// Caps the sum of extent counts over all items of one iloc box, checked as each item is read.
constexpr std::uint64_t kMaxExtents = 65536;

struct Extent {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;  // 0: to the end of where it lies
};

struct ItemPlace {
  unsigned method = 0;  // 0 file offsets, 1 offsets into the idat box
  std::vector<Extent> extents;
};

// A cursor over one box's contents that fails softly at its end.
class Reader {
 public:
  // `at` and `end` are absolute positions in `bytes`; callers pass a box's payload and end, which
  // boxAt has kept within the buffer.
  Reader(std::span<const std::uint8_t> bytes, std::uint64_t at, std::uint64_t end) : bytes_(bytes), at_(at), end_(end) {}

  bool ok() const { return ok_; }
  std::uint64_t at() const { return at_; }
  // Reads `size` bytes big-endian. A size of 0 reads nothing and returns 0, which covers iloc
  // fields declared with no bytes. Any other size except 2, 4 or 8 fails. After a failure every
  // later read returns 0, so a caller can read a run of fields and check ok() once.
  std::uint64_t number(unsigned size) {
    if (size != 0 && size != 2 && size != 4 && size != 8) ok_ = false;
    // Written as a subtraction so that at_ + size can never wrap.
    if (!ok_ || end_ - at_ < size) {
      ok_ = false;
      return 0;
    }
    std::uint64_t value = 0;
    for (unsigned i = 0; i < size; ++i) value = value << 8 | bytes_[at_ + i];
    at_ += size;
    return value;
  }
  std::uint8_t byte() {
    if (!ok_ || at_ >= end_) {
      ok_ = false;
      return 0;
    }
    return bytes_[at_++];
  }
  // A zero-terminated string.
  std::string_view text() {
    const std::uint64_t begin = at_;
    while (ok_ && at_ < end_ && bytes_[at_] != 0) ++at_;
    // A string with no terminating zero before the end fails.
    if (at_ >= end_) {
      ok_ = false;
      return {};
    }
    const std::string_view value(reinterpret_cast<const char*>(bytes_.data() + begin), at_ - begin);
    // Steps over the terminating zero.
    ++at_;
    return value;
  }

 private:
  std::span<const std::uint8_t> bytes_;
  std::uint64_t at_;
  std::uint64_t end_;
  bool ok_ = true;
};

// Item ids of the EXIF and XMP items an "iinf" box lists.
std::optional<std::map<std::uint32_t, ItemKind>> readItemInfo(std::span<const std::uint8_t> bytes, const IsoBox& iinf) {
  Reader header(bytes, iinf.payload, iinf.end);
  const std::uint8_t version = header.byte();
  // The three flag bytes of the full box header are skipped.
  for (int i = 0; i < 3; ++i) header.byte();
  header.number(version == 0 ? 2 : 4);  // the entry count; the boxes themselves are walked
  if (!header.ok()) return std::nullopt;
  std::map<std::uint32_t, ItemKind> items;
  std::uint64_t at = header.at();
  // Each child box is walked to the end of iinf, and boxes other than infe are skipped.
  while (at < iinf.end) {
    const std::optional<IsoBox> infe = boxAt(bytes, at, iinf.end);
    if (!infe) return std::nullopt;
    at = infe->end;
    if (infe->type != fourcc("infe")) continue;
    Reader entry(bytes, infe->payload, infe->end);
    const std::uint8_t entryVersion = entry.byte();
    for (int i = 0; i < 3; ++i) entry.byte();
    if (entryVersion < 2) continue;  // no item type before version 2
    // The item id is 16-bit in version 2 and 32-bit from version 3.
    const auto id = static_cast<std::uint32_t>(entry.number(entryVersion == 2 ? 2 : 4));
    entry.number(2);  // protection index
    const auto type = static_cast<std::uint32_t>(entry.number(4));
    if (!entry.ok()) return std::nullopt;
    // EXIF items are recognised by type "Exif", and XMP items by type "mime" with a content type
    // starting "application/rdf+xml". Other items never enter the map and so are never edited.
    if (type == fourcc("Exif")) {
      items[id] = ItemKind::Exif;
    } else if (type == fourcc("mime")) {
      entry.text();  // item name
      const std::string_view contentType = entry.text();
      if (entry.ok() && contentType.starts_with("application/rdf+xml")) items[id] = ItemKind::Xmp;
    }
  }
  return items;
}

// Where each item's bytes lie, from the "iloc" box.
std::optional<std::map<std::uint32_t, ItemPlace>> readItemLocations(std::span<const std::uint8_t> bytes,
                                                                     const IsoBox& iloc) {
  Reader reader(bytes, iloc.payload, iloc.end);
  const std::uint8_t version = reader.byte();
  for (int i = 0; i < 3; ++i) reader.byte();
  const std::uint8_t sizes = reader.byte();
  const std::uint8_t moreSizes = reader.byte();
  // The sizes are packed in nibbles: 0x44 then 0x00 gives 4-byte offsets and lengths, no base
  // offset and no index.
  const unsigned offsetSize = sizes >> 4;
  const unsigned lengthSize = sizes & 0x0F;
  const unsigned baseOffsetSize = moreSizes >> 4;
  const unsigned indexSize = version >= 1 ? moreSizes & 0x0F : 0;
  // Only versions 0 to 2 are read.
  if (version > 2) return std::nullopt;
  const std::uint64_t count = reader.number(version < 2 ? 2 : 4);
  // Extents whose fields take no bytes cost nothing to list: without this
  // a few kilobytes could ask for millions of them.
  const bool sizeless = indexSize + offsetSize + lengthSize == 0;
  std::uint64_t listed = 0;
  std::map<std::uint32_t, ItemPlace> places;
  for (std::uint64_t i = 0; i < count && reader.ok(); ++i) {
    const auto id = static_cast<std::uint32_t>(reader.number(version < 2 ? 2 : 4));
    ItemPlace place;
    // The construction method is the low four bits of a field present from version 1; version 0
    // items keep method 0, file offsets.
    if (version >= 1) place.method = static_cast<unsigned>(reader.number(2) & 0x0F);
    reader.number(2);  // data reference index
    const std::uint64_t base = reader.number(baseOffsetSize);
    const std::uint64_t extents = reader.number(2);
    listed += extents;
    // A sizeless extent already covers its whole area, so an item listing more than one is refused
    // outright.
    if ((sizeless && extents > 1) || listed > kMaxExtents) return std::nullopt;
    for (std::uint64_t e = 0; e < extents && reader.ok(); ++e) {
      if (indexSize > 0) reader.number(indexSize);
      const std::uint64_t offset = reader.number(offsetSize);
      const std::uint64_t length = reader.number(lengthSize);
      // base + offset must not wrap around.
      if (offset > UINT64_MAX - base) return std::nullopt;
      place.extents.push_back({base + offset, length});
    }
    // A repeated id replaces the earlier entry.
    places[id] = std::move(place);
  }
  // Reads past the box end leave the reader failed, and that failure is reported here even if the
  // loop stopped early.
  if (!reader.ok()) return std::nullopt;
  return places;
}

// The file ranges an item's extents cover; nothing when one lies outside
// where it should or the item is larger than the limit.
std::optional<std::vector<Extent>> fileRanges(const ItemPlace& place, std::uint64_t fileSize,
                                              const std::optional<IsoBox>& idat) {
  std::uint64_t areaBegin = 0;
  std::uint64_t areaEnd = fileSize;
  // Method 0 offsets count from the file start and may reach the file end; method 1 offsets count
  // from the idat payload to idat's end.
  if (place.method == 1) {
    if (!idat) return std::nullopt;
    areaBegin = idat->payload;
    areaEnd = idat->end;
  } else if (place.method != 0) {
    return std::nullopt;
  }
  std::vector<Extent> ranges;
  std::uint64_t total = 0;
  for (const Extent& extent : place.extents) {
    if (extent.offset > areaEnd - areaBegin) return std::nullopt;
    const std::uint64_t begin = areaBegin + extent.offset;
    // Length 0 runs to the area end: with an idat payload at 200 and an end at 300, an extent at
    // offset 10 gives the range 210 to 300, length 90.
    const std::uint64_t length = extent.length == 0 ? areaEnd - begin : extent.length;
    if (length > areaEnd - begin) return std::nullopt;
    total += length;
    // The total is summed across all extents of the item, so an item split into many small ranges
    // still meets the limit.
    if (total > kMaxHeifMetadata) return std::nullopt;
    ranges.push_back({begin, length});
  }
  return ranges;
}

// The result tells whether the item could be edited; XMP blanking always reports success.
bool cleanItem(std::span<std::uint8_t> data, ItemKind kind) {
  if (kind == ItemKind::Xmp) {
    blankXmpEntries(data, XmpEntries::Location);
    return true;
  }
  // An EXIF item starts with the offset of the TIFF header after it.
  if (data.size() < 4) return false;
  const std::uint64_t headerOffset = byte_order::be32(data, 0);
  // With data.size() at least 4 this cannot underflow: for 100 bytes of data the TIFF header may
  // start at most 96 bytes after the offset field.
  if (headerOffset > data.size() - 4) return false;
  return removeExifGps(data.subspan(4 + headerOffset));
}

bool cleanMeta(std::span<std::uint8_t> file, const IsoBox& meta) {
  // meta is a full box, so its children start 4 bytes after the payload, past the version and
  // flags.
  if (meta.end - meta.begin > kMaxHeifMetadata || meta.end - meta.payload < 4) return false;
  std::optional<IsoBox> iinf;
  std::optional<IsoBox> iloc;
  std::optional<IsoBox> idat;
  for (std::uint64_t at = meta.payload + 4; at < meta.end;) {
    const std::optional<IsoBox> child = boxAt(file, at, meta.end);
    if (!child) return false;
    // When a child type repeats, the last box of that type is used.
    if (child->type == fourcc("iinf")) iinf = child;
    if (child->type == fourcc("iloc")) iloc = child;
    if (child->type == fourcc("idat")) idat = child;
    at = child->end;
  }
  if (!iinf) return true;  // no items, no metadata items
  const auto items = readItemInfo(file, *iinf);
  if (!items) return false;
  if (items->empty()) return true;
  // Metadata items with no iloc box cannot be located, so the file is refused.
  if (!iloc) return false;
  const auto places = readItemLocations(file, *iloc);
  if (!places) return false;
  for (const auto& [id, kind] : *items) {
    const auto place = places->find(id);
    // Every metadata item must have a location.
    if (place == places->end()) return false;
    const auto ranges = fileRanges(place->second, file.size(), idat);
    if (!ranges) return false;
    // The extents are joined into one contiguous buffer so that an attribute split across two
    // extents is edited as a whole.
    Bytes data;
    for (const Extent& range : *ranges) {
      data.insert(data.end(), file.begin() + static_cast<std::ptrdiff_t>(range.offset),
                  file.begin() + static_cast<std::ptrdiff_t>(range.offset + range.length));
    }
    if (!cleanItem(data, kind)) return false;
    std::size_t from = 0;
    // Cleaning keeps the size, so each range takes back its own slice, in the order the ranges
    // were gathered.
    for (const Extent& range : *ranges) {
      std::copy_n(data.begin() + static_cast<std::ptrdiff_t>(from), range.length,
                  file.begin() + static_cast<std::ptrdiff_t>(range.offset));
      from += range.length;
    }
  }
  return true;
}

}  // namespace

std::optional<Bytes> removeHeifLocation(std::span<const std::uint8_t> heif) {
  // Works on a copy, leaving the input untouched.
  Bytes out(heif.begin(), heif.end());
  bool sawFileType = false;
  for (std::uint64_t at = 0; at < out.size();) {
    const std::optional<IsoBox> box = boxAt(out, at, out.size());
    if (!box) return std::nullopt;
    // An ftyp box is accepted anywhere among the top-level boxes.
    sawFileType = sawFileType || box->type == fourcc("ftyp");
    if (box->type == fourcc("meta") && !cleanMeta(out, *box)) return std::nullopt;
    at = box->end;
  }
  if (!sawFileType) return std::nullopt;
  return out;
}

}  // namespace velna::core

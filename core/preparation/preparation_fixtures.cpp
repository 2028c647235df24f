/*
 * Builds test inputs for the preparation code: byte-level JPEG segments, TIFF blocks, PNG chunks,
 * ISO boxes and WAV files, plus pictures drawn and saved with libvips and metadata read or written
 * by running exiftool through the shell. TempFolder gives a test a scratch directory that is
 * deleted with its contents when the object is destroyed.
 */
#include "core/preparation/preparation_fixtures.h"

#include <array>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "core/preparation/picture_codec.h"

// The HEVC encoder that makes the HEIC fixtures keeps one allocation until
// the process ends; the program itself never encodes HEVC.
extern "C" const char* __lsan_default_suppressions() { return "leak:libx265.so\n"; }

namespace velna::core::testing {

Bytes bytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

Bytes readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

void appendBe32(Bytes& bytes, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<std::uint8_t>(value >> shift));
}

TempFolder::TempFolder() {
  // mkdtemp replaces the trailing XXXXXX inside the buffer itself, so afterwards the pattern
  // string holds the created folder's name.
  std::string pattern = (std::filesystem::temp_directory_path() / "velna-preparation-XXXXXX").string();
  if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("no temporary folder");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

int run(const std::string& command) {
  const int status = std::system(command.c_str());
  // A command that did not exit normally, such as one killed by a signal, yields -1 instead of an
  // exit code.
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

nlohmann::json exifTags(const std::filesystem::path& path) {
  const std::filesystem::path out = path.string() + ".tags.json";
  // With -j exiftool prints a JSON array with one object per file; -G1 prefixes each tag name with
  // its group and -n keeps values numeric.
  if (run("exiftool -j -a -G1 -n " + quoted(path) + " > " + quoted(out) + " 2>/dev/null") != 0) {
    throw std::runtime_error("exiftool failed");
  }
  std::ifstream in(out);
  const nlohmann::json tags = nlohmann::json::parse(in).at(0);
  std::filesystem::remove(out);
  return tags;
}

std::vector<std::string> locationTags(const nlohmann::json& tags) {
  std::vector<std::string> found;
  for (const auto& [name, value] : tags.items()) {
    // A tag counts as location when its name contains any of the three substrings, whatever its
    // group prefix.
    if (name.find("GPS") != std::string::npos || name.find("Location") != std::string::npos ||
        name.find("xyz") != std::string::npos) {
      found.push_back(name);
    }
  }
  return found;
}

void addGps(const std::filesystem::path& path) {
  const std::string command = "exiftool -q -overwrite_original -GPSLatitude=52.52 -GPSLatitudeRef=N "
                              "-GPSLongitude=13.405 -GPSLongitudeRef=E -XMP-exif:GPSLatitude=52.52N "
                              "-XMP-exif:GPSLongitude=13.405E " + quoted(path);
  if (run(command) != 0) throw std::runtime_error("exiftool could not write GPS tags");
}

namespace {

// Writes TIFF numbers in one byte order.
class TiffWriter {
 public:
  explicit TiffWriter(bool little) : little_(little) {}
  void u16(std::uint32_t value) { put(value, 2); }
  void u32(std::uint32_t value) { put(value, 4); }
  void raw(std::string_view text) { bytes_.insert(bytes_.end(), text.begin(), text.end()); }
  // A SHORT value sits in the first two bytes of the 4-byte value field with two zero bytes after
  // it; any other value fills the whole field.
  void entry(std::uint32_t tag, std::uint32_t type, std::uint32_t count, std::uint32_t value, bool shortValue) {
    u16(tag);
    u16(type);
    u32(count);
    if (shortValue) {
      u16(value);
      u16(0);
    } else {
      u32(value);
    }
  }
  Bytes bytes() const { return bytes_; }

 private:
  void put(std::uint32_t value, int size) {
    for (int i = 0; i < size; ++i) {
      // Little-endian writes the low byte first and big-endian the high byte first, so 42 as u16
      // is 2A 00 or 00 2A.
      const int shift = little_ ? 8 * i : 8 * (size - 1 - i);
      bytes_.push_back(static_cast<std::uint8_t>(value >> shift));
    }
  }
  bool little_;
  Bytes bytes_;
};

}  // namespace

Bytes tiffWithGps(bool littleEndian, int orientation) {
  // Layout: header (8), main directory at 8 with 3 entries (2 + 36 + 4 = 42,
  // to 50), make text at 50 (8 bytes), GPS directory at 58 with 2 entries
  // (2 + 24 + 4 = 30, to 88), latitude rationals at 88 (24 bytes, to 112).
  TiffWriter tiff(littleEndian);
  tiff.raw(littleEndian ? "II" : "MM");
  tiff.u16(42);
  tiff.u32(8);
  tiff.u16(3);
  tiff.entry(0x010F, 2, 8, 50, false);           // Make, 8 ASCII bytes at 50
  tiff.entry(0x0112, 3, 1, static_cast<std::uint32_t>(orientation), true);
  tiff.entry(0x8825, 4, 1, 58, false);           // GPS directory at 58
  // A zero offset to the next directory makes the main directory the only one in its chain.
  tiff.u32(0);
  tiff.raw(std::string_view("Camera\0\0", 8));
  tiff.u16(2);
  // Two ASCII bytes fit inline in the value field; the shift puts 'N' in the first byte whichever
  // order u32 writes, with a zero terminator after it.
  tiff.entry(0x0001, 2, 2, 'N' << (littleEndian ? 0 : 24), false);  // GPSLatitudeRef "N"
  tiff.entry(0x0002, 5, 3, 88, false);                              // GPSLatitude at 88
  tiff.u32(0);
  // Three rationals, 52/1, 31/1 and 12/1, at offset 88 where the latitude entry points.
  for (const std::uint32_t value : {52u, 1u, 31u, 1u, 12u, 1u}) tiff.u32(value);
  return tiff.bytes();
}

Bytes segment(std::uint8_t marker, const Bytes& payload) {
  // The length counts its own two bytes plus the payload but not the marker, so a 10-byte payload
  // gives 00 0C.
  const std::size_t length = payload.size() + 2;
  Bytes bytes = {0xFF, marker, static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(length & 0xFF)};
  bytes.insert(bytes.end(), payload.begin(), payload.end());
  return bytes;
}

Bytes plainJpeg(int width, int height, int quality) {
  startImaging();
  const vips::VImage noise = vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", 40.0));
  const vips::VImage colour = vips::VImage::bandjoin(
      std::vector<vips::VImage>{noise, vips::VImage::gaussnoise(width, height), vips::VImage::gaussnoise(width, height)});
  return encodeJpeg(colour.cast(VIPS_FORMAT_UCHAR).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB)),
                    quality);
}

vips::VImage photoLike(int width, int height, double grain, bool alpha) {
  startImaging();
  const vips::VImage at = vips::VImage::xyz(width, height);
  const double sx = 255.0 / width;
  const double sy = 255.0 / height;
  vips::VImage picture = vips::VImage::bandjoin(std::vector<vips::VImage>{
      at[0] * sx * 0.6 + at[1] * sy * 0.3, at[1] * sy * 0.8, (at[0] * sx + at[1] * sy) * 0.4});
  if (grain > 0) {
    // gaussnoise centres its values on 128 by default, so subtracting 128 adds grain without
    // shifting the mean brightness.
    picture = picture + vips::VImage::gaussnoise(width, height, vips::VImage::option()->set("sigma", grain)) - 128;
  }
  if (alpha) picture = picture.bandjoin(255 - at[0] * sx);
  return picture.cast(VIPS_FORMAT_UCHAR).copy(vips::VImage::option()->set("interpretation", VIPS_INTERPRETATION_sRGB));
}

void savePicture(const vips::VImage& picture, const std::filesystem::path& path, int quality) {
  vips::VOption* options = vips::VImage::option()->set("strip", true);
  if (path.extension() != ".png") options->set("Q", quality);
  picture.write_to_file(path.c_str(), options);
}

void saveAnimatedGif(const std::filesystem::path& path) {
  startImaging();
  std::vector<vips::VImage> frames;
  // Each frame is the same gradient scaled by 0.3, 0.6 and 0.9, so the frames differ only in
  // brightness.
  for (int i = 0; i < 3; ++i) frames.push_back(photoLike(40, 30, 0, false) * (0.3 + 0.3 * i));
  vips::VImage strip = vips::VImage::arrayjoin(frames, vips::VImage::option()->set("across", 1))
                           .cast(VIPS_FORMAT_UCHAR)
                           .copy();
  // arrayjoin with across 1 stacks the frames vertically into one 40×90 strip; page-height tells
  // the GIF saver that every 30 rows form one frame.
  strip.set("page-height", 30);
  strip.gifsave(path.c_str());
}

Bytes withSegments(const Bytes& jpeg, const std::vector<Bytes>& segments) {
  std::size_t at = 2;
  // An APP0 segment starting at 2 takes 2 marker bytes plus its length, which already counts the
  // length field, so it ends at 4 + length; a length of 16 puts the new segments at 20.
  if (jpeg.size() > 4 && jpeg[2] == 0xFF && jpeg[3] == 0xE0) at = 4 + (jpeg[4] << 8 | jpeg[5]);
  Bytes out(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(at));
  for (const Bytes& piece : segments) out.insert(out.end(), piece.begin(), piece.end());
  out.insert(out.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(at), jpeg.end());
  return out;
}

std::vector<std::uint8_t> jpegMarkers(const Bytes& jpeg) {
  std::vector<std::uint8_t> markers;
  std::size_t at = 2;
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF) {
    const std::uint8_t marker = jpeg[at + 1];
    markers.push_back(marker);
    // Stops at start-of-scan because coded image data follows it; the walk also ends at the first
    // byte that isn't 0xFF or when fewer than four bytes remain.
    if (marker == 0xDA) break;
    at += 2 + (jpeg[at + 2] << 8 | jpeg[at + 3]);
  }
  return markers;
}

Bytes pngChunk(std::string_view type, const Bytes& data) {
  static const std::array<std::uint32_t, 256> table = [] {
    std::array<std::uint32_t, 256> values{};
    for (std::uint32_t n = 0; n < 256; ++n) {
      std::uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) != 0 ? 0xEDB88320U ^ (c >> 1) : c >> 1;
      values[n] = c;
    }
    return values;
  }();
  Bytes chunk;
  appendBe32(chunk, static_cast<std::uint32_t>(data.size()));
  chunk.insert(chunk.end(), type.begin(), type.end());
  chunk.insert(chunk.end(), data.begin(), data.end());
  std::uint32_t crc = 0xFFFFFFFFU;
  // The CRC covers the type and the data but not the 4-byte length, hence the start at index 4.
  for (std::size_t i = 4; i < chunk.size(); ++i) crc = table[(crc ^ chunk[i]) & 0xFF] ^ (crc >> 8);
  appendBe32(chunk, crc ^ 0xFFFFFFFFU);
  return chunk;
}

Bytes isoBox(std::string_view type, const Bytes& contents) {
  Bytes box;
  // The size counts the 8-byte size and type header, so 10 bytes of contents give 18.
  appendBe32(box, static_cast<std::uint32_t>(contents.size() + 8));
  box.insert(box.end(), type.begin(), type.end());
  box.insert(box.end(), contents.begin(), contents.end());
  return box;
}

Bytes fullBox(std::string_view type, std::uint8_t version, const Bytes& contents) {
  Bytes withHeader = {version, 0, 0, 0};
  withHeader.insert(withHeader.end(), contents.begin(), contents.end());
  return isoBox(type, withHeader);
}

Bytes wav(const std::vector<std::int16_t>& samples) {
  const auto dataSize = static_cast<std::uint32_t>(samples.size() * 2);
  Bytes out = bytesOf("RIFF");
  const auto le32 = [&out](std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  };
  const auto le16 = [&out](std::uint32_t value) {
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
  };
  // The RIFF size counts everything after its first 8 bytes: 4 for WAVE, 24 for the fmt chunk and
  // 8 for the data header, so 100 samples give 36 + 200 = 236.
  le32(36 + dataSize);
  for (const char c : std::string_view("WAVEfmt ")) out.push_back(static_cast<std::uint8_t>(c));
  le32(16);
  le16(1);      // PCM
  le16(1);      // mono
  le32(8000);   // rate
  le32(16000);  // bytes per second
  le16(2);      // block
  le16(16);     // bits
  for (const char c : std::string_view("data")) out.push_back(static_cast<std::uint8_t>(c));
  le32(dataSize);
  for (const std::int16_t sample : samples) le16(static_cast<std::uint16_t>(sample));
  return out;
}

}  // namespace velna::core::testing

// Pictures, boxes and files the preparation tests build while they run.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>
#include <vips/vips8>

namespace velna::core::testing {

using Bytes = std::vector<std::uint8_t>;

Bytes bytesOf(std::string_view text);
Bytes readBytes(const std::filesystem::path& path);
void writeBytes(const std::filesystem::path& path, const Bytes& bytes);
Bytes concat(std::initializer_list<Bytes> parts);
void appendBe32(Bytes& bytes, std::uint32_t value);

// A folder removed with everything in it when the test ends.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

 private:
  std::filesystem::path path_;
};

// Runs a shell command; its exit status.
int run(const std::string& command);
std::string quoted(const std::filesystem::path& path);

// Every tag exiftool reads from a file, grouped ("GPS:GPSLatitude" …).
nlohmann::json exifTags(const std::filesystem::path& path);
// The names of the tags that say where the picture or video was taken.
std::vector<std::string> locationTags(const nlohmann::json& tags);
// Writes GPS coordinates (EXIF and XMP) into a picture with exiftool.
void addGps(const std::filesystem::path& path);

// A TIFF structure (EXIF data): a main directory with the camera make, the
// orientation and a pointer to a GPS directory with latitude values.
Bytes tiffWithGps(bool littleEndian, int orientation);
// A JPEG segment: marker, length, payload.
Bytes segment(std::uint8_t marker, const Bytes& payload);
// A JPEG of `width`×`height` noise without metadata.
Bytes plainJpeg(int width, int height, int quality);
// The JPEG with `segments` put right after its start marker (and its JFIF
// segment when it has one).
Bytes withSegments(const Bytes& jpeg, const std::vector<Bytes>& segments);
// The markers of a JPEG's segments before its image data, in order.
std::vector<std::uint8_t> jpegMarkers(const Bytes& jpeg);

// A photo-like picture: gradients with noise of `grain` (0 for none), and
// with `alpha` an alpha channel that fades out to the right.
vips::VImage photoLike(int width, int height, double grain, bool alpha);
// Saves a picture with the imaging library (the format follows the name).
void savePicture(const vips::VImage& picture, const std::filesystem::path& path, int quality);
// An animated GIF of three frames.
void saveAnimatedGif(const std::filesystem::path& path);

// A PNG chunk with its CRC.
Bytes pngChunk(std::string_view type, const Bytes& data);

// An ISO box; a full box has version and flags before its contents.
Bytes isoBox(std::string_view type, const Bytes& contents);
Bytes fullBox(std::string_view type, std::uint8_t version, const Bytes& contents);

// A mono 16-bit WAV of the given samples at 8 kHz.
Bytes wav(const std::vector<std::int16_t>& samples);

}  // namespace velna::core::testing

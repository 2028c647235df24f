/*
 * Removes location data from a file sent as a file without re-encoding it. The first 64 bytes pick
 * the path. Recognised picture formats go through removePictureLocation in light JPEG mode, TIFF
 * headers through removeExifGps on a copy, and box-shaped or video-kind files through cleanVideo.
 * A copy is written to the work folder only when the bytes changed. A picture or TIFF that cannot
 * be cleaned is refused with the photo location text.
 */
#include "core/preparation/file_location.h"

#include <array>
#include <fstream>
#include <string>

#include "core/preparation/exif_location.h"
#include "core/preparation/picked_kind.h"
#include "core/preparation/picture_location.h"
#include "core/preparation/preparation_failed.h"
#include "core/preparation/video_cleaning.h"
#include "core/preparation/work_files.h"

namespace velna::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes head(const std::filesystem::path& path) {
  // Only the first 64 bytes are examined. A shorter or unreadable file yields fewer, down to none,
  // and the size checks below then fail.
  Bytes bytes(64);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
  return bytes;
}

bool isTiff(const Bytes& start) {
  return start.size() >= 4 && ((start[0] == 'I' && start[1] == 'I' && start[2] == 42 && start[3] == 0) ||
                               (start[0] == 'M' && start[1] == 'M' && start[2] == 0 && start[3] == 42));
}

// An ISO box file that is not a HEIF picture: MP4, MOV and their kin.
bool isBoxVideo(const Bytes& start) {
  // A box file starts with a 4-byte size and then a 4-byte type, and these are types such a file
  // may begin with. Picture formats are checked first in cleanFileLocation, so an ftyp file
  // reaching here was not recognised as a picture.
  static constexpr std::array<std::string_view, 7> kFirst = {"ftyp", "moov", "mdat", "wide", "free", "skip", "pnot"};
  if (start.size() < 8) return false;
  const std::string_view type(reinterpret_cast<const char*>(start.data() + 4), 4);
  return std::find(kFirst.begin(), kFirst.end(), type) != kFirst.end();
}

std::optional<std::filesystem::path> written(const std::filesystem::path& workDir, std::string_view name,
                                             std::string_view fallback, const Bytes& original, const Bytes& cleaned) {
  // Unchanged bytes give nothing, so a file with no location is sent as it is rather than copied.
  if (cleaned == original) return std::nullopt;
  const std::string extension = lowerExtension(name);
  // The name's extension is kept unless it is empty or longer than 8 characters; otherwise the
  // format's own extension is used. For example, a TIFF named "scan" is written with "tiff".
  return writeWorkFile(workDir, extension.empty() || extension.size() > 8 ? fallback : extension, cleaned);
}

}  // namespace

std::optional<std::filesystem::path> cleanFileLocation(const std::filesystem::path& input,
                                                       const std::filesystem::path& workDir, std::string_view name,
                                                       std::string_view mime) {
  const Bytes start = head(input);
  const PictureFormat format = detectPictureFormat(start);
  if (format != PictureFormat::Other) {
    const Bytes bytes = readWholeFile(input);
    const std::optional<Bytes> cleaned = removePictureLocation(bytes, format, JpegMode::Light);
    if (!cleaned) throw PreparationFailed(preparation_texts::kPhotoLocation);
    return written(workDir, name, *pictureExtension(format), bytes, *cleaned);
  }
  if (isTiff(start)) {
    const Bytes bytes = readWholeFile(input);
    Bytes cleaned = bytes;
    // Edited on a copy so that written can compare it with the original bytes.
    if (!removeExifGps(cleaned)) throw PreparationFailed(preparation_texts::kPhotoLocation);
    return written(workDir, name, "tiff", bytes, cleaned);
  }
  // Content is checked first, then name and type, so a file pickedKind calls a video reaches
  // cleanVideo even without a box signature.
  if (isBoxVideo(start) || pickedKind(name, mime, SendAs::Detected) == MediaKind::Video) {
    return cleanVideo(input, workDir, name, mime);
  }
  return std::nullopt;
}

}  // namespace velna::core

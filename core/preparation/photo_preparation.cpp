/*
 * Prepares a picked photo for sending. preparePhoto reads the whole file, detects its format and
 * decodes it under a 15-second deadline, at thumbnail size when it is sent as picked. fromPicture
 * then computes the thumbnail and placeholder and chooses between the original bytes without their
 * location (sendCleaned), a re-encoding of the decoded picture, or a smaller copy (both through
 * sendEncoded). When decoding or that choice fails, preparePhoto falls back to the cleaned bytes,
 * then to a re-encoding, and otherwise rethrows.
 */
#include "core/preparation/photo_preparation.h"

#include <algorithm>
#include <chrono>
#include <exception>

#include "core/preparation/inline_images.h"
#include "core/preparation/picked_kind.h"
#include "core/preparation/picture_codec.h"
#include "core/preparation/picture_location.h"
#include "core/preparation/smaller_copy.h"
#include "core/preparation/work_files.h"

namespace velna::core {
namespace {

using Bytes = std::vector<std::uint8_t>;

constexpr std::chrono::milliseconds kPhotoBudget{15000};
constexpr std::string_view kUnnamedPicture = "image";
constexpr std::int64_t kUnconvertedHeicVersion = 3;

// The name with the detected format's extension, unless it already has it
// ("jpeg" and "heif" count as having it).
std::string correctedName(std::string_view name, PictureFormat format) {
  // E.g. "IMG.jpeg" detected as JPEG keeps its name; a mismatched or empty name goes through
  // withExtension, which gets kUnnamedPicture for the empty case.
  const std::string current = lowerExtension(name);
  // pictureExtension is dereferenced unchecked, so the format must be one that has an extension.
  const std::string_view wanted = *pictureExtension(format);
  const bool matches = current == wanted || (wanted == "jpg" && current == "jpeg") ||
                       (wanted == "heic" && current == "heif");
  if (matches && !name.empty()) return std::string(name);
  return withExtension(name, wanted, kUnnamedPicture);
}

// name is a view into the caller's string, which must outlive the input.
struct PhotoInput {
  std::filesystem::path workDir;
  std::string_view name;
  Bytes bytes;
  PictureFormat format = PictureFormat::Other;
};

// The picture's own bytes, cleaned; written to the work folder only when
// cleaning changed them.
PreparedAttachment sendCleaned(const PhotoInput& input, Bytes cleaned) {
  PreparedAttachment result;
  result.kind = MediaKind::Photo;
  result.meta.mime = std::string(*pictureMime(input.format));
  result.meta.name = correctedName(input.name, input.format);
  // When cleaning changed nothing, output stays empty and the picked file itself is sent.
  if (cleaned != input.bytes) result.output = writeWorkFile(input.workDir, *pictureExtension(input.format), cleaned);
  return result;
}

PreparedAttachment sendEncoded(const PhotoInput& input, const EncodedPicture& encoded) {
  PreparedAttachment result;
  result.kind = MediaKind::Photo;
  result.meta.mime = std::string(encoded.mime);
  result.meta.name = withExtension(input.name, encoded.extension, kUnnamedPicture);
  result.meta.width = encoded.width;
  result.meta.height = encoded.height;
  result.output = writeWorkFile(input.workDir, encoded.extension, encoded.bytes);
  return result;
}

PreparedAttachment fromPicture(const PhotoInput& input, const Picture& picture, PhotoSize size,
                               const Deadline& deadline) {
  // The previews are made before the size is chosen, from the decoded picture, which is reduced
  // when sent as picked.
  std::optional<std::string> thumbnail = thumbnailAddress(picture.image, deadline);
  std::string placeholder = placeholderAddress(picture.image);
  deadline.check();
  // A HEIC never counts as already small, so a smaller copy of one is always converted.
  const bool alreadySmall = std::max(picture.width, picture.height) <= kSmallerCopyEdge &&
                            input.bytes.size() <= kSmallerCopyBytes && input.format != PictureFormat::Heic;
  PreparedAttachment result;
  // Full mode rebuilds the file with only the needed segments when a smaller copy was asked but
  // re-encoding is not used.
  if (size == PhotoSize::AsPicked || alreadySmall || picture.animated) {
    const JpegMode mode = size == PhotoSize::Smaller ? JpegMode::Full : JpegMode::Light;
    if (std::optional<Bytes> cleaned = removePictureLocation(input.bytes, input.format, mode)) {
      result = sendCleaned(input, std::move(*cleaned));
      result.meta.width = picture.width;
      result.meta.height = picture.height;
      // The version marks a HEIC sent unconverted.
      if (input.format == PictureFormat::Heic) result.meta.version = kUnconvertedHeicVersion;
    } else {
      // Cleaning failed: a reduced picture is decoded again at full size before re-encoding, so
      // the copy keeps the full resolution.
      result = sendEncoded(input, reencodePicture(picture.reduced ? decodePicture(input.bytes, input.format) : picture));
    }
  } else {
    result = sendEncoded(input, encodeSmallerCopy(picture, deadline));
  }
  // Set after the branch, because the assignments above replace the whole result.
  result.meta.thumbnail = std::move(thumbnail);
  result.meta.placeholder = std::move(placeholder);
  return result;
}

}  // namespace

PreparedAttachment preparePhoto(const std::filesystem::path& inputPath, const std::filesystem::path& workDir,
                                std::string_view name, PhotoSize size) {
  PhotoInput input{workDir, name, readWholeFile(inputPath), PictureFormat::Other};
  input.format = detectPictureFormat(input.bytes);
  const Deadline deadline(kPhotoBudget);
  std::optional<Picture> picture;
  std::exception_ptr decoderText;
  try {
    // Sent as picked, the picture is only seen at thumbnail size here.
    picture = size == PhotoSize::AsPicked ? decodeReduced(input.bytes, input.format, kLargestThumbnailEdge)
                                          : decodePicture(input.bytes, input.format);
    deadline.check();
    return fromPicture(input, *picture, size, deadline);
  } catch (const PreparationFailed&) {
    // Kept to rethrow only when every fallback below also fails.
    decoderText = std::current_exception();  // the HEIC decoder's own text
  } catch (const PictureUnreadable&) {
  } catch (const PreparationTimedOut&) {
  }
  // The fallbacks: the picture as it is without its location, else the
  // decoded picture re-encoded, else nothing is sent.
  if (std::optional<Bytes> cleaned = removePictureLocation(input.bytes, input.format, JpegMode::Light)) {
    PreparedAttachment result = sendCleaned(input, std::move(*cleaned));
    // Without a decoded picture there is no size or thumbnail, so a HEIC goes as a plain file.
    if (input.format == PictureFormat::Heic) result.kind = MediaKind::File;
    return result;
  }
  // A picture decoded before the failure, e.g. before a time-out, can still be re-encoded.
  if (picture) {
    try {
      return sendEncoded(input, reencodePicture(picture->reduced ? decodePicture(input.bytes, input.format) : *picture));
    } catch (const PictureUnreadable&) {
    } catch (const PreparationFailed&) {
    }
  }
  if (decoderText) std::rethrow_exception(decoderText);
  // Used when no decoder text was saved: nothing could be sent without the location.
  throw PreparationFailed(preparation_texts::kPhotoLocation);
}

}  // namespace velna::core

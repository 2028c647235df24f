/*
 * Turns a picked file into a PreparedAttachment along a single path. Voice recordings are handled
 * first. Photos and videos follow by their detected kind, and everything else becomes a plain file
 * with its location cleaned and, for documents, a summary and thumbnail. smallerCopy reruns photo
 * preparation at the smaller size and accepts the result only when it is a photo file smaller than
 * the input.
 */
#include "core/preparation/prepare_attachment.h"

#include "core/preparation/document_summary.h"
#include "core/preparation/file_location.h"
#include "core/preparation/photo_preparation.h"
#include "core/preparation/picked_kind.h"
#include "core/preparation/video_preparation.h"

namespace velna::core {
namespace {

constexpr std::string_view kUnknownType = "application/octet-stream";

PreparedAttachment prepareFile(const std::filesystem::path& input, const std::filesystem::path& workDir,
                               const PrepareOptions& options) {
  PreparedAttachment result;
  result.kind = MediaKind::File;
  // An empty picker type is sent as the generic binary type; the name is set only when one was
  // given.
  result.meta.mime = options.mime.empty() ? std::string(kUnknownType) : options.mime;
  if (!options.name.empty()) result.meta.name = options.name;
  // The document summary and thumbnail below are read from the original input, not from the
  // cleaned output.
  result.output = cleanFileLocation(input, workDir, options.name, options.mime);
  if (const std::optional<DocKind> kind = documentKind(options.name, options.mime)) {
    if (std::optional<DocumentFacts> facts = readDocumentFacts(input, *kind)) {
      result.meta.doc = std::move(facts->summary);
      result.meta.thumbnail = std::move(facts->thumbnail);
    }
  }
  return result;
}

std::uintmax_t sizeOf(const std::filesystem::path& path) {
  std::error_code error;
  const std::uintmax_t size = std::filesystem::file_size(path, error);
  // An unreadable size counts as the largest possible, so a copy whose size cannot be read is
  // never accepted as smaller.
  return error ? UINTMAX_MAX : size;
}

}  // namespace

PreparedAttachment prepareAttachment(const std::filesystem::path& input, const std::filesystem::path& workDir,
                                     const PrepareOptions& options) {
  // Voice is checked before the kind, so a recording never goes through pickedKind; a Voice kind
  // coming from pickedKind is sent as a plain file.
  if (options.voice) return prepareVoice(input, workDir, options.mime);
  switch (pickedKind(options.name, options.mime, options.asFile ? SendAs::File : SendAs::Detected)) {
    case MediaKind::Photo:
      return preparePhoto(input, workDir, options.name, options.smaller ? PhotoSize::Smaller : PhotoSize::AsPicked);
    case MediaKind::Video: return prepareVideo(input, workDir, options.name, options.mime);
    case MediaKind::File:
    case MediaKind::Voice: break;
  }
  return prepareFile(input, workDir, options);
}

PreparedAttachment smallerCopy(const std::filesystem::path& input, const std::filesystem::path& workDir,
                               const MediaDescriptor& meta) {
  PreparedAttachment copy;
  try {
    copy = preparePhoto(input, workDir, meta.name.value_or(""), PhotoSize::Smaller);
  } catch (const std::exception&) {
    // Whatever stopped it, the user is told the copy could not be made.
    throw PreparationFailed(preparation_texts::kNoSmallerCopy);
  }
  if (copy.kind != MediaKind::Photo || !copy.output || sizeOf(*copy.output) >= sizeOf(input)) {
    if (copy.output) std::filesystem::remove(*copy.output);
    throw PreparationFailed(preparation_texts::kNoSmallerCopy);
  }
  return copy;
}

}  // namespace velna::core

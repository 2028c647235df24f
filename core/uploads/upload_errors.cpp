/*
 * Builds the user-visible texts of the upload failures: the slow and cancelled cases use fixed
 * texts, and a storage refusal includes its HTTP status.
 */
#include "core/uploads/upload_errors.h"

#include "core/media/media_texts.h"

namespace velna::core {

SlowConnection::SlowConnection() : UploadFailed(std::string(media_texts::kTooSlow)) {}

UploadCancelled::UploadCancelled() : std::runtime_error(std::string(media_texts::kCancelled)) {}

StorageRefused::StorageRefused(int httpStatus)
    : std::runtime_error("Upload failed (" + std::to_string(httpStatus) + ")"), status(httpStatus) {}

}  // namespace velna::core

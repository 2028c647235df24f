// The texts of sending and opening attachments, as the user sees them.
#pragma once

#include <string_view>

namespace velna::core::media_texts {

// The 2 GB here is kFileSizeLimit in upload_layout.h, 2147483648 bytes; if that limit changes,
// this text must change with it.
inline constexpr std::string_view kTooLarge = "Files can be up to 2 GB.";
inline constexpr std::string_view kTooSlow = "The connection is too slow to send this file.";
inline constexpr std::string_view kCancelled = "The upload was cancelled.";
inline constexpr std::string_view kInterrupted = "The upload was interrupted.";
inline constexpr std::string_view kExpired = "This upload had expired, so it is starting again.";
inline constexpr std::string_view kFileChanged = "The file changed since the upload started, so it is starting again.";
inline constexpr std::string_view kSplitDifferently = "The server split the file differently.";
inline constexpr std::string_view kNoUploadAddress = "The server did not give an upload address.";
inline constexpr std::string_view kPartsMissing = "Some parts of this file did not arrive. Try again.";
inline constexpr std::string_view kBadSavedKey = "The saved upload key is not valid.";
// Shown for a damaged chunk size, a bad key, IV or size, a differing digest, a chunk that does not
// open, or a stored object whose size differs from the descriptor's.
inline constexpr std::string_view kDoesNotMatch = "This file did not match what the sender sent, so it was not opened.";
inline constexpr std::string_view kMissingFile = "This file is no longer on this device. Attach it again.";
inline constexpr std::string_view kDidNotFinish = "The upload did not finish. Try again.";
inline constexpr std::string_view kNotSent = "This message was not sent. Try again.";
// Shown when formatOf finds a descriptor version other than absent, 1, 2 or 3.
inline constexpr std::string_view kUpdateToOpen = "Update Velna to open this file.";
// Shown when storage or the address request fails or answers an error status.
inline constexpr std::string_view kCannotDownload = "This file could not be downloaded. Try again.";

}  // namespace velna::core::media_texts

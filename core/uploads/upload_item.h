// One attachment on its way out: what the queue keeps of it in the sealed
// store under "upload:" + id, from the moment it is added until its message
// is handed to the outbox. Its bytes wait in the upload spool under the id.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/content/content.h"
#include "core/store/value.h"
#include "core/uploads/storage_upload.h"

namespace velna::core {

inline constexpr std::string_view kUploadKeyPrefix = "upload:";

enum class UploadStatus { Queued, Uploading, Sending, Failed };
std::string_view uploadStatusName(UploadStatus status);

struct UploadItem {
  std::string id;  // also the spool id and the message's client id
  std::string chatId;
  std::string threadRoot;  // empty outside threads
  MediaKind kind = MediaKind::File;
  // The prepared descriptor without storage fields (key, file key, IV,
  // digest); `mime` and `name` always set.
  MediaDescriptor meta;
  std::uint64_t size = 0;
  std::int64_t order = 0;
  std::string createdAt;
  UploadStatus status = UploadStatus::Queued;
  int attempts = 0;
  bool persisted = true;
  std::optional<std::string> caption;
  std::optional<std::string> replyTo;
  std::optional<Album> album;
  std::vector<std::string> mentions;
  std::optional<std::string> transcript;
  std::optional<std::string> purpose;
  std::optional<MultipartState> chunked;
  std::optional<MediaDescriptor> ref;  // the finished descriptor
  std::optional<std::string> error;
  std::optional<std::string> errorCode;
};

// The stored form; the store boundary is the only place it is JSON.
Value uploadItemValue(const UploadItem& item);
// Nothing for a value that is not an item this program wrote.
std::optional<UploadItem> readUploadItem(const Value& value);

// The message content that announces a finished item.
Json mediaMessageContent(const UploadItem& item);

}  // namespace velna::core

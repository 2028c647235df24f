/*
 * Converts an upload item to and from its stored JSON form, and builds the media message content
 * that announces it. Writing leaves out optional fields that are unset. Reading requires id, chat,
 * kind, status, size, order and an acceptable meta, and returns nothing if any of them is missing
 * or malformed. Optional fields that are absent or of the wrong type simply come back empty.
 * Status names are stored by their position in one table, so that table's order must match the
 * enum. A multipart state is a nested object, and one that cannot be read is dropped without
 * rejecting the item.
 */
#include "core/uploads/upload_item.h"

#include <array>

#include "core/content/validator.h"

namespace velna::core {

namespace {

// Indexed by the enum's underlying value, so parseStatus and uploadStatusName both depend on this
// order being Queued, Uploading, Sending, Failed.
constexpr std::array kStatusNames{"queued", "uploading", "sending", "failed"};

// An unknown name gives nothing, which makes readUploadItem reject the whole item.
std::optional<UploadStatus> parseStatus(std::string_view name) {
  for (std::size_t i = 0; i < kStatusNames.size(); ++i) {
    if (name == kStatusNames[i]) return static_cast<UploadStatus>(i);
  }
  return std::nullopt;
}

// A missing field and a field of the wrong type are treated alike, so a number where text is
// expected reads as absent.
std::optional<std::string> textAt(const Value& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Only the JSON type is checked, not the range: any JSON number passes and is converted to T.
template <class T>
std::optional<T> numberAt(const Value& object, const char* name) {
  const auto it = object.find(name);
  if (it == object.end() || !it->is_number()) return std::nullopt;
  return it->get<T>();
}

// An unset optional leaves the key out rather than writing null, so a reader sees the field as
// missing.
void putText(Value& object, const char* name, const std::optional<std::string>& text) {
  if (text) object[name] = *text;
}

// The prepared descriptor has no storage fields yet; the validator wants
// them, so they are lent for the check and taken back.
std::optional<MediaDescriptor> readMeta(Value value) {
  if (!value.is_object()) return std::nullopt;
  // The value is a by-value copy, so these placeholders never reach the stored item; they exist
  // only to satisfy the validator.
  for (const char* field : {"key", "file_key", "iv", "sha256"}) value[field] = "-";
  auto meta = validateMediaDescriptor(value);
  if (meta) meta->key = meta->fileKey = meta->iv = meta->sha256 = "";
  return meta;
}

// Mirror of readState; the part size of a whole-file upload is nested under "whole" and written
// only when set.
Value stateValue(const MultipartState& state) {
  Value value{{"key", state.key},
              {"file_key", state.fileKey},
              {"iv", state.iv},
              {"chunk_size", state.chunkSize},
              {"chunks_per_part", state.chunksPerPart},
              {"size", state.size},
              {"plain_sha256", state.plainSha256}};
  if (state.wholePartSize) value["whole"] = Value{{"part_size", *state.wholePartSize}};
  return value;
}

// All seven scalar fields are required. A "whole" that is not an object is ignored, but an object
// there without a numeric part_size rejects the whole state.
std::optional<MultipartState> readState(const Value& value) {
  if (!value.is_object()) return std::nullopt;
  MultipartState state;
  auto key = textAt(value, "key");
  auto fileKey = textAt(value, "file_key");
  auto iv = textAt(value, "iv");
  auto hash = textAt(value, "plain_sha256");
  auto chunkSize = numberAt<std::uint64_t>(value, "chunk_size");
  auto perPart = numberAt<std::uint64_t>(value, "chunks_per_part");
  auto size = numberAt<std::uint64_t>(value, "size");
  if (!key || !fileKey || !iv || !hash || !chunkSize || !perPart || !size) return std::nullopt;
  state.key = std::move(*key);
  state.fileKey = std::move(*fileKey);
  state.iv = std::move(*iv);
  state.plainSha256 = std::move(*hash);
  state.chunkSize = *chunkSize;
  state.chunksPerPart = *perPart;
  state.size = *size;
  const auto whole = value.find("whole");
  if (whole != value.end() && whole->is_object()) {
    auto partSize = numberAt<std::uint64_t>(*whole, "part_size");
    if (!partSize) return std::nullopt;
    state.wholePartSize = *partSize;
  }
  return state;
}

}  // namespace

// at() throws std::out_of_range for a value outside the table instead of reading past it.
std::string_view uploadStatusName(UploadStatus status) { return kStatusNames.at(static_cast<std::size_t>(status)); }

Value uploadItemValue(const UploadItem& item) {
  // threadRoot is written as null when empty; readUploadItem turns that null back into an empty
  // string, because textAt rejects non-strings.
  Value value{{"id", item.id},
              {"chatId", item.chatId},
              {"threadRoot", item.threadRoot.empty() ? Value(nullptr) : Value(item.threadRoot)},
              {"kind", mediaKindName(item.kind)},
              {"meta", toJson(item.meta)},
              {"size", item.size},
              {"order", item.order},
              {"createdAt", item.createdAt},
              {"status", uploadStatusName(item.status)},
              {"attempts", item.attempts},
              {"persisted", item.persisted}};
  putText(value, "caption", item.caption);
  putText(value, "reply_to", item.replyTo);
  if (item.album) value["album"] = toJson(*item.album);
  // Mentions are written only when there are some; reading an absent list gives an empty vector,
  // so the round trip holds.
  if (!item.mentions.empty()) value["mentions"] = item.mentions;
  putText(value, "transcript", item.transcript);
  putText(value, "purpose", item.purpose);
  if (item.chunked) value["chunked"] = stateValue(*item.chunked);
  if (item.ref) value["ref"] = toJson(*item.ref);
  putText(value, "error", item.error);
  putText(value, "errorCode", item.errorCode);
  return value;
}

std::optional<UploadItem> readUploadItem(const Value& value) {
  if (!value.is_object()) return std::nullopt;
  UploadItem item;
  auto id = textAt(value, "id");
  auto chatId = textAt(value, "chatId");
  auto kind = textAt(value, "kind");
  auto status = textAt(value, "status");
  auto size = numberAt<std::uint64_t>(value, "size");
  auto order = numberAt<std::int64_t>(value, "order");
  // meta only has to be present here; readMeta then rejects it unless it is an object the
  // validator accepts.
  if (!id || !chatId || !kind || !status || !size || !order || !value.contains("meta")) return std::nullopt;
  auto parsedKind = parseMediaKind(*kind);
  auto parsedStatus = parseStatus(*status);
  auto meta = readMeta(value["meta"]);
  if (!parsedKind || !parsedStatus || !meta) return std::nullopt;
  item.id = std::move(*id);
  item.chatId = std::move(*chatId);
  item.threadRoot = textAt(value, "threadRoot").value_or("");
  item.kind = *parsedKind;
  item.meta = std::move(*meta);
  item.size = *size;
  item.order = *order;
  item.createdAt = textAt(value, "createdAt").value_or("");
  item.status = *parsedStatus;
  // A missing attempts count reads as 0, and a missing persisted flag reads as false, unlike the
  // struct's default of true.
  item.attempts = numberAt<int>(value, "attempts").value_or(0);
  item.persisted = value.value("persisted", false);
  item.caption = textAt(value, "caption");
  item.replyTo = textAt(value, "reply_to");
  if (const auto album = value.find("album"); album != value.end()) item.album = validateAlbum(*album);
  // Non-string mentions are skipped one by one rather than discarding the whole list.
  if (const auto mentions = value.find("mentions"); mentions != value.end() && mentions->is_array()) {
    for (const Value& mention : *mentions) {
      if (mention.is_string()) item.mentions.push_back(mention.get<std::string>());
    }
  }
  item.transcript = textAt(value, "transcript");
  item.purpose = textAt(value, "purpose");
  // A stored multipart state that readState refuses leaves chunked empty; the item itself is still
  // returned.
  if (const auto state = value.find("chunked"); state != value.end()) item.chunked = readState(*state);
  if (const auto ref = value.find("ref"); ref != value.end()) item.ref = validateMediaDescriptor(*ref);
  item.error = textAt(value, "error");
  item.errorCode = textAt(value, "errorCode");
  return item;
}

// Uses the finished descriptor when there is one and the prepared meta otherwise; a transcript
// goes out only for voice items, even if another kind has one set.
Json mediaMessageContent(const UploadItem& item) {
  Json content{{"type", "media"}, {"kind", mediaKindName(item.kind)}, {"media", toJson(item.ref.value_or(item.meta))}};
  putText(content, "caption", item.caption);
  putText(content, "reply_to", item.replyTo);
  if (item.album) content["album"] = toJson(*item.album);
  if (!item.mentions.empty()) content["mentions"] = item.mentions;
  if (item.kind == MediaKind::Voice) putText(content, "transcript", item.transcript);
  return content;
}

}  // namespace velna::core

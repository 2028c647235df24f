/*
 * Builds conversation rows for attachments still being uploaded, grouped by view key, in the shape
 * of the outbox's echo rows. uploadRows reads the viewer's id once and skips uploads already
 * marked delivering. It appends one row per remaining upload under the key of its chat and thread,
 * so each key's list keeps the input order. uploadRow builds the message content from a copy of
 * the item with its ref cleared, removes storage fields, and adds an upload block with status,
 * progress and error details for the page.
 */
#include "core/attachments/upload_rows.h"

#include "core/chats/chats_clock.h"

namespace velna::core {

namespace {

// Failed photos above this size may go again as a smaller copy.
constexpr double kSmallerCopyFrom = 500000;

Json optionalText(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

Json uploadRow(const UploadView& upload, const std::string& myId) {
  const UploadItem& item = upload.item;
  const bool failed = item.status == UploadStatus::Failed;
  // Offered only for a failed photo that never got a ref, failed with errorCode slow_connection,
  // and is larger than kSmallerCopyFrom. For example, a failed 600000-byte photo qualifies and a
  // 400000-byte one does not.
  const bool canSendSmaller = failed && item.kind == MediaKind::Photo && !item.ref &&
                              item.errorCode == "slow_connection" && static_cast<double>(item.size) > kSmallerCopyFrom;
  UploadItem shown = item;
  shown.ref.reset();  // the row shows what was prepared, never the file key
  Json content = mediaMessageContent(shown);
  // Any key, file_key, iv or sha256 that the content builder put under media is dropped. The
  // item's size is then written in its place.
  for (const char* storage : {"key", "file_key", "iv", "sha256"}) content["media"].erase(storage);
  content["media"]["size"] = item.size;
  // The local: prefix and a seq of 0 keep the row apart from confirmed messages. Checks that need
  // seq above 0, such as pruneCleared, never treat it as confirmed.
  return Json{{"id", "local:" + item.id},
              {"clientId", item.id},
              {"chatId", item.chatId},
              {"senderId", myId},
              {"createdAt", item.createdAt},
              {"seq", 0},
              {"kind", "message"},
              {"content", std::move(content)},
              {"unverified", false},
              {"reactions", Json::object()},
              {"deleted", false},
              {"status", failed ? "failed" : "sending"},
              {"threadRoot", item.threadRoot.empty() ? Json(nullptr) : Json(item.threadRoot)},
              {"replyCount", 0},
              {"progress", upload.progress},
              {"upload", Json{{"id", item.id},
                              {"status", uploadStatusName(item.status)},
                              {"progress", upload.progress},
                              {"error", optionalText(item.error)},
                              {"errorCode", optionalText(item.errorCode)},
                              {"canSendSmaller", canSendSmaller}}}};
}

}  // namespace

std::map<std::string, View> uploadRows(const std::vector<UploadView>& uploads, const Json& me) {
  // A missing or non-object me gives an empty sender id, not a failure.
  const std::string myId = me.is_object() ? me.value("id", "") : std::string();
  std::map<std::string, View> rows;
  for (const UploadView& upload : uploads) {
    // Delivering items already appear as the outbox's echo, so a row here would show them twice.
    if (upload.delivering) continue;
    rows[viewKey(upload.item.chatId, upload.item.threadRoot)].push_back(uploadRow(upload, myId));
  }
  return rows;
}

}  // namespace velna::core

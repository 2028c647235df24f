// Threads of MessengerClient: a thread is a view of its own (key chat id,
// "#", root id) loaded, paged and synchronised like a chat; its root row in
// the chat's view carries the summary (reply count, last reply time).
#include <algorithm>

#include "core/chats/messenger_client.h"
#include "core/chats/records.h"
#include "core/chats/view_merge.h"

namespace velna::core {

Task<void> MessengerClient::openThread(std::string chatId, std::string rootId) {
  co_await openView(std::move(chatId), std::move(rootId));
}

Task<void> MessengerClient::syncThread(std::string chatId, std::string rootId) {
  co_await synchronise(std::move(chatId), std::move(rootId));
}

Task<void> MessengerClient::loadOlderThread(std::string chatId, std::string rootId) {
  // An empty root would page the chat itself under a thread's name.
  if (rootId.empty()) co_return;
  co_await loadOlderView(std::move(chatId), std::move(rootId));
}

void MessengerClient::changeRoot(const std::string& chatId, const std::string& rootId,
                                 const std::function<void(Json&)>& change) {
  const View* view = viewOf(chatId);
  if (!view || !findRow(*view, rootId)) return;
  changeView(chatId, [&](View& rows) {
    for (Json& row : rows) {
      if (textIs(row, "id", rootId)) change(row);
    }
  });
}

void MessengerClient::showOwnReply(const std::string& chatId, const std::string& rootId) {
  const View* thread = viewOf(viewKey(chatId, rootId));
  if (!thread) return;
  std::int64_t replies = 0;
  std::int64_t newestSeq = 0;
  std::string newestAt;
  for (const Json& row : *thread) {
    const std::int64_t seq = countField(row, "seq");
    if (seq <= 0 || textField(row["content"], "type") == "notice") continue;
    ++replies;
    if (seq > newestSeq) {
      newestSeq = seq;
      newestAt = textField(row, "createdAt");
    }
  }
  changeRoot(chatId, rootId, [&](Json& root) {
    if (countField(root, "replyCount") < replies) root["replyCount"] = replies;
    // ISO texts of one zone order as their instants.
    if (!newestAt.empty() && newestAt > textField(root, "lastReplyAt")) root["lastReplyAt"] = newestAt;
  });
}

void MessengerClient::onThreadUpdated(const Json& payload) {
  const std::string chatId = textField(payload, "chat_id");
  const std::string rootId = textField(payload, "message_id");
  if (chatId.empty() || rootId.empty()) return;
  const std::int64_t count = countField(payload, "reply_count", -1);
  const std::string at = textField(payload, "last_reply_at");
  changeRoot(chatId, rootId, [&](Json& root) {
    if (count >= 0) root["replyCount"] = count;
    if (!at.empty()) root["lastReplyAt"] = at;
  });
}

}  // namespace velna::core

/*
 * Pure helpers over chat records for the list: ordering, detecting when a reorder is needed,
 * hiding cleared messages and advancing a chat row with a new message. orderMayDiffer reads the
 * same two fields that chatOrder sorts on, so it can serve as a cheap guard before re-sorting.
 */
#include "core/chats/chat_list.h"

#include <algorithm>

#include "core/chats/records.h"

namespace velna::core {

std::vector<std::string> chatOrder(const std::map<std::string, ChatRecord>& chats) {
  struct Row {
    const std::string* id;
    bool pinned;
    std::string at;
  };
  std::vector<Row> rows;
  rows.reserve(chats.size());
  // Rows point at the map's keys, which outlive this call. Map iteration gives id order, and
  // stable_sort keeps that order among ties.
  for (const auto& [id, chat] : chats) rows.push_back({&id, flagField(chat, "pinned"), textField(chat, "last_message_at")});
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    // Pinned comes before unpinned whatever the times, so a pinned chat with an old message still
    // precedes an unpinned newer one.
    if (a.pinned != b.pinned) return a.pinned;
    // Times compare as text, which matches time order only when all use one format; an empty time
    // sorts last.
    return a.at > b.at;
  });
  std::vector<std::string> order;
  order.reserve(rows.size());
  for (const Row& row : rows) order.push_back(*row.id);
  return order;
}

bool orderMayDiffer(const std::map<std::string, ChatRecord>& before, const std::map<std::string, ChatRecord>& after) {
  if (before.size() != after.size()) return true;
  // The sizes are equal, so the two maps are walked in step. A different key at any position means
  // a chat was swapped.
  for (auto a = before.begin(), b = after.begin(); a != before.end(); ++a, ++b) {
    if (a->first != b->first) return true;
    // A shared record identity proves nothing changed, without reading any fields.
    if (a->second.sameAs(b->second)) continue;
    if (flagField(a->second, "pinned") != flagField(b->second, "pinned") ||
        textField(a->second, "last_message_at") != textField(b->second, "last_message_at")) {
      return true;
    }
  }
  return false;
}

View pruneCleared(View view, std::int64_t clearedSeq) {
  std::erase_if(view, [&](const Json& row) {
    const std::int64_t seq = countField(row, "seq");
    // Unconfirmed rows (seq 0) survive. For example, clearedSeq 10 removes seq 3 and seq 10, but
    // keeps seq 11 and seq 0.
    return seq > 0 && seq <= clearedSeq;
  });
  return view;
}

std::optional<Json> rowWithNewest(const Json& chat, const Json& message, const std::string& myId) {
  const std::int64_t seq = countField(message, "seq");
  // A message at or below last_seq, such as a replay, leaves the row unchanged.
  if (!chat.is_object() || textField(message, "kind") != "message" || !textField(message, "thread_root").empty() ||
      seq <= countField(chat, "last_seq")) {
    return std::nullopt;
  }
  Json row = chat;
  row["last_seq"] = seq;
  row["last_message"] = message;
  row["last_message_at"] = textField(message, "created_at");
  // Unread grows only for live messages sent by someone else.
  if (textField(message, "sender_id") != myId && !flagField(message, "deleted")) {
    row["unread"] = countField(chat, "unread") + 1;
  }
  return row;
}

}  // namespace velna::core

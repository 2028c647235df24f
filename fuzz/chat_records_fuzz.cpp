// The service's chat and message records and realtime message payloads, as
// the chats read them: checked, turned into display rows, merged into a
// view with relations, statuses and system texts, moving the chat's row on
// and previewing its rows; presence records too. Whatever comes in, the
// view stays ordered and holds each confirmed seq once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <set>
#include <string_view>

#include "core/chats/chat_list.h"
#include "core/chats/chat_preview.h"
#include "core/chats/message_status.h"
#include "core/chats/outbox_item.h"
#include "core/chats/records.h"
#include "core/chats/system_text.h"
#include "core/chats/view_merge.h"
#include "core/content/validator.h"
#include "core/json/json_depth.h"

namespace {

using velna::core::Json;

// Answers the named member, or a static null when the root is not an object or lacks it, so
// callers can test and iterate without exceptions; the static outlives every call, so the returned
// reference stays valid.
const Json& field(const Json& root, const char* name) {
  static const Json none;
  return root.is_object() && root.contains(name) ? root[name] : none;
}

// Rows whose seq reads as 0 are unconfirmed and may only trail the confirmed ones, which must rise
// strictly with no repeats.
void checkOrdered(const velna::core::View& view) {
  std::set<std::int64_t> seen;
  bool echoes = false;
  std::int64_t last = 0;
  for (const Json& row : view) {
    const std::int64_t seq = velna::core::countField(row, "seq");
    if (seq == 0) {
      echoes = true;
      continue;
    }
    // Seqs 3, 5, 0 pass; 3, 0, 5 aborts because a confirmed row follows an echo; 5, 3 and 3, 3
    // abort too.
    if (echoes || seq < last || !seen.insert(seq).second) std::abort();
    last = seq;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Inputs over 64 KiB or nested deeper than 64 levels are dropped before parsing.
  if (size > 1 << 16 || !textDepthAtMost(text, 64)) return 0;
  // Parsed without exceptions; unreadable text gives a discarded value.
  const Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded()) return 0;

  // An unreadable chat record becomes an empty object, so every later step still runs.
  const Json chat = readChatRecord(field(root, "chat")).value_or(Json::object());
  View view;
  DecodedBatch batch;
  // Records under "view" are merged one by one into the starting view, those under "batch" are
  // collected and merged at once; edits, reactions and deletes from either list become relations
  // of the batch.
  for (const char* list : {"view", "batch"}) {
    if (!field(root, list).is_array()) continue;
    for (const Json& record : field(root, list)) {
      const auto message = readStoredMessage(record);
      if (!message) continue;
      rowWithNewest(chat, *message, "me");
      Json row = displayRow(*message);
      if (message->contains("content")) {
        if (const auto content = validateContent((*message)["content"])) row["content"] = toJson(*content);
      }
      systemDescription(row["system"], chat, "me");
      const std::string kind = textField(*message, "kind");
      if (kind == "edit" || kind == "reaction" || kind == "delete") {
        DecodedRelation relation{kind, countField(*message, "seq"), textField(*message, "relates_to"),
                                 textField(*message, "sender_id"), std::nullopt};
        if (message->contains("content")) relation.content = validateContent((*message)["content"]);
        batch.relations.push_back(std::move(relation));
      } else if (std::string_view(list) == "view") {
        view = mergeIntoView(view, {.rows = {row}, .relations = {}});
      } else {
        batch.rows.push_back(std::move(row));
      }
    }
  }
  // The batch's rows and relations meet the view, cleared rows are pruned, and statuses are
  // applied before the order is checked.
  View merged = mergeIntoView(view, batch);
  merged = pruneCleared(merged, countField(chat, "cleared_seq"));
  applyStatuses(merged, chat, "me");
  checkOrdered(merged);
  for (const Json& row : merged) rowPreview(row, &merged, chat, "me");
  readPresence(field(root, "presence"));
  if (field(root, "outbox").is_array()) {
    for (const Json& entry : field(root, "outbox")) {
      const auto item = readOutboxItem(entry);
      if (!item) continue;
      // An outbox item written back to JSON must read again and write out identically, or the run
      // aborts.
      const auto again = readOutboxItem(toJson(*item));
      if (!again || toJson(*again) != toJson(*item)) std::abort();
    }
  }
  confirmedTail(merged, 400);
  newestSeq(merged);
  oldestSeq(merged);
  std::map<std::string, ChatRecord> chats;
  chats[textField(chat, "id")] = chat;
  chatOrder(chats);
  return 0;
}

#include "core/chats/view_merge.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <map>
#include <set>

#include "core/chats/records.h"

namespace velna::core {
namespace {

Json optionalText(const Json& stored, const char* field) {
  const std::string text = textField(stored, field);
  return text.empty() ? Json(nullptr) : Json(text);
}

void applyEdit(Json& row, const DecodedRelation& relation) {
  const auto* edit = relation.content ? std::get_if<EditContent>(&*relation.content) : nullptr;
  if (!edit || relation.senderId.empty() || relation.senderId != textField(row, "senderId")) return;
  row["edited"] = edit->body;
  if (edit->format == TextFormat::Markdown) {
    row["editedFormat"] = "md";
  } else {
    row.erase("editedFormat");
  }
  Json& content = row["content"];
  const std::string type = textField(content, "type");
  if (type != "text" && type != "media") return;
  if (edit->mentions) {
    content["mentions"] = *edit->mentions;
  } else {
    content.erase("mentions");
  }
}

void applyReaction(Json& row, const DecodedRelation& relation) {
  const auto* reaction = relation.content ? std::get_if<ReactionContent>(&*relation.content) : nullptr;
  if (!reaction || relation.senderId.empty()) return;
  Json reactions = Json::object();
  if (row.contains("reactions") && row["reactions"].is_object()) {
    for (const auto& [key, users] : row["reactions"].items()) {
      if (!users.is_array()) continue;
      Json kept = Json::array();
      for (const Json& user : users) {
        if (user != relation.senderId) kept.push_back(user);
      }
      if (!kept.empty()) reactions[key] = std::move(kept);
    }
  }
  if (!reaction->remove.value_or(false)) reactions[reaction->key].push_back(relation.senderId);
  row["reactions"] = std::move(reactions);
}

void markDeleted(Json& row) {
  row["deleted"] = true;
  row["content"] = nullptr;
  row["reactions"] = Json::object();
  row["problem"] = "deleted";
}

// Where the unconfirmed rows at the view's end begin.
std::size_t unconfirmedFrom(const View& view) {
  std::size_t from = view.size();
  while (from > 0 && countField(view[from - 1], "seq") <= 0) --from;
  return from;
}

// The common case: every row is newer than the view's newest confirmed one,
// in rising order. They go between the confirmed and the unconfirmed rows,
// each taking the place of its echo. False, untouched, otherwise.
bool appendNewer(View& view, const std::vector<Json>& rows) {
  // Checked, not assumed: a view out of order takes the general path, which sorts it.
  std::size_t boundary = 0;
  std::int64_t newest = 0;
  for (std::size_t i = 0; i < view.size(); ++i) {
    const std::int64_t seq = countField(view[i], "seq");
    if (seq <= 0) continue;
    if (boundary != i || seq <= newest) return false;
    newest = seq;
    boundary = i + 1;
  }
  for (const Json& row : rows) {
    const std::int64_t seq = countField(row, "seq");
    if (seq <= newest) return false;
    newest = seq;
  }
  View echoes(std::make_move_iterator(view.begin() + static_cast<std::ptrdiff_t>(boundary)),
              std::make_move_iterator(view.end()));
  view.resize(boundary);
  for (const Json& row : rows) {
    const std::string clientId = textField(row, "clientId");
    if (!clientId.empty()) {
      const auto echo = std::find_if(echoes.begin(), echoes.end(),
                                     [&](const Json& shown) { return textField(shown, "clientId") == clientId; });
      if (echo != echoes.end()) echoes.erase(echo);
    }
    view.push_back(row);
  }
  std::move(echoes.begin(), echoes.end(), std::back_inserter(view));
  return true;
}

// Any batch: echoes replaced in place, repeats dropped, then a stable sort.
View mergeAnywhere(View merged, const std::vector<Json>& rows) {
  std::set<std::int64_t> confirmed;
  std::map<std::string, std::size_t> echoes;  // by client id
  for (std::size_t i = 0; i < merged.size(); ++i) {
    if (const std::int64_t seq = countField(merged[i], "seq"); seq > 0) {
      confirmed.insert(seq);
    } else {
      echoes.emplace(textField(merged[i], "clientId"), i);
    }
  }
  std::set<std::size_t> dropped;  // echoes whose confirmed row was already there
  for (const Json& row : rows) {
    const std::int64_t seq = countField(row, "seq");
    const std::string clientId = textField(row, "clientId");
    std::size_t echo = merged.size();
    if (const auto found = clientId.empty() ? echoes.end() : echoes.find(clientId); found != echoes.end()) {
      echo = found->second;
      echoes.erase(found);
    }
    if (confirmed.contains(seq)) {
      if (echo != merged.size()) dropped.insert(echo);
    } else if (echo != merged.size()) {
      merged[echo] = row;
    } else {
      merged.push_back(row);
    }
    confirmed.insert(seq);
  }
  for (auto it = dropped.rbegin(); it != dropped.rend(); ++it) merged.erase(merged.begin() + static_cast<std::ptrdiff_t>(*it));
  // Sorted by key once read: unconfirmed rows (seq 0) after every confirmed one.
  std::vector<std::pair<std::int64_t, std::size_t>> order;
  order.reserve(merged.size());
  for (std::size_t i = 0; i < merged.size(); ++i) {
    const std::int64_t seq = countField(merged[i], "seq");
    order.emplace_back(seq > 0 ? seq : std::numeric_limits<std::int64_t>::max(), i);
  }
  std::stable_sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  View sorted;
  sorted.reserve(merged.size());
  for (const auto& [seq, index] : order) sorted.push_back(std::move(merged[index]));
  return sorted;
}

}  // namespace

Json displayRow(const Json& stored) {
  const bool system = textField(stored, "kind") == "system";
  Json row = {
      {"id", textField(stored, "id")},
      {"clientId", textField(stored, "client_id")},
      {"chatId", textField(stored, "chat_id")},
      {"senderId", textField(stored, "sender_id")},
      {"createdAt", textField(stored, "created_at")},
      {"seq", countField(stored, "seq")},
      {"kind", system ? "system" : "message"},
      {"content", nullptr},
      {"unverified", false},
      {"system", system && stored.contains("system") ? stored["system"] : Json(nullptr)},
      {"edited", nullptr},
      {"editedFormat", nullptr},
      {"reactions", Json::object()},
      {"deleted", flagField(stored, "deleted")},
      {"expiresAt", optionalText(stored, "expires_at")},
      {"threadRoot", optionalText(stored, "thread_root")},
      {"replyCount", countField(stored, "reply_count")},
      {"lastReplyAt", optionalText(stored, "last_reply_at")},
  };
  if (row["deleted"].get<bool>()) row["problem"] = "deleted";
  return row;
}

std::int64_t newestSeq(const View& view) {
  std::int64_t newest = 0;
  for (const Json& row : view) newest = std::max(newest, countField(row, "seq"));
  return newest;
}

std::int64_t oldestSeq(const View& view) {
  std::int64_t oldest = 0;
  for (const Json& row : view) {
    const std::int64_t seq = countField(row, "seq");
    if (seq > 0 && (oldest == 0 || seq < oldest)) oldest = seq;
  }
  return oldest;
}

bool hasConfirmedSeq(const View& view, std::int64_t seq) {
  if (seq <= 0) return false;
  const auto confirmedEnd = view.begin() + static_cast<std::ptrdiff_t>(unconfirmedFrom(view));
  const auto found = std::lower_bound(view.begin(), confirmedEnd, seq,
                                      [](const Json& row, std::int64_t wanted) { return countField(row, "seq") < wanted; });
  return found != confirmedEnd && countField(*found, "seq") == seq;
}

const Json* findRow(const View& view, std::string_view id) {
  for (const Json& row : view) {
    if (textIs(row, "id", id)) return &row;
  }
  return nullptr;
}

void applyRelation(View& view, const DecodedRelation& relation) {
  auto target =
      std::find_if(view.begin(), view.end(), [&](const Json& row) { return textIs(row, "id", relation.targetId); });
  if (target == view.end()) return;
  if (relation.kind == "delete") {
    markDeleted(*target);
  } else if (relation.kind == "edit") {
    applyEdit(*target, relation);
  } else if (relation.kind == "reaction") {
    applyReaction(*target, relation);
  }
}

View mergeIntoView(View view, const DecodedBatch& batch) {
  if (!appendNewer(view, batch.rows)) view = mergeAnywhere(std::move(view), batch.rows);
  // Relations change rows, never their order.
  for (const DecodedRelation& relation : batch.relations) applyRelation(view, relation);
  return view;
}

Json confirmedTail(const View& view, std::size_t count) {
  Json tail = Json::array();
  std::size_t confirmed = 0;
  for (const Json& row : view) confirmed += countField(row, "seq") > 0 ? 1 : 0;
  std::size_t skip = confirmed > count ? confirmed - count : 0;
  for (const Json& row : view) {
    if (countField(row, "seq") <= 0) continue;
    if (skip > 0) {
      --skip;
      continue;
    }
    tail.push_back(row);
  }
  return tail;
}

}  // namespace velna::core

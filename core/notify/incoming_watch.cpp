#include "core/notify/incoming_watch.h"

#include <algorithm>

#include "core/chats/records.h"
#include "core/chats/unread_counts.h"
#include "core/json/json_fields.h"
#include "core/web/address.h"

namespace velna::core {
namespace {

const Json* lastMessageOf(const Json& chat) {
  const auto found = chat.find("last_message");
  return found != chat.end() && found->is_object() ? &*found : nullptr;
}

// A message from someone else that people are told about.
bool isNews(const Json& message, const std::string& myId) {
  const std::string sender = textField(message, "sender_id");
  return textField(message, "kind") == "message" && !sender.empty() && sender != myId &&
         !flagField(message, "deleted");
}

std::string firstName(const Json& chat, const std::string& userId) {
  for (const Json& member : listField(chat, "members")) {
    if (memberId(member) != userId) continue;
    const std::string name = textField(member.value("user", Json::object()), "display_name");
    const std::size_t blank = name.find(' ');
    return name.substr(0, blank);
  }
  return {};
}

std::string chatTone(const Json& chat, const NotifySettings& settings) {
  const std::string own = textField(chat, "message_tone");
  return isMessageTone(own) ? own : settings.messageTone;
}

}  // namespace

bool chatNotifies(const ClientState& state, const Json& chat, std::string_view nowIso) {
  const Json* mutedBy = &chat;
  std::optional<std::string> spaceMute;
  bool mentionsOnly = flagField(chat, "mentions_only");
  if (textField(chat, "kind") == "channel" && flagField(chat, "notify_follows_space")) {
    const std::string spaceId = textField(chat, "space_id");
    const auto space = std::find_if(state.spaces.begin(), state.spaces.end(),
                                    [&](const Space& s) { return s.id == spaceId; });
    if (space != state.spaces.end()) {
      spaceMute = space->mutedUntil;
      mentionsOnly = space->mentionsOnly;
      mutedBy = nullptr;
    }
  }
  const bool muted = mutedBy != nullptr ? chatMuted(*mutedBy, nowIso)
                                        : spaceMute && chatMuted(Json{{"muted_until", *spaceMute}}, nowIso);
  if (muted) return false;
  return !mentionsOnly || flagField(chat, "mentioned");
}

std::vector<std::string> IncomingWatch::see(const ClientState& state, std::string_view nowIso) {
  const std::string myId = textField(state.me, "id");
  std::vector<std::string> news;
  std::map<std::string, std::string> seen;
  for (const auto& [id, record] : state.chats) {
    const Json& chat = record;
    const Json* last = lastMessageOf(chat);
    if (last == nullptr) continue;
    const std::string lastId = textField(*last, "id");
    seen[id] = lastId;
    if (!primed_) continue;
    const auto before = lastIds_.find(id);
    if (before != lastIds_.end() && before->second == lastId) continue;
    if (isNews(*last, myId) && chatNotifies(state, chat, nowIso)) news.push_back(id);
  }
  lastIds_ = std::move(seen);
  primed_ = true;
  return news;
}

std::optional<IncomingNotice> makeNotice(const ClientState& state, const std::string& chatId,
                                         const NotifySettings& settings, const ChatTitle& titleOf,
                                         std::string_view nowIso) {
  const auto found = state.chats.find(chatId);
  if (found == state.chats.end()) return std::nullopt;
  const Json& chat = found->second;
  const std::string myId = textField(state.me, "id");
  const Json* last = lastMessageOf(chat);
  if (last == nullptr || !isNews(*last, myId) || !chatNotifies(state, chat, nowIso)) return std::nullopt;

  IncomingNotice notice;
  notice.chatId = chatId;
  notice.messageId = textField(*last, "id");
  notice.seq = countField(*last, "seq");
  notice.title = titleOf(chat, myId);
  notice.route = "/m/" + encodeComponent(chatId) + "/" + encodeComponent(notice.messageId);
  notice.tone = chatTone(chat, settings);
  const auto line = state.lastLines.find(chatId);
  const bool lineIsLast = line != state.lastLines.end() && line->second.seq == notice.seq;
  notice.callEvent = lineIsLast && line->second.type == "call";
  notice.forDesktop = chatUnreadCount(chat) > 0;
  notice.forPage = !flagField(chat, "archived");

  const std::string sender = firstName(chat, textField(*last, "sender_id"));
  const std::string from = std::string(kNewMessageFrom) + (sender.empty() ? std::string(kSomeoneLower) : sender);
  const auto preview = state.previews.find(chatId);
  // Only a preview of this very message stands for it.
  const std::string text = settings.text && lineIsLast && preview != state.previews.end() ? preview->second : "";
  if (text.empty()) {
    notice.pageBody = from;
    notice.desktopBody = settings.text ? std::string(kNewMessage) : from;
  } else {
    const std::string kind = textField(chat, "kind");
    const bool group = kind == "group" || kind == "channel";
    notice.pageBody = group && !sender.empty() ? sender + ": " + text : text;
    notice.desktopBody = text;
  }
  return notice;
}

std::int64_t trayCount(const ClientState& state, std::string_view nowIso) {
  std::int64_t total = 0;
  for (const auto& [id, chat] : state.chats) {
    if (flagField(chat, "archived") || chatMuted(chat, nowIso)) continue;
    total = std::min(total + chatUnreadCount(chat), kLargestExactCount);
  }
  return total;
}

}  // namespace velna::core

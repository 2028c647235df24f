/*
 * Answers transport requests from in-memory chats, messages, users and presence. fetch first
 * handles offline and the beforeSend and beforeRead hooks. route then logs the request, splits its
 * path and query, and tries members() for chat creation, search, invites and membership. Otherwise
 * it serves presence, users, chat lists, message pages, context windows, sends, reads and deletes.
 * Every new message goes through post, which numbers it per chat and updates thread roots,
 * deletions and the chat's last message.
 */
#include "core/chats/testing/fake_service.h"

#include <algorithm>
#include <sstream>

#include "core/api/testing/recording_transport.h"
#include "core/chats/records.h"
#include "core/chats/testing/fake_chat_crypto.h"

namespace velna::core::testing {
namespace {

// Empty segments are skipped, so "/api/chats/c" gives api, chats, c. Because route starts the path
// at /api/, parts[1] names the resource.
std::vector<std::string> pathParts(const std::string& path) {
  std::vector<std::string> parts;
  std::stringstream stream(path);
  std::string part;
  while (std::getline(stream, part, '/')) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

// Entries without = are dropped, and values are not percent-decoded. A repeated key keeps its last
// value.
std::map<std::string, std::string> queryOf(const std::string& query) {
  std::map<std::string, std::string> entries;
  std::stringstream stream(query);
  std::string entry;
  while (std::getline(stream, entry, '&')) {
    const auto equals = entry.find('=');
    if (equals != std::string::npos) entries[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  return entries;
}

TransportResponse jsonAnswer(const Json& body) { return answer(200, body.dump()); }

TransportResponse errorAnswer(int status) { return answer(status, R"({"detail":"scripted"})"); }

}  // namespace

// messages[id] creates an empty list, so later routes find the chat's messages even before any
// post.
void FakeService::addChat(Json chat) {
  const std::string id = chat["id"];
  chats[id] = std::move(chat);
  messages[id];
}

Json FakeService::post(const std::string& chatId, const std::string& sender, const std::string& kind,
                       const Json& content, const std::string& clientId, const std::string& relatesTo,
                       const std::string& threadRoot) {
  auto& list = messages[chatId];
  // seq is one past the last message in this chat, starting at 1.
  const std::int64_t seq = list.empty() ? 1 : list.back()["seq"].get<std::int64_t>() + 1;
  // The created_at seconds cycle from 10 to 59 by seq: seq 45 gives :55 and seq 50 gives :10.
  Json message = {{"id", "m" + std::to_string(++nextId_)},
                  {"client_id", clientId.empty() ? "c" + std::to_string(nextId_) : clientId},
                  {"chat_id", chatId},
                  {"seq", seq},
                  {"sender_id", sender},
                  {"kind", kind},
                  {"envelope", fakeEnvelope(content)},
                  {"created_at", "2027-01-01T00:00:" + std::to_string(10 + seq % 50) + "Z"},
                  {"deleted", false}};
  if (!relatesTo.empty()) message["relates_to"] = relatesTo;
  if (!threadRoot.empty()) {
    message["thread_root"] = threadRoot;
    for (Json& root : list) {
      // Only a message-kind reply bumps the root's reply_count and last_reply_at. Other kinds
      // posted in a thread leave them alone.
      if (textField(root, "id") != threadRoot || kind != "message") continue;
      root["reply_count"] = countField(root, "reply_count") + 1;
      root["last_reply_at"] = message["created_at"];
    }
  }
  Json& chat = chats[chatId];
  // A delete marks its target deleted in place. It also marks the chat's own last_message copy,
  // which is stored as a separate value.
  if (kind == "delete") {
    for (Json& target : list) {
      if (textField(target, "id") == relatesTo) target["deleted"] = true;
    }
    if (chat.contains("last_message") && textField(chat["last_message"], "id") == relatesTo) {
      chat["last_message"]["deleted"] = true;
    }
  }
  list.push_back(message);
  // last_seq advances for every kind, including reactions and deletes. last_message moves only for
  // top-level messages and system lines.
  chat["last_seq"] = seq;
  // The row the chat list shows is the newest conversation message.
  if ((kind == "message" || kind == "system") && threadRoot.empty()) {
    chat["last_message"] = message;
    chat["last_message_at"] = message["created_at"];
  }
  return message;
}

TransportResponse FakeService::sendMessage(const std::string& chatId, const Json& body) {
  const std::string clientId = textField(body, "client_id");
  int status = 200;
  // A queued status in sendStatuses wins over the per-chat one and is used once. Every attempt is
  // recorded, with the clock value or 0, before the status decides the answer.
  if (!sendStatuses.empty()) {
    status = sendStatuses.front();
    sendStatuses.pop_front();
  } else if (chatSendStatus.contains(chatId)) {
    status = chatSendStatus[chatId];
  }
  sends.push_back({chatId, clientId, clock_ ? *clock_ : 0, status, body.value("attachments", Json())});
  if (status != 200) return errorAnswer(status);
  for (const Json& message : messages[chatId]) {
    if (textField(message, "client_id") == clientId) return jsonAnswer(message);  // idempotent per client id
  }
  // The envelope's fake field holds the content as JSON text. Parsing with exceptions off yields a
  // discarded value on bad text instead of throwing.
  const Json content = Json::parse(textField(body["envelope"], "fake"), nullptr, false);
  return jsonAnswer(post(chatId, me_, textField(body, "kind"), content, clientId, textField(body, "relates_to"),
                         textField(body, "thread_root")));
}

// A user without a stored record still becomes a member that carries only its id.
Json FakeService::memberRecord(const std::string& userId) {
  return {{"user", users.contains(userId) ? users[userId] : Json{{"id", userId}}}, {"role", "member"}};
}

std::optional<TransportResponse> FakeService::members(const TransportRequest& request,
                                                      const std::vector<std::string>& parts, const Json& body) {
  const auto withMember = [&](Json& chat, const std::string& userId) {
    chat["members"].push_back(memberRecord(userId));
    chat["member_count"] = chat["members"].size();
  };
  // POST /api/chats creates a chat with the current user as owner. A direct chat takes user_id,
  // other kinds take member_ids, and users in privateUsers are left out without notice.
  if (parts.size() == 2 && parts[1] == "chats" && request.method == "POST") {
    const std::string id = "new" + std::to_string(++nextId_);
    Json chat = {{"id", id}, {"kind", body.value("kind", "")}, {"members", Json::array()}};
    withMember(chat, me_);
    chat["members"][0]["role"] = "owner";
    const Json others = chat["kind"] == "direct" ? Json::array({body.value("user_id", "")}) : body.value("member_ids", Json::array());
    for (const Json& other : others) {
      if (!privateUsers.contains(other.get<std::string>())) withMember(chat, other.get<std::string>());
    }
    addChat(chat);
    return jsonAnswer(chat);
  }
  if (parts.size() == 3 && parts[1] == "users" && parts[2] == "search") {
    Json found = Json::array();
    // The text after q= is taken as is, with only its first %40 turned back into @, and matched
    // exactly against each user's email.
    std::string wanted = request.url.substr(request.url.find("q=") + 2);
    if (const auto at = wanted.find("%40"); at != std::string::npos) wanted.replace(at, 3, "@");
    for (const auto& [id, user] : users) {
      if (textField(user, "email") == wanted) found.push_back(user);
    }
    return jsonAnswer(found);
  }
  if (parts.size() >= 3 && parts[1] == "invites") {
    // Invite codes have the form code-<chat id>, and the chat id is whatever follows the first
    // hyphen. A code without the code- prefix, or one naming an unknown chat, answers 404. Any
    // method other than GET appends the current user as a member.
    const auto chat = chats.find(parts[2].substr(parts[2].find('-') + 1));
    if (parts[2].rfind("code-", 0) != 0 || chat == chats.end()) return errorAnswer(404);
    if (request.method == "GET") {
      return jsonAnswer({{"chat_id", chat->first}, {"title", chat->second.value("title", "")},
                         {"member_count", chat->second["members"].size()}});
    }
    withMember(chat->second, me_);
    return jsonAnswer(chat->second);
  }
  // Anything not under an existing chat's path returns nullopt, so route handles it.
  if (parts.size() < 4 || parts[1] != "chats" || !chats.contains(parts[2])) return std::nullopt;
  Json& chat = chats[parts[2]];
  if (parts[3] == "invite" && request.method == "POST") return jsonAnswer({{"code", "code-" + parts[2]}});
  if (parts[3] != "members") return std::nullopt;
  if (parts.size() == 4 && request.method == "POST") {
    Json skipped = Json::array();
    // Users in privateUsers are reported in skipped instead of being added.
    for (const Json& id : body.value("user_ids", Json::array())) {
      if (privateUsers.contains(id.get<std::string>())) {
        skipped.push_back(id);
      } else {
        withMember(chat, id.get<std::string>());
      }
    }
    return jsonAnswer({{"skipped", skipped}});
  }
  if (parts.size() == 5 && request.method == "DELETE") {
    // Every member with the given id is removed and member_count recounted. The answer is 204
    // whether or not any member matched.
    Json& list = chat["members"];
    list.erase(std::remove_if(list.begin(), list.end(), [&](const Json& m) { return memberId(m) == parts[4]; }),
               list.end());
    chat["member_count"] = list.size();
    return answer(204, "");
  }
  return std::nullopt;
}

TransportResponse FakeService::route(const TransportRequest& request) {
  // The path starts from the first /api/. requestLines records the method with that path and its
  // query.
  const auto pathStart = request.url.find("/api/");
  const std::string target = request.url.substr(pathStart);
  requestLines.push_back(request.method + " " + target);
  const auto question = target.find('?');
  const auto parts = pathParts(target.substr(0, question));
  const auto query = queryOf(question == std::string::npos ? std::string() : target.substr(question + 1));
  const Json body = request.body ? Json::parse(*request.body, nullptr, false) : Json();
  if (auto handled = members(request, parts, body)) return std::move(*handled);
  if (parts.size() == 2 && parts[1] == "presence") {
    Json known = Json::object();
    std::stringstream ids(query.contains("ids") ? query.at("ids") : "");
    for (std::string id; std::getline(ids, id, ',');) {
      if (presence.contains(id)) known[id] = presence[id];
    }
    return jsonAnswer(known);
  }
  if (parts.size() == 3 && parts[1] == "users") {
    return users.contains(parts[2]) ? jsonAnswer(users[parts[2]]) : errorAnswer(404);
  }
  if (parts.size() == 4 && parts[1] == "spaces" && parts[3] == "read") {
    return jsonAnswer({{"chat_ids", spaceChats[parts[2]]}});
  }
  if (parts.size() == 2 && parts[1] == "chats") {
    Json list = Json::array();
    for (const auto& [id, chat] : chats) list.push_back(chat);
    return jsonAnswer(list);
  }
  if (parts.size() < 3 || parts[1] != "chats") return errorAnswer(404);
  const std::string chatId = parts[2];
  if (!chats.contains(chatId)) return errorAnswer(404);
  if (parts.size() == 3) return jsonAnswer(chats[chatId]);
  const auto& list = messages[chatId];
  if (parts[3] == "messages" && parts.size() == 4 && request.method == "GET") {
    // after and before are exclusive bounds, and thread selects replies to one root, with an empty
    // thread meaning the main conversation. Without after, the newest limit messages are kept;
    // with after, the oldest limit are kept. For seqs 1 to 10 and limit 3, no after gives 8, 9,
    // 10, and after=2 gives 3, 4, 5.
    const std::int64_t after = query.contains("after") ? std::stoll(query.at("after")) : 0;
    const std::int64_t before = query.contains("before") ? std::stoll(query.at("before")) : INT64_MAX;
    const std::size_t limit = std::stoul(query.at("limit"));
    const std::string thread = query.contains("thread") ? query.at("thread") : "";
    std::vector<Json> picked;
    for (const Json& message : list) {
      const std::int64_t seq = message["seq"];
      if (seq <= after || seq >= before || textField(message, "thread_root") != thread) continue;
      picked.push_back(message);
    }
    // Newest first when counting back from the end, oldest first after a seq.
    if (!query.contains("after") && picked.size() > limit) picked.erase(picked.begin(), picked.end() - limit);
    if (picked.size() > limit) picked.resize(limit);
    return jsonAnswer(Json(picked));
  }
  if (parts[3] == "messages" && parts.size() == 6 && parts[5] == "context") {
    // `limit` on each side of the message, oldest first.
    const auto found = std::find_if(list.begin(), list.end(), [&](const Json& m) { return textField(m, "id") == parts[4]; });
    if (found == list.end()) return errorAnswer(404);
    // The two min() calls clamp the window to the list. With limit 2 on the second of five
    // messages, the window runs from the first message through the fourth, so has_before is false
    // and has_after is true.
    const auto side = static_cast<std::ptrdiff_t>(std::stoul(query.at("limit")));
    const auto first = found - std::min(side, found - list.begin());
    const auto last = found + std::min(side + 1, list.end() - found);
    return jsonAnswer({{"messages", std::vector<Json>(first, last)},
                       {"has_before", first != list.begin()},
                       {"has_after", last != list.end()},
                       {"chat_kind", textField(chats[chatId], "kind")}});
  }
  // A GET to this path was answered above, so any other method here is a send.
  if (parts[3] == "messages" && parts.size() == 4) return sendMessage(chatId, body);
  if (parts[3] == "read" && parts.size() == 4) {
    // A body without seq is logged with -1.
    readMarks.emplace_back(chatId, body.value("seq", std::int64_t{-1}));
    return answer(204, "");
  }
  // Deleting posts a delete message from the current user that relates to the target, and post
  // marks the target deleted. An unknown id answers 404.
  if (parts[3] == "messages" && parts.size() == 5 && request.method == "DELETE") {
    for (const Json& message : list) {
      if (textField(message, "id") == parts[4]) {
        post(chatId, me_, "delete", Json::object(), {}, parts[4]);
        return answer(204, "");
      }
    }
    return errorAnswer(404);
  }
  // Any other path under a known chat is accepted with 204 and changes nothing.
  return answer(204, "");
}

Task<TransportResponse> FakeService::fetch(TransportRequest request) {
  // Being offline fails before any hook or routing runs, so nothing is logged.
  if (offline) throw TransportError(std::string(kNoAnswerText));
  // beforeSend runs only for POSTs whose URL ends in /messages and receives the client id. It is
  // awaited before route records the send. beforeRead receives the full URL of each message-page
  // read.
  if (beforeSend && request.method == "POST" && request.url.ends_with("/messages")) {
    const Json body = Json::parse(request.body.value_or(""), nullptr, false);
    const std::string clientId = textField(body, "client_id");
    co_await beforeSend(clientId);
  }
  if (beforeRead && request.method == "GET" && request.url.find("/messages?") != std::string::npos) {
    co_await beforeRead(request.url);
  }
  co_return route(request);
}

}  // namespace velna::core::testing

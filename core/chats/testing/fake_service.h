// A scripted stand-in for the service's chat and message endpoints, used as
// ApiClient's transport: chats and their messages in memory, per-chat seq,
// sends de-duplicated by client id, and answers the test can script.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/api/transport.h"
#include "core/web/address.h"

namespace velna::core::testing {

struct SentRecord {
  std::string chatId;
  std::string clientId;
  std::int64_t at = 0;  // the test clock when it arrived
  int status = 0;
  Json attachments;  // as posted, null when absent
};

class FakeService final : public Transport {
 public:
  explicit FakeService(std::string me, const std::int64_t* clock = nullptr) : me_(std::move(me)), clock_(clock) {}

  std::map<std::string, Json> chats;
  std::map<std::string, std::vector<Json>> messages;  // by chat, in seq order
  std::map<std::string, Json> presence;               // by user id, as /api/presence answers
  std::map<std::string, Json> users;                  // by user id, as /api/users/{id} answers
  std::map<std::string, std::vector<std::string>> spaceChats;  // what marking a space read lists
  std::set<std::string> privateUsers;  // people no group may add; /api/users/search finds `users` by `email`
  bool offline = false;                               // every request fails without an answer
  // Statuses for the next sends, in order; a send with none left succeeds.
  std::deque<int> sendStatuses;
  // Per chat: the status every send to it gets (after sendStatuses).
  std::map<std::string, int> chatSendStatus;
  std::vector<SentRecord> sends;          // every send that reached the service
  std::vector<std::string> requestLines;  // "GET /api/chats/c1/messages?limit=50"
  std::vector<std::pair<std::string, std::int64_t>> readMarks;  // chat and seq of each mark as read
  // Awaited when a send arrives, before it is answered.
  std::function<Task<void>(const std::string& clientId)> beforeSend;
  // Awaited when a page of messages is asked for, before it is answered.
  std::function<Task<void>(const std::string& url)> beforeRead;

  // Adds a stored message from `sender` with the next seq; answers it. A
  // reply (`threadRoot` given) counts on its root.
  Json post(const std::string& chatId, const std::string& sender, const std::string& kind, const Json& content,
            const std::string& clientId = {}, const std::string& relatesTo = {}, const std::string& threadRoot = {});
  void addChat(Json chat);

  Task<TransportResponse> fetch(TransportRequest request) override;

 private:
  TransportResponse route(const TransportRequest& request);
  TransportResponse sendMessage(const std::string& chatId, const Json& body);
  // Chat creation, members and invite links; nothing when the request is none of them.
  std::optional<TransportResponse> members(const TransportRequest& request, const std::vector<std::string>& parts,
                                           const Json& body);
  Json memberRecord(const std::string& userId);
  std::string me_;
  const std::int64_t* clock_;
  int nextId_ = 0;
};

}  // namespace velna::core::testing

// The client state snapshot the interface reads. A snapshot is never changed
// once published: the client builds the next one and hands it out whole.
// Loaded conversations are shared between snapshots until they change.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/spaces/space.h"
#include "core/web/address.h"

namespace velna::core {

// Display messages of one conversation, confirmed ones by `seq`, then the
// unconfirmed ones.
using View = std::vector<Json>;
using SharedView = std::shared_ptr<const View>;

struct LastLine {
  std::int64_t seq = 0;
  std::string type;  // the content type the preview was made from
  bool operator==(const LastLine&) const = default;
};

struct Presence {
  bool online = false;
  std::string lastSeen;
  bool operator==(const Presence&) const = default;
};

// One chat's record, shared between snapshots: a change puts a new record in
// place of the old one, so copying the state never copies chat contents, and
// an unchanged record is recognised by its identity alone.
class ChatRecord {
 public:
  ChatRecord();
  ChatRecord(Json record);  // NOLINT: a record is made wherever a Json is put
  const Json& json() const { return *record_; }
  operator const Json&() const { return *record_; }  // NOLINT: reads as its Json
  const Json* operator->() const { return record_.get(); }
  // The same record, not merely an equal one.
  bool sameAs(const ChatRecord& other) const { return record_ == other.record_; }
  bool operator==(const ChatRecord& other) const { return sameAs(other) || *record_ == *other.record_; }

 private:
  std::shared_ptr<const Json> record_;
};

struct ClientState {
  Json me = nullptr;
  std::string connection = "starting";
  std::map<std::string, ChatRecord> chats;
  std::vector<std::string> chatOrder;
  bool chatsFresh = false;
  std::map<std::string, std::string> previews;
  std::map<std::string, LastLine> lastLines;
  std::map<std::string, SharedView> messages;  // by view key
  // Attachments on their way out, shown after a view's messages, by view key.
  std::map<std::string, SharedView> uploads;
  std::map<std::string, bool> hasOlder;
  std::map<std::string, std::vector<std::string>> typing;
  std::map<std::string, Presence> presence;
  // Kept by the spaces, chat tools and device trust.
  std::vector<Space> spaces;
  Json pins = Json::object();
  Json stars = Json::object();
  Json scheduled = nullptr;
  Json reminders = nullptr;
  Json smsInvites = nullptr;
  Json workflows = Json::object();
  Json deviceTrust = Json::object();
  Json trustNotices = Json::array();
};

using StateSnapshot = std::shared_ptr<const ClientState>;

// The chat id, or chat id + "#" + root id for a thread.
std::string viewKey(std::string_view chatId, std::string_view threadRoot = {});
// The chat id of a view key.
std::string_view chatOfView(std::string_view key);

}  // namespace velna::core

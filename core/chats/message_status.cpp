/*
 * Works out the sent, delivered or read status of the user's own confirmed rows. It compares each
 * row's seq with the lowest read and delivered marks among the other members, so a message counts
 * as read only once every other member has read it.
 */
#include "core/chats/message_status.h"

#include <algorithm>
#include <limits>

#include "core/chats/records.h"

namespace velna::core {

void applyStatuses(View& view, const Json& chat, std::string_view myId) {
  constexpr auto kNone = std::numeric_limits<std::int64_t>::max();
  std::int64_t readBy = kNone;  // the lowest mark among the other members
  std::int64_t deliveredTo = kNone;
  bool others = false;
  if (chat.is_object() && chat.contains("members") && chat["members"].is_array()) {
    for (const Json& member : chat["members"]) {
      if (memberId(member) == myId) continue;
      others = true;
      readBy = std::min(readBy, countField(member, "read_seq"));
      deliveredTo = std::min(deliveredTo, countField(member, "delivered_seq"));
    }
  }
  for (Json& row : view) {
    const std::int64_t seq = countField(row, "seq");
    if (seq <= 0) continue;
    if (!textIs(row, "senderId", myId)) continue;
    const char* status = "sent";
    // Read wins over delivered. With no other member, `others` keeps every row at sent. For
    // example, read marks 5 and 9 give readBy 5, so seq 7 is not read.
    if (others && readBy >= seq) {
      status = "read";
    } else if (others && deliveredTo >= seq) {
      status = "delivered";
    }
    if (const auto shown = row.find("status"); shown == row.end() || *shown != status) row["status"] = status;
  }
}

}  // namespace velna::core

#include "core/surface/shell_counts.h"

#include "core/chats/unread_counts.h"

namespace velna::core {

Json shellCounts(const ClientState* state, std::string_view nowIso) {
  return Json{{"unreadTotal", state ? unreadTotal(*state, nowIso) : 0}};
}

bool shellCountsDiffer(const ClientState& before, const ClientState& after, std::string_view nowIso) {
  return shellCounts(&before, nowIso) != shellCounts(&after, nowIso);
}

}  // namespace velna::core

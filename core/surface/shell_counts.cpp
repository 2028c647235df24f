#include "core/surface/shell_counts.h"

#include <algorithm>

#include "core/chats/unread_counts.h"

namespace velna::core {

namespace {

// Whether both snapshots hold the very same records, not merely equal ones.
bool sameRecords(const ClientState& before, const ClientState& after) {
  return std::equal(before.chats.begin(), before.chats.end(), after.chats.begin(), after.chats.end(),
                    [](const auto& a, const auto& b) { return a.first == b.first && a.second.sameAs(b.second); });
}

}  // namespace

Json shellCounts(const ClientState* state, std::string_view nowIso) {
  return Json{{"unreadTotal", state ? unreadTotal(*state, nowIso) : 0}};
}

bool shellCountsDiffer(const ClientState& before, const ClientState& after, std::string_view nowIso) {
  // The counts read the records alone, so most changes are settled without counting.
  if (sameRecords(before, after)) return false;
  return shellCounts(&before, nowIso) != shellCounts(&after, nowIso);
}

}  // namespace velna::core

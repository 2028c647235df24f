// The counts the interface's frame shows beside its navigation, made from the
// messenger's state so the page never applies the messenger's rules itself.
#pragma once

#include <string_view>

#include "core/chats/client_state.h"

namespace velna::core {

// The `shell` slice's value; all counts are 0 without a signed-in user's
// state. `nowIso` decides whether a mute has ended.
Json shellCounts(const ClientState* state, std::string_view nowIso);

// Whether the counts differ between two snapshots at `nowIso`.
bool shellCountsDiffer(const ClientState& before, const ClientState& after, std::string_view nowIso);

}  // namespace velna::core

// Threads and the people of chats on the core surface: opening a thread,
// starting direct chats and groups, finding people by address, members,
// leaving and invite links. Every id from the page is checked by the schema
// before use; while signed out the operations fail with kSignedOutText.
#pragma once

#include "core/surface/messenger_slice.h"
#include "core/surface/surface.h"

namespace velna::core {

void defineChatPeopleSurface(Surface& surface, MessengerSource source);

// The people of the user's chats (the user left out), each once, by name: the
// `knownPeople` answer.
Json knownPeople(const ClientState& state);

}  // namespace velna::core

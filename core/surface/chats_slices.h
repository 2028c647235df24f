// What the chat screens watch, made from the messenger's state: the rows of
// the chat list and one conversation's view, in the shapes the page reads.
#pragma once

#include <string>
#include <string_view>

#include "core/chats/client_state.h"
#include "core/content/dialect_cache.h"

namespace velna::core {

inline constexpr std::string_view kNoMessagesYet = "No messages yet";
inline constexpr std::string_view kAssistantTitle = "Ostrune";
inline constexpr std::string_view kAssistantEmpty = "Ask questions about your chats";
inline constexpr std::string_view kUnnamedGroup = "Unnamed group";
inline constexpr std::string_view kSelfTitle = "You";
inline constexpr std::string_view kSomeone = "Someone";

// The title a chat goes by for the viewer `myId`: a group's title (else
// "Unnamed group"), "You" for the self chat, the other person's name in a
// direct chat, else the chat's title or "Someone".
std::string chatDisplayTitle(const Json& chat, const std::string& myId);

// The chat list's rows in the state's order, channels left out (they are
// listed under their spaces). `nowIso` decides whether a mute has ended.
Json chatListRows(const ClientState& state, std::string_view nowIso);

// The view of a chat, or null while the chat is unknown or not loaded.
// Message texts are parsed through `bodies`, which outlives publications.
Json chatViewValue(const ClientState& state, const std::string& chatId, DialectCache& bodies);

// A thread's view by its root's id (message ids are unique across chats):
// the chat, the root row (null while the chat's view does not hold it), the
// replies and whether older ones remain; null while the thread is not loaded.
Json threadViewValue(const ClientState& state, const std::string& rootId, DialectCache& bodies);

// Whether two states differ in anything the chat list or a chat's view
// shows, so watchers hear only of changes that matter to them.
bool chatListDiffers(const ClientState& before, const ClientState& after);
bool chatViewDiffers(const ClientState& before, const ClientState& after, const std::string& chatId);
bool threadViewDiffers(const ClientState& before, const ClientState& after, const std::string& rootId);

}  // namespace velna::core

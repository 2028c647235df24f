// What a new message from someone else becomes: which chats have news since
// the last state seen, and, a moment later, the notice made from the chat as
// it is then: its title, the wording for the desktop and for the window, and
// whether each of them shows it.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/chats/client_state.h"
#include "core/notify/notify_settings.h"

namespace velna::core {

inline constexpr std::string_view kNewMessage = "New message";
inline constexpr std::string_view kNewMessageFrom = "New message from ";
inline constexpr std::string_view kSomeoneLower = "someone";

struct IncomingNotice {
  std::string chatId;
  std::string messageId;
  std::int64_t seq = 0;
  std::string title;
  std::string pageBody;     // the window's banner
  std::string desktopBody;  // the desktop notification
  std::string route;        // "/m/" chat "/" message
  std::string tone;         // the chat's message tone, else the device's
  bool callEvent = false;
  bool forDesktop = false;  // the chat has unread messages (archived ones too)
  bool forPage = false;     // the chat is not archived
};

// The chat's display title for the viewer `myId`.
using ChatTitle = std::function<std::string(const Json& chat, const std::string& myId)>;

class IncomingWatch {
 public:
  // The chats whose last message is a new one from someone else since the
  // last state seen, and that notify. The first state is only remembered:
  // nothing that existed when watching began makes a notice.
  std::vector<std::string> see(const ClientState& state, std::string_view nowIso);

 private:
  bool primed_ = false;
  std::map<std::string, std::string> lastIds_;
};

// Whether a chat notifies of a message: not muted (a channel that follows
// its space by the space's setting), and, when set to mentions only, the
// user is mentioned.
bool chatNotifies(const ClientState& state, const Json& chat, std::string_view nowIso);

// The notice of `chatId`'s last message as `state` shows it, or nothing when
// it no longer qualifies. With `settings.text` off no wording holds any of
// the message's text, whatever its kind.
std::optional<IncomingNotice> makeNotice(const ClientState& state, const std::string& chatId,
                                         const NotifySettings& settings, const ChatTitle& titleOf,
                                         std::string_view nowIso);

// The tray's and launcher badge's count: the chats' counts over chats that
// are neither archived nor muted, channels included.
std::int64_t trayCount(const ClientState& state, std::string_view nowIso);

}  // namespace velna::core

// Where the realtime connection hands its events and connection steps to the
// rest of the client. Each hook is named after its event or step; a hook left
// empty is skipped. Event hooks get the event's payload as the service sent
// it (untrusted: every hook checks the fields it reads).
#pragma once

#include <functional>
#include <set>
#include <string>

#include "core/web/address.h"
#include "core/runtime/task.h"

namespace velna::core {

enum class ConnectionState { Starting, Online, Offline };

// "starting", "online" or "offline", as the client state shows it.
const char* connectionText(ConnectionState state);

using EventHook = std::function<void(const Json& payload)>;
using StepHook = std::function<Task<void>()>;
using ChatListHook = std::function<Task<void>(const Json& chats)>;

struct RealtimeHooks {
  std::function<void(ConnectionState)> connectionChanged;

  // On every connection, in this order (catch-up between the second and
  // the third).
  std::function<void()> revalidateDevices;
  StepHook runDueWorkflows;  // when the catch-up is done
  std::function<void()> refreshCallHistory;
  std::function<void()> flushOutbox;  // and retry failed uploads

  // Catch-up steps. `confirmDevice` answers whether the device is confirmed.
  std::function<Task<bool>()> confirmDevice;
  std::function<void()> refetchSpaces;
  ChatListHook showChatList;
  StepHook processToDevice;
  ChatListHook afterChatList;  // previews, presence, synchronising loaded chats

  // Typing: the chat's list changed; starting to type prepares the chat.
  std::function<void(const std::string& chatId, const std::set<std::string>& users)> typingChanged;
  std::function<void(const std::string& chatId)> prepareChat;

  // Events, after the connection's own work (the delivery acknowledgement of
  // `message.new`).
  EventHook messageNew;
  EventHook receipt;
  EventHook presence;
  EventHook chatUpdated;
  EventHook spaceUpdated;
  EventHook messagesHidden;
  EventHook starsUpdated;
  EventHook threadUpdated;
  EventHook pinsUpdated;
  EventHook scheduledUpdated;
  EventHook remindersUpdated;
  EventHook invitesUpdated;
  EventHook workflowsUpdated;
  EventHook workflowsDue;
  EventHook userUpdated;
  EventHook meUpdated;
  EventHook toDevice;
  EventHook devicesChanged;
  EventHook keyBackupChanged;
  EventHook keyEscrowChanged;
  EventHook backupRecoveryStarted;
  EventHook accountMerged;
  EventHook callRing;
  EventHook callUpdated;
};

// The hook an event of that name goes to; null for events the client does
// not listen to.
EventHook RealtimeHooks::* hookFor(std::string_view event);

}  // namespace velna::core

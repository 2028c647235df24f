/*
 * Turns a connection state into the text the client state shows, and an event name into the
 * RealtimeHooks member that receives it, returned as a member pointer so the caller can call the
 * hook on whichever RealtimeHooks it holds.
 */
#include "core/realtime/realtime_hooks.h"

#include <array>
#include <utility>

namespace velna::core {

const char* connectionText(ConnectionState state) {
  switch (state) {
    case ConnectionState::Starting:
      return "starting";
    case ConnectionState::Online:
      return "online";
    case ConnectionState::Offline:
      return "offline";
  }
  // The switch covers all three enumerators, so this is reached only by a value cast into the enum
  // from outside its range; such a value reads as offline.
  return "offline";
}

EventHook RealtimeHooks::* hookFor(std::string_view event) {
  // One entry per event hook. The 24 must not be below the number of entries or the initializer
  // fails to compile; an extra slot would hold an empty name with a null hook.
  static constexpr std::array<std::pair<std::string_view, EventHook RealtimeHooks::*>, 24> kHooks{{
      {"message.new", &RealtimeHooks::messageNew},
      {"receipt", &RealtimeHooks::receipt},
      {"presence", &RealtimeHooks::presence},
      {"chat.updated", &RealtimeHooks::chatUpdated},
      {"space.updated", &RealtimeHooks::spaceUpdated},
      {"messages.hidden", &RealtimeHooks::messagesHidden},
      {"stars.updated", &RealtimeHooks::starsUpdated},
      {"thread.updated", &RealtimeHooks::threadUpdated},
      {"pins.updated", &RealtimeHooks::pinsUpdated},
      {"scheduled.updated", &RealtimeHooks::scheduledUpdated},
      {"reminders.updated", &RealtimeHooks::remindersUpdated},
      {"invites.updated", &RealtimeHooks::invitesUpdated},
      {"workflows.updated", &RealtimeHooks::workflowsUpdated},
      {"workflows.due", &RealtimeHooks::workflowsDue},
      {"user.updated", &RealtimeHooks::userUpdated},
      {"me.updated", &RealtimeHooks::meUpdated},
      {"to_device", &RealtimeHooks::toDevice},
      {"devices.changed", &RealtimeHooks::devicesChanged},
      {"key_backup.changed", &RealtimeHooks::keyBackupChanged},
      {"key_escrow.changed", &RealtimeHooks::keyEscrowChanged},
      {"backup.recovery_started", &RealtimeHooks::backupRecoveryStarted},
      {"account.merged", &RealtimeHooks::accountMerged},
      {"call.ring", &RealtimeHooks::callRing},
      {"call.updated", &RealtimeHooks::callUpdated},
  }};
  // A linear scan of at most 24 exact, case-sensitive comparisons per event, so "Message.new"
  // finds nothing.
  for (const auto& [name, hook] : kHooks) {
    if (name == event) return hook;
  }
  // Callers must check for null before calling through the pointer; unknown events fall here.
  return nullptr;
}

}  // namespace velna::core

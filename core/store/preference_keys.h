// The names of the profile's preferences, kept exactly as the interface and
// the other components know them.
#pragma once

#include <string>
#include <string_view>

namespace velna::core::preference_keys {

// Persistent (local storage).
inline constexpr std::string_view kMe = "velna.me";
// Some names put ':' after "velna" and others '.'. The separator is part of the name and must stay
// as written, because a stored value is found only under the exact string.
inline constexpr std::string_view kServerOrigin = "velna:server-origin";
inline constexpr std::string_view kPendingSignIn = "velna:pending-sign-in";
inline constexpr std::string_view kTheme = "velna.theme";
inline constexpr std::string_view kConfig = "velna:config";
inline constexpr std::string_view kNotifications = "velna.notifications";
inline constexpr std::string_view kNotificationsPrompt = "velna.notifications.prompt";
inline constexpr std::string_view kNotificationsText = "velna.notifications.text";
inline constexpr std::string_view kSounds = "velna.sounds";
inline constexpr std::string_view kToneMessage = "velna.tone.message";
inline constexpr std::string_view kToneRing = "velna.tone.ring";
inline constexpr std::string_view kDictation = "velna.dictation";
inline constexpr std::string_view kDictationNotice = "velna.dictation.notice";
inline constexpr std::string_view kTranscripts = "velna.transcripts";
inline constexpr std::string_view kTranscriptsNotice = "velna.transcripts.notice";
inline constexpr std::string_view kOstruneModel = "velna.ostrune.model";
inline constexpr std::string_view kSeenDevices = "velna.seen-devices";
inline constexpr std::string_view kCallsSeen = "velna:calls-seen";
inline constexpr std::string_view kNativeCallMedia = "velna:native-call-media";

// Session storage.
inline constexpr std::string_view kLinkPending = "velna.link.pending";
// Belongs with the session-storage names, unlike kOstruneModel above, which is persistent.
inline constexpr std::string_view kOstruneDefaultModel = "velna.ostrune.default_model";

// Preferences of the desktop adapter: "velna:" + name.
inline std::string adapter(std::string_view name) { return "velna:" + std::string(name); }
// Per user: the prefix followed by the user id.
inline std::string ostruneOffered(std::string_view userId) { return "velna.ostrune.offered." + std::string(userId); }
// The user id is appended as it stands, so spacesOrder("u1") gives "velna.spaces.order.u1", and an
// empty id gives the bare prefix ending in '.'.
inline std::string spacesOrder(std::string_view userId) { return "velna.spaces.order." + std::string(userId); }
inline std::string spacesFolded(std::string_view userId) { return "velna.spaces.folded." + std::string(userId); }
inline std::string spacesLast(std::string_view userId) { return "velna.spaces.last." + std::string(userId); }

}  // namespace velna::core::preference_keys

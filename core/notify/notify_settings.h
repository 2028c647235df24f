// This device's notification and sound settings, kept in its preferences
// (a value that cannot be read counts as absent, so as the default).
#pragma once

#include <string>
#include <string_view>

#include "core/store/preferences.h"

namespace velna::core {

inline constexpr std::string_view kNotifyTextKey = "velna.notifications.text";
inline constexpr std::string_view kSoundsKey = "velna.sounds";
inline constexpr std::string_view kMessageToneKey = "velna.tone.message";
inline constexpr std::string_view kRingToneKey = "velna.tone.ring";
inline constexpr std::string_view kDefaultTone = "velna";
inline constexpr std::string_view kSilentTone = "none";

struct NotifySettings {
  bool text = false;  // show message text in notifications
  bool sounds = true;
  std::string messageTone{kDefaultTone};
  std::string ringTone{kDefaultTone};
  bool operator==(const NotifySettings&) const = default;
};

bool isMessageTone(std::string_view id);
bool isRingTone(std::string_view id);

NotifySettings readNotifySettings(const Preferences& preferences);
// The default tones are stored as absent.
void writeNotifySettings(Preferences& preferences, const NotifySettings& settings);

}  // namespace velna::core

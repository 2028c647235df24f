#include "core/notify/notify_settings.h"

#include <algorithm>
#include <array>

namespace velna::core {
namespace {

constexpr std::array<std::string_view, 7> kMessageTones = {"velna", "chime", "drop", "bloom", "glass", "knock", "none"};
constexpr std::array<std::string_view, 5> kRingTones = {"velna", "marimba", "pulse", "horizon", "trill"};

template <std::size_t N>
bool listed(const std::array<std::string_view, N>& ids, std::string_view id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// A stored tone, or the default when it is absent or unknown.
std::string toneAt(const Preferences& preferences, std::string_view key, bool (*known)(std::string_view)) {
  const auto stored = preferences.get(key);
  return stored && known(*stored) ? *stored : std::string(kDefaultTone);
}

void putTone(Preferences& preferences, std::string_view key, const std::string& tone) {
  if (tone == kDefaultTone) {
    preferences.remove(std::string(key));
  } else {
    preferences.set(std::string(key), tone);
  }
}

}  // namespace

bool isMessageTone(std::string_view id) { return listed(kMessageTones, id); }
bool isRingTone(std::string_view id) { return listed(kRingTones, id); }

NotifySettings readNotifySettings(const Preferences& preferences) {
  return NotifySettings{.text = preferences.get(kNotifyTextKey) == "on",
                        .sounds = preferences.get(kSoundsKey) != "off",
                        .messageTone = toneAt(preferences, kMessageToneKey, isMessageTone),
                        .ringTone = toneAt(preferences, kRingToneKey, isRingTone)};
}

void writeNotifySettings(Preferences& preferences, const NotifySettings& settings) {
  if (settings.text) {
    preferences.set(std::string(kNotifyTextKey), "on");
  } else {
    preferences.remove(std::string(kNotifyTextKey));
  }
  if (settings.sounds) {
    preferences.remove(std::string(kSoundsKey));
  } else {
    preferences.set(std::string(kSoundsKey), "off");
  }
  putTone(preferences, kMessageToneKey, settings.messageTone);
  putTone(preferences, kRingToneKey, settings.ringTone);
}

}  // namespace velna::core

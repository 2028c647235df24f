#include "core/spaces/space_layout.h"

#include <algorithm>
#include <memory>

#include "core/store/preference_keys.h"
#include "core/web/address.h"

namespace velna::core {

namespace {

namespace keys = preference_keys;

// A kept value that is not what this device writes reads as nothing kept.
Json keptJson(const Preferences& preferences, const std::string& key) {
  const std::optional<std::string> text = preferences.get(key);
  return text ? Json::parse(*text, nullptr, false) : Json(nullptr);
}

std::vector<std::string> keptTexts(const Preferences& preferences, const std::string& key) {
  std::vector<std::string> texts;
  const Json list = keptJson(preferences, key);
  if (!list.is_array()) return texts;
  for (const Json& text : list) {
    if (text.is_string()) texts.push_back(text.get<std::string>());
  }
  return texts;
}

}  // namespace

std::vector<std::string> SpaceLayout::order(const std::string& userId) const {
  return keptTexts(preferences_, keys::spacesOrder(userId));
}

std::vector<std::string> SpaceLayout::folded(const std::string& userId) const {
  return keptTexts(preferences_, keys::spacesFolded(userId));
}

std::map<std::string, std::string> SpaceLayout::lastChannels(const std::string& userId) const {
  std::map<std::string, std::string> last;
  const Json kept = keptJson(preferences_, keys::spacesLast(userId));
  if (!kept.is_object()) return last;
  for (const auto& [spaceId, chatId] : kept.items()) {
    if (chatId.is_string()) last[spaceId] = chatId.get<std::string>();
  }
  return last;
}

void SpaceLayout::setOrder(const std::string& userId, const std::vector<std::string>& spaceIds) {
  preferences_.set(keys::spacesOrder(userId), Json(spaceIds).dump());
  changed();
}

void SpaceLayout::setFolded(const std::string& userId, const std::vector<std::string>& entries) {
  preferences_.set(keys::spacesFolded(userId), Json(entries).dump());
  changed();
}

void SpaceLayout::rememberChannel(const std::string& userId, const std::string& spaceId, const std::string& chatId) {
  std::map<std::string, std::string> last = lastChannels(userId);
  if (last[spaceId] == chatId) return;
  last[spaceId] = chatId;
  preferences_.set(keys::spacesLast(userId), Json(last).dump());
  changed();
}

std::function<void()> SpaceLayout::subscribe(std::function<void()> listener) {
  const std::size_t id = ++lastListener_;
  listeners_.emplace(id, std::move(listener));
  return [this, id] { listeners_.erase(id); };
}

void SpaceLayout::changed() {
  const auto listeners = listeners_;  // a listener may unsubscribe
  for (const auto& [id, listener] : listeners) listener();
}

std::vector<Space> inLocalOrder(std::vector<Space> spaces, const std::vector<std::string>& order) {
  const auto rank = [&](const Space& space) {
    return static_cast<std::size_t>(std::find(order.begin(), order.end(), space.id) - order.begin());
  };
  std::stable_sort(spaces.begin(), spaces.end(), [&](const Space& a, const Space& b) { return rank(a) < rank(b); });
  return spaces;
}

}  // namespace velna::core

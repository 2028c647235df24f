// The device's own arrangement of the user's spaces: their order, the folded
// channel sections and the last channel shown in each space, kept in the
// profile's preferences under "velna.spaces.order.", "velna.spaces.folded."
// and "velna.spaces.last." + user id. Lives on the core loop.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/spaces/space.h"
#include "core/store/preferences.h"

namespace velna::core {

class SpaceLayout {
 public:
  explicit SpaceLayout(Preferences& preferences) : preferences_(preferences) {}

  // Space ids, first first.
  std::vector<std::string> order(const std::string& userId) const;
  // Entries of space id, ":" and section name.
  std::vector<std::string> folded(const std::string& userId) const;
  // Channel id by space id.
  std::map<std::string, std::string> lastChannels(const std::string& userId) const;

  void setOrder(const std::string& userId, const std::vector<std::string>& spaceIds);
  void setFolded(const std::string& userId, const std::vector<std::string>& entries);
  void rememberChannel(const std::string& userId, const std::string& spaceId, const std::string& chatId);

  // `changed` is called after each change; answers the stop.
  std::function<void()> subscribe(std::function<void()> changed);

 private:
  void changed();

  Preferences& preferences_;
  std::map<std::size_t, std::function<void()>> listeners_;
  std::size_t lastListener_ = 0;
};

// The spaces in the device's order: those listed first, as listed, then the
// others in the order they came.
std::vector<Space> inLocalOrder(std::vector<Space> spaces, const std::vector<std::string>& order);

}  // namespace velna::core

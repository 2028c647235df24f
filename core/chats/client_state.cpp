#include "core/chats/client_state.h"

namespace velna::core {

std::string viewKey(std::string_view chatId, std::string_view threadRoot) {
  std::string key(chatId);
  if (!threadRoot.empty()) key.append("#").append(threadRoot);
  return key;
}

std::string_view chatOfView(std::string_view key) { return key.substr(0, key.find('#')); }

}  // namespace velna::core

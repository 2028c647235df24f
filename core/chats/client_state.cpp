#include "core/chats/client_state.h"

namespace velna::core {

ChatRecord::ChatRecord() {
  // Every empty record shares one value, as a default-made map entry is one.
  static const auto none = std::make_shared<const Json>(nullptr);
  record_ = none;
}

ChatRecord::ChatRecord(Json record) : record_(std::make_shared<const Json>(std::move(record))) {}

std::string viewKey(std::string_view chatId, std::string_view threadRoot) {
  std::string key(chatId);
  if (!threadRoot.empty()) key.append("#").append(threadRoot);
  return key;
}

std::string_view chatOfView(std::string_view key) { return key.substr(0, key.find('#')); }

}  // namespace velna::core

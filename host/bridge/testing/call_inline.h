// Test helper: one bridge call through a dispatcher whose bodies run inline,
// answered before it returns.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "host/bridge/dispatcher.h"

namespace velna::host::testing {

inline Answer callInline(Dispatcher& dispatcher, std::string_view name, std::string payload, bool isRaw = false,
                         std::map<std::string, std::string> headers = {}) {
  Answer answer = Failure{"no answer"};
  dispatcher.dispatch(name, std::move(payload), isRaw, std::move(headers),
                      Reply(std::string(name), [&](Answer a) { answer = std::move(a); }));
  return answer;
}

}  // namespace velna::host::testing

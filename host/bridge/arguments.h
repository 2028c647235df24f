// Reading a call's payload into the named, typed arguments of its command.
#pragma once

#include <nlohmann/json.hpp>

#include <stdexcept>
#include <string_view>

#include "host/bridge/command_table.h"

namespace velna::host {

// A call the bridge refuses before the command's body runs; the text is the
// answer the page receives.
struct BridgeError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Largest JSON payload a command accepts; raw payloads have their own limit.
inline constexpr std::size_t kMaxJsonPayload = 1u << 20;
inline constexpr std::size_t kMaxRawPayload = 64u << 20;

// The declared arguments of a JSON command, converted and checked: a JSON
// object holding exactly the arguments that are present (null counts as
// absent, undeclared ones are dropped). `isRaw` tells that the page sent raw
// bytes rather than JSON.
nlohmann::json decodeArguments(const CommandSpec& command, std::string_view payload, bool isRaw);

std::string unknownCommandText(std::string_view name);

}  // namespace velna::host

// A core_call body from the page: decoded as the bridge decodes it, then
// checked against the core surface's schema. Every input is accepted or
// refused with a text; nothing else may happen. An id the schema lets
// through stays one segment of the request path it is put into.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/api/endpoint_table.h"
#include "core/surface/surface_schema.h"
#include "host/bridge/arguments.h"

namespace {

using velna::core::Arg;
using velna::core::Json;

constexpr std::string_view kBase = "https://service.test";
constexpr std::string_view kMessagePath = "https://service.test/api/chats/c/messages/";

// The id as the core sends it, in the last segment of a message's address.
void checkStaysOneSegment(const std::string& id) {
  const std::array<Arg, 2> ids{Json("c"), Json(id)};
  std::string address;
  try {
    const auto request = velna::core::buildEndpointRequest(
        velna::core::endpointRow(velna::core::EndpointId::deleteMessage), ids);
    address = velna::core::resolveAddress(kBase, request.path);
  } catch (const velna::core::PathSegmentError&) {
    __builtin_trap();  // the schema took an id the request refuses
  }
  if (!address.starts_with(kMessagePath)) __builtin_trap();
  if (address.find_first_of("/?#", kMessagePath.size()) != std::string::npos) __builtin_trap();
}

void checkIds(const Json& args) {
  if (!args.is_object()) return;
  for (const char* name : {"chatId", "messageId", "clientId", "threadRoot"}) {
    const auto found = args.find(name);
    if (found != args.end() && found->is_string()) checkStaysOneSegment(found->get<std::string>());
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view payload(reinterpret_cast<const char*>(data), size);
  nlohmann::json call;
  try {
    call = velna::host::decodeArguments(*velna::host::findCommand("core_call"), payload, false);
  } catch (const velna::host::BridgeError&) {
    return 0;
  }
  const auto& schema = velna::core::SurfaceSchema::builtIn();
  const std::string op = call["op"].get<std::string>();
  const auto refused = schema.checkCall(op, call["args"]);
  if (refused && refused->empty()) __builtin_trap();
  if (!refused) checkIds(call["args"]);
  schema.checkWatch(op, call["args"]);
  return 0;
}

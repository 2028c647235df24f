// Feeds arbitrary bytes to the readers of direct device messages: as a
// mailbox page whose entries are read, and as decrypted plaintext checked
// against its parties. Neither may raise, crash or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/crypto/device_message.h"
#include "core/json/json_depth.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const KeyMessageParties parties{"u", "d", "ed-d", "me", "ed-me"};
  (void)readKeyMessage(text, parties);
  if (size > kMaxKeyMessageBytes || !textDepthAtMost(text, kMaxKeyMessageDepth)) return 0;
  const nlohmann::json page = nlohmann::json::parse(text, nullptr, false);
  const auto messages = page.is_object() ? page.find("messages") : page.end();
  if (messages == page.end() || !messages->is_array()) return 0;
  for (const nlohmann::json& message : *messages) (void)readIncoming(message);
  return 0;
}

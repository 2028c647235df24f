// Feeds arbitrary bytes to the readers of chat envelopes and of decrypted
// chat payloads (with their content validated as decryption does). Neither
// may raise, crash or hang.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/content/validator.h"
#include "core/crypto/chat_envelope.h"
#include "core/json/json_depth.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto payload = readPayload(text)) (void)validateContent(payload->content);
  if (!textDepthAtMost(text, kMaxContentDepth)) return 0;
  const nlohmann::json value = nlohmann::json::parse(text, nullptr, false);
  if (const auto envelope = readEnvelope(value)) (void)envelopeJson(*envelope);
  return 0;
}

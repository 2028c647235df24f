// The frame's counts, made from the service's chat records with mute
// instants in any form: whatever the records hold, the `shell` slice fits the
// schema and the total is a whole number the page reads exactly.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/chats/chats_clock.h"
#include "core/chats/records.h"
#include "core/chats/unread_counts.h"
#include "core/json/json_depth.h"
#include "core/surface/shell_counts.h"
#include "core/surface/surface_schema.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size > 1 << 16) return 0;
  // The whole input as an instant, too: whatever it reads, it reads back from
  // the instant's own text (within the years that text writes with four digits).
  constexpr std::int64_t kYear10000Ms = 253'402'300'800'000;
  if (const auto ms = isoInstantMs(text); ms && *ms >= 0 && *ms < kYear10000Ms && isoInstantMs(isoTime(*ms)) != ms) {
    std::abort();
  }
  if (!textDepthAtMost(text, 64)) return 0;
  const Json root = Json::parse(text, nullptr, false);
  if (!root.is_array()) return 0;

  ClientState state;
  for (const Json& record : root) {
    if (const auto chat = readChatRecord(record)) state.chats[textField(*chat, "id")] = *chat;
  }
  const Json counts = shellCounts(&state, "2026-06-01T00:00:00.000Z");
  if (!SurfaceSchema::builtIn().sliceValueFits("shell", counts)) std::abort();
  const std::int64_t total = counts["unreadTotal"].get<std::int64_t>();
  if (total < 0 || total > kLargestExactCount) std::abort();
  return 0;
}

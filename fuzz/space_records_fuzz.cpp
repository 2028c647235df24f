// The service's space records, the channel fields of chat records and the
// answers the space screens read, as the spaces read them: the `spaces`
// slice and every answer made from them fit the page's schema, and a pasted
// invite gives a code of letters, digits, "_" and "-" only.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/chats/records.h"
#include "core/json/json_depth.h"
#include "core/spaces/space_channels.h"
#include "core/spaces/space_links.h"
#include "core/spaces/space_records.h"
#include "core/surface/spaces_slices.h"
#include "core/surface/surface_schema.h"

namespace {

using velna::core::Json;

// Returns a static null Json when the root is not an object or lacks the key, so the loops below
// simply run zero times on missing or misplaced fields.
const Json& field(const Json& root, const char* name) {
  static const Json none;
  return root.is_object() && root.contains(name) ? root[name] : none;
}

// Aborting turns any schema misfit into a crash the fuzzer reports.
void mustFit(bool fits) {
  if (!fits) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // Runs on the raw input before any size or depth limit, so every input exercises invite parsing.
  for (const char c : inviteCodeOf(text)) {
    const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!allowed) std::abort();
  }
  channelNamePreview(text);
  // Inputs above 64 KiB or nested deeper than 64 levels are skipped before parsing, which bounds
  // parse time and recursion.
  if (size > 1 << 16 || !textDepthAtMost(text, 64)) return 0;
  // Parses without exceptions; invalid text comes back discarded.
  const Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded()) return 0;

  ClientState state;
  // The id "me" matches the current-user id passed to spaceMembers below.
  state.me = {{"id", "me"}};
  for (const Json& record : field(root, "spaces")) {
    if (auto space = readSpace(record)) state.spaces.push_back(std::move(*space));
  }
  for (const Json& record : field(root, "chats")) {
    auto chat = readChatRecord(record);
    if (!chat) continue;
    const std::string id = textField(*chat, "id");
    state.chats[id] = ChatRecord(std::move(*chat));
  }
  const SurfaceSchema& schema = SurfaceSchema::builtIn();
  std::vector<std::string> order;
  // Non-string entries in "order" are dropped rather than rejected.
  for (const Json& id : field(root, "order")) {
    if (id.is_string()) order.push_back(id.get<std::string>());
  }
  const LayoutValues layout{order, {}, {}};
  // A fixed instant and base address keep each result dependent on the input alone.
  mustFit(schema.sliceValueFits("spaces", spacesValue(state, layout, "2026-12-14T10:00:00Z", "https://velna.test")));
  const Json& answer = field(root, "answer");
  // The same answer, whatever its shape, goes to every screen reader, and each result must still
  // fit its schema.
  mustFit(schema.resultFits("allChannels", channelEntries(answer, "https://velna.test")));
  mustFit(schema.resultFits("spaceMembers", spaceMembers(answer, SpaceRole::Admin, "me")));
  mustFit(schema.resultFits("guestInvites", guestInvites(answer, "https://velna.test")));
  mustFit(schema.resultFits("previewSpaceInvite", invitePreview(answer)));
  mustFit(schema.resultFits("previewShare", sharePreview(answer)));
  mustFit(schema.resultFits("addGuests", guestsAdded(answer)));
  // Each chat that was read must map to a space id string or to null.
  for (const auto& [id, chat] : state.chats) {
    const Json home = channelSpaceOf(state, id);
    mustFit(home.is_null() || home.is_string());
  }
  return 0;
}

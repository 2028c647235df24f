// What the chat screens are sent, made from the service's chat and message
// records and a stored draft: whatever the records hold, the chat list's
// rows, the view (with each row's parsed text), a thread of the first row,
// the people of the chat and the draft always have the shapes the schema
// gives, and a republished view is the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "core/chats/records.h"
#include "core/chats/view_merge.h"
#include "core/content/validator.h"
#include "core/json/json_depth.h"
#include "core/surface/chat_people_surface.h"
#include "core/surface/chats_slices.h"
#include "core/surface/composer_drafts.h"
#include "core/surface/surface_schema.h"

namespace {

using velna::core::Json;

const Json& field(const Json& root, const char* name) {
  static const Json none;
  return root.is_object() && root.contains(name) ? root[name] : none;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velna::core;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (size > 1 << 16 || !textDepthAtMost(text, 64)) return 0;
  const Json root = Json::parse(text, nullptr, false);
  if (root.is_discarded()) return 0;
  const SurfaceSchema& schema = SurfaceSchema::builtIn();

  ClientState state;
  state.me = field(root, "me");
  const auto chat = readChatRecord(field(root, "chat"));
  const std::string id = chat ? textField(*chat, "id") : "c";
  if (chat) {
    state.chats[id] = *chat;
    state.chatOrder.push_back(id);
  }
  if (field(root, "preview").is_string()) state.previews[id] = field(root, "preview").get<std::string>();
  state.stars = field(root, "stars");
  View view;
  if (field(root, "rows").is_array()) {
    for (const Json& record : field(root, "rows")) {
      const auto message = readStoredMessage(record);
      if (!message) continue;
      Json row = displayRow(*message);
      if (message->contains("content")) {
        if (const auto content = validateContent((*message)["content"])) row["content"] = toJson(*content);
      }
      view.push_back(std::move(row));
    }
    // The same rows as the replies of the first one's thread.
    if (!view.empty()) state.messages[viewKey(id, textField(view.front(), "id"))] = std::make_shared<const View>(view);
    state.messages[id] = std::make_shared<const View>(std::move(view));
  }

  if (!schema.sliceValueFits("chatList", chatListRows(state, "2026-06-01T00:00:00.000Z"))) std::abort();
  DialectCache bodies;
  const Json shown = chatViewValue(state, id, bodies);
  if (!schema.sliceValueFits("view", shown) || chatViewValue(state, id, bodies) != shown) std::abort();
  for (const auto& [key, rows] : state.messages) {
    const auto hash = key.find('#');
    if (hash == std::string::npos) continue;
    const Json thread = threadViewValue(state, key.substr(hash + 1), bodies);
    if (!schema.sliceValueFits("thread", thread)) std::abort();
  }
  if (!schema.resultFits("knownPeople", knownPeople(state))) std::abort();
  if (!schema.resultFits("getDraft", composerValueOf(draftRecord(field(root, "draft"), 1)))) std::abort();
  return 0;
}

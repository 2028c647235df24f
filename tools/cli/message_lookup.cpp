/*
 * Finds messages by seq. openWithOlder opens a chat or, with a root id, a thread, then keeps
 * loading older pages while the caller's predicate still wants more. rowWithSeq scans a loaded
 * view for a seq. messageIdAt combines the two: it pages the chat's history back until the seq
 * appears or no older page remains, and returns that row's id. Each step rereads the messenger's
 * state snapshot after the awaited call.
 */
#include "tools/cli/message_lookup.h"

#include <algorithm>
#include <stdexcept>

#include "core/json/json_fields.h"

namespace velna::cli {

// The loop stops when there is no older page, the view is missing, the predicate is satisfied, or
// the last load left the size unchanged. With `before` starting at 0, a view that is empty after
// opening stops at once.
core::Task<void> openWithOlder(core::MessengerClient& messenger, const std::string& chatId, const std::string& rootId,
                               std::function<bool(const core::View&)> wanted) {
  // Copies are needed because the open calls take their arguments by move.
  std::string opened = chatId;
  std::string root = rootId;
  if (root.empty()) {
    co_await messenger.openChat(std::move(opened));
  } else {
    co_await messenger.openThread(std::move(opened), std::move(root));
  }
  const std::string key = core::viewKey(chatId, rootId);
  for (std::size_t before = 0;;) {
    const core::StateSnapshot shown = messenger.getState();
    const auto older = shown->hasOlder.find(key);
    const auto loaded = shown->messages.find(key);
    if (older == shown->hasOlder.end() || !older->second || loaded == shown->messages.end() ||
        !wanted(*loaded->second) || loaded->second->size() == before) {
      co_return;
    }
    before = loaded->second->size();
    std::string olderOf = chatId;
    std::string olderRoot = rootId;
    if (olderRoot.empty()) {
      co_await messenger.loadOlder(std::move(olderOf));
    } else {
      co_await messenger.loadOlderThread(std::move(olderOf), std::move(olderRoot));
    }
  }
}

// A row without a seq counts as 0. Parsed seqs are always above 0, so such rows never match. The
// pointer stays valid only as long as the view does.
const core::Json* rowWithSeq(const core::View& view, std::int64_t seq) {
  const auto row = std::find_if(view.begin(), view.end(),
                                [seq](const core::Json& each) { return each.value("seq", std::int64_t{0}) == seq; });
  return row == view.end() ? nullptr : &*row;
}

core::Task<std::string> messageIdAt(core::MessengerClient& messenger, const std::string& chatId, std::int64_t seq) {
  const std::string noThread;
  // The predicate asks for more pages until a row with the seq is loaded.
  co_await openWithOlder(messenger, chatId, noThread,
                         [seq](const core::View& view) { return rowWithSeq(view, seq) == nullptr; });
  const core::StateSnapshot state = messenger.getState();
  const auto view = state->messages.find(core::viewKey(chatId));
  const core::Json* row = view == state->messages.end() ? nullptr : rowWithSeq(*view->second, seq);
  // Reached when every older page was loaded and none held the seq.
  if (!row) throw std::runtime_error("No message " + std::to_string(seq) + " in this chat.");
  co_return core::textField(*row, "id");
}

}  // namespace velna::cli

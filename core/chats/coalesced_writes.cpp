/*
 * Coalesces store writes. mark records a key and posts at most one write-out per loop turn. The
 * write-out reads each marked key's current value from source and passes it to sink only if it
 * differs from the last value written for that key. Without a current event loop, mark writes at
 * once.
 */
#include "core/chats/coalesced_writes.h"

#include <map>
#include <set>
#include <utility>

#include "core/runtime/event_loop.h"

namespace velna::core {

struct CoalescedWrites::State {
  Source source;
  Sink sink;
  std::set<std::string> marked;
  std::map<std::string, Value> written;
  bool posted = false;

  void writeMarked() {
    // Reset first, and marked is swapped out, so a mark made from inside source or sink posts a
    // fresh turn instead of being lost.
    posted = false;
    for (const std::string& key : std::exchange(marked, {})) {
      std::optional<Value> value = source(key);
      // A key with no value is skipped; its remembered last value is kept.
      if (!value) continue;
      const auto last = written.find(key);
      if (last != written.end() && last->second == *value) continue;
      written.insert_or_assign(key, *value);
      sink(key, std::move(*value));
    }
  }
};

CoalescedWrites::CoalescedWrites(Source source, Sink sink) : state_(std::make_shared<State>()) {
  state_->source = std::move(source);
  state_->sink = std::move(sink);
}

void CoalescedWrites::mark(const std::string& key) {
  state_->marked.insert(key);
  if (state_->posted) return;
  EventLoop* loop = EventLoop::current();
  if (!loop) {
    state_->writeMarked();
    return;
  }
  state_->posted = true;
  // The closure holds only a weak pointer, so a turn that runs after the owner is destroyed does
  // nothing.
  loop->post([weak = std::weak_ptr<State>(state_)] {
    if (const auto state = weak.lock()) state->writeMarked();
  });
}

void CoalescedWrites::flush() { state_->writeMarked(); }

}  // namespace velna::core

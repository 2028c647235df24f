// Merging fetched messages into a loaded conversation: rows replace their
// local echoes or are appended, relations change their targets, and the
// view is put back in order. Decryption happens before (message_decoder).
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/chats/client_state.h"
#include "core/content/content.h"

namespace velna::core {

// An edit, reaction or deletion, decrypted when it needed to be.
struct DecodedRelation {
  std::string kind;  // "edit", "reaction", "delete"
  std::int64_t seq = 0;
  std::string targetId;
  std::string senderId;
  std::optional<Content> content;  // absent when decryption failed
};

struct DecodedBatch {
  std::vector<Json> rows;  // display messages, by seq
  std::vector<DecodedRelation> relations;
};

// The display message of a stored one, before its content is known.
Json displayRow(const Json& stored);

// The highest confirmed seq of a view, 0 when none.
std::int64_t newestSeq(const View& view);
// The lowest confirmed seq of a view, 0 when none.
std::int64_t oldestSeq(const View& view);
// Relies on the view's order, so it is a binary search.
bool hasConfirmedSeq(const View& view, std::int64_t seq);
const Json* findRow(const View& view, std::string_view id);

// Adds the batch to the view and orders it: confirmed rows by seq, the
// unconfirmed after them in their order. Rows all newer than the view's
// newest confirmed one (a send's confirmation, a new message) are placed
// without re-sorting the view.
View mergeIntoView(View view, const DecodedBatch& batch);

// Applies one relation to its target row when it is there.
void applyRelation(View& view, const DecodedRelation& relation);

// The last `count` confirmed rows, for the local store.
Json confirmedTail(const View& view, std::size_t count);

}  // namespace velna::core

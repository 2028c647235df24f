// The text a message row shows, in the forms the page renders: the parsed
// blocks and the plain text. Parsing goes through a cache kept across
// publications, so republishing a view parses only bodies it has not seen.
#pragma once

#include <map>
#include <string>

#include "core/chats/client_state.h"
#include "core/content/dialect_cache.h"

namespace velna::core {

// The names mentions are written with, by user id (the chat's members).
using MemberNames = std::map<std::string, std::string, std::less<>>;

struct ShownText {
  Json blocks = nullptr;  // the parsed text, or null when the row shows none
  Json plain = nullptr;   // the same as plain text, or null
};

// A text's body, a media caption or an assistant answer; an edit replaces
// the text it edits. Deleted rows and rows without content show none.
ShownText shownText(const Json& row, const MemberNames& members, DialectCache& cache);

}  // namespace velna::core

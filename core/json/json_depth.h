// How deep untrusted JSON text nests, found without parsing it.
#pragma once

#include <string_view>

namespace velna::core {

// Whether JSON text nests no deeper than `limit`, counted without parsing, so
// hostile nesting is refused before a parser builds anything (copies and
// dumps of parsed values recurse). Outside strings only the structural
// characters matter; inside them only quotes and backslashes.
bool textDepthAtMost(std::string_view jsonText, int limit);

}  // namespace velna::core

// Ids that become one segment of a service address: a chat, message, user
// or device id from the page or from a service answer. Checked before any
// request is made, so an id cannot name another endpoint.
#pragma once

#include <cstddef>
#include <string_view>

namespace velna::core {

inline constexpr std::size_t kMaxPathSegmentBytes = 256;

// 1 to kMaxPathSegmentBytes bytes, neither "." nor "..", without "/" or "\"
// (a segment boundary), "?" or "#" (the end of the path), "%" (an escaped
// boundary or dot) or a control character.
bool isPathSegment(std::string_view text);

}  // namespace velna::core

// The sizes a response's head announces. Storage and the service are not
// trusted to get them right: a value that is not a plain whole number counts
// as absent, and callers treat what they get as a claim to check.
#pragma once

#include <cstdint>
#include <optional>

#include "core/api/transport.h"

namespace velna::core {

// Content-Length: the body's length.
std::optional<std::uint64_t> contentLength(const Headers& headers);

// The whole object's size a partial answer gives after the "/" of its
// Content-Range ("bytes A-B/TOTAL").
std::optional<std::uint64_t> contentRangeTotal(const Headers& headers);

}  // namespace velna::core

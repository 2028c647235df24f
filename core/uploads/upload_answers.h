// Reading the service's answers about a multipart upload. They come from the
// network, so anything unexpected reads as an unreadable answer or is left
// out, never trusted.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>

#include "core/api/api_client.h"

namespace velna::core {

// The `parts` of the stored-parts answer: each entry's `part`, a whole
// number from 1. Raises UnreadableResponse without a list.
std::set<std::uint64_t> readStoredParts(const Answer& answer);

// The `urls` of the part-addresses answer: part number (as text) to address.
// Entries that are not a part number and a text are left out. Raises
// UnreadableResponse without an object.
std::map<std::uint64_t, std::string> readPartAddresses(const Answer& answer);

}  // namespace velna::core

// Reading the service's answers for chats and messages.
#pragma once

#include <vector>

#include "core/api/api_client.h"

namespace velna::core {

// The records of a list answer: the answer itself when it is a list, else
// its `field` when that is one; checked with `read`, the rest dropped.
std::vector<Json> recordsIn(const Answer& answer, const char* field, std::optional<Json> (*read)(const Json&));

// The record of a single answer: its `field` when that is an object, else
// the answer itself; nothing when `read` refuses it.
std::optional<Json> recordIn(const Answer& answer, const char* field, std::optional<Json> (*read)(const Json&));

}  // namespace velna::core

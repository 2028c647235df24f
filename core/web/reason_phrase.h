#pragma once

#include <string_view>

namespace velna::core {

// The standard reason phrase of an HTTP status ("OK", "Not Found"); empty
// for codes without one.
std::string_view reasonPhrase(long status);

}  // namespace velna::core

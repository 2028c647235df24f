// Makes this program the desktop's handler of a link scheme.
#pragma once

#include <string_view>

namespace velna::host {

// Writes a hidden desktop entry for `scheme` in the user's applications
// folder that starts this program with the link, and makes it the default
// handler of "x-scheme-handler/<scheme>" in the user's mimeapps.list.
// Throws std::runtime_error.
void registerLinkScheme(std::string_view scheme);

}  // namespace velna::host

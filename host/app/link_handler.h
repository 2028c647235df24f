// The program's desktop entries in the user's applications folder: its own
// entry, which menus and docks list and the launcher badge names, and the
// handler entry of its link scheme.
#pragma once

#include <string_view>

namespace velna::host {

// Writes "<identifier>.desktop", the entry that starts this program. Throws
// std::runtime_error.
void installAppEntry();

// Writes a hidden desktop entry for `scheme` in the user's applications
// folder that starts this program with the link, and makes it the default
// handler of "x-scheme-handler/<scheme>" in the user's mimeapps.list.
// Throws std::runtime_error.
void registerLinkScheme(std::string_view scheme);

}  // namespace velna::host

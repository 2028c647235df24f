// Hands an address to the user's default program for it (browser, mail
// program). Which addresses may leave the program is decided by the caller.
#pragma once

#include <string>

namespace velna::host {

// Returns at once; the program is started in the background and any failure
// is ignored. Call on the GTK thread.
void openExternally(const std::string& uri);

}  // namespace velna::host

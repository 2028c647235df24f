// Which addresses the main web view may navigate to, and which leave the
// program for the user's default browser or mail program.
#pragma once

#include <string_view>

namespace velna::host {

enum class Navigation { Allow, OpenExternally, Drop };

// Decides a navigation of the main web view. Refused addresses either go to
// the external opener (mailto, http, https) or are dropped silently.
Navigation decideNavigation(std::string_view uri);

// The external-open rule alone: true when the address may be handed to the
// user's default program.
bool mayOpenExternally(std::string_view uri);

}  // namespace velna::host

// Showing a page of the interface in the web view. The interface is served
// from one entry file, so routes travel in the address's fragment.
#pragma once

#include <webkit2/webkit2.h>

#include <string>

namespace velna::host {

// Shows `route` in the interface, loading it there when it is not loaded
// yet. GTK thread.
void showRoute(WebKitWebView* view, const std::string& route);
// Loads the interface afresh at `path`. GTK thread.
void loadInterfaceAt(WebKitWebView* view, const std::string& path);

}  // namespace velna::host

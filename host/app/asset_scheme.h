// Serves the compiled interface under velna-app://localhost/.
#pragma once

#include <webkit2/webkit2.h>

namespace velna::host {

void registerAssetScheme(WebKitWebContext* context);

}  // namespace velna::host

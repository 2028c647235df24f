#include "host/app/capture_policy.h"

#include <string>

#include "host/app/host_context.h"

namespace velna::host {

bool allowsCapture(const CaptureRequest& request) {
  if (!request.audio || request.video || request.display) return false;
  // The whole origin with the slash that ends it, so "localhost.other" or
  // "localhost@other" never pass for the program's own page.
  const std::string ownPage = std::string(kAssetScheme) + "://localhost/";
  return request.pageUri.starts_with(ownPage);
}

}  // namespace velna::host

// Finishing a custom-scheme request with a status, headers and a body.
#pragma once

#include <webkit2/webkit2.h>

#include <string>
#include <utility>
#include <vector>

namespace velna::host {

using SchemeHeaders = std::vector<std::pair<std::string, std::string>>;

void finishWithBytes(WebKitURISchemeRequest* request, int status, const std::string& mime, std::string body,
                     const SchemeHeaders& headers = {});
void finishWithText(WebKitURISchemeRequest* request, int status, const std::string& text);

}  // namespace velna::host

/*
 * Turns a libcurl transfer failure into the one-line text the relay answers with. failureText
 * tests for time-outs first, then connection and TLS set-up failures through isConnectFailure,
 * then the redirect limit, so a failure that matches several rules gets the earliest text. Only
 * when none match does it fall back to the detail, or to libcurl's generic description, with every
 * occurrence of the request address cut out.
 */
#include "core/http/relay_failure.h"

#include <cerrno>

#include "core/http/relay_texts.h"

namespace velna::core {

namespace {

bool isConnectFailure(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
    case CURLE_PROXY:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return true;
    default:
      return false;
  }
}

void eraseAll(std::string& text, std::string_view part) {
  if (part.empty()) return;
  // Each search restarts at the cut point, because the text after it has moved there. Empty parts
  // are turned away above: an empty view matches at every position, and erasing nothing would
  // never advance the loop.
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at)) text.erase(at, part.size());
}

}  // namespace

std::string failureText(const TransferFailure& failure, std::string_view url) {
  // The errno test catches time-outs that libcurl files under another code. For example,
  // CURLE_COULDNT_CONNECT with ETIMEDOUT answers kTimedOut, not kConnectFailed.
  if (failure.code == CURLE_OPERATION_TIMEDOUT || failure.osError == ETIMEDOUT) return std::string(kTimedOut);
  if (isConnectFailure(failure.code)) return std::string(kConnectFailed);
  if (failure.tooManyRedirects || failure.code == CURLE_TOO_MANY_REDIRECTS) return std::string(kRedirectRefused);
  // The redirect flag only matters once neither of the rules above applied.
  std::string text = failure.detail.empty() ? curl_easy_strerror(failure.code) : failure.detail;
  eraseAll(text, url);
  return text;
}

}  // namespace velna::core

/*
 * Checks failureText's order of precedence against one address, printing each failing case's code.
 */
#include "core/http/relay_failure.h"

#include <gtest/gtest.h>

#include <cerrno>

#include "core/http/relay_texts.h"

namespace velna::core {
namespace {

TEST(RelayFailure, MapsInOrder) {
  constexpr std::string_view kUrl = "https://a.test/secret?x=1";
  // Cases are ordered by which rule wins. A time-out errno beats a connect code and the redirect
  // flag, and a connect code beats the flag. Cutting out the address leaves the spaces that
  // surrounded it, so two remain. With no detail, CURLE_PARTIAL_FILE falls through to
  // curl_easy_strerror.
  const std::vector<std::pair<TransferFailure, std::string>> cases = {
      {{CURLE_OPERATION_TIMEDOUT, 0, false, "Connection timed out after 15000 milliseconds"}, std::string(kTimedOut)},
      {{CURLE_COULDNT_CONNECT, ETIMEDOUT, false, {}}, std::string(kTimedOut)},
      {{CURLE_RECV_ERROR, ETIMEDOUT, true, {}}, std::string(kTimedOut)},
      {{CURLE_COULDNT_CONNECT, ECONNREFUSED, false, {}}, std::string(kConnectFailed)},
      {{CURLE_COULDNT_RESOLVE_HOST, 0, false, {}}, std::string(kConnectFailed)},
      {{CURLE_PEER_FAILED_VERIFICATION, 0, false, {}}, std::string(kConnectFailed)},
      {{CURLE_COULDNT_RESOLVE_PROXY, 0, true, {}}, std::string(kConnectFailed)},
      {{CURLE_WRITE_ERROR, 0, true, {}}, std::string(kRedirectRefused)},
      {{CURLE_RECV_ERROR, ECONNRESET, false, "Failure when receiving data from https://a.test/secret?x=1 now"},
       "Failure when receiving data from  now"},
      {{CURLE_PARTIAL_FILE, 0, false, {}}, curl_easy_strerror(CURLE_PARTIAL_FILE)},
  };
  for (const auto& [failure, text] : cases) EXPECT_EQ(failureText(failure, kUrl), text) << failure.code;
}

}  // namespace
}  // namespace velna::core

// The text a failed transfer answers with, from what libcurl reports.
#pragma once

#include <curl/curl.h>

#include <string>
#include <string_view>

namespace velna::core {

struct TransferFailure {
  CURLcode code = CURLE_OK;
  long osError = 0;               // errno of the last socket error, 0 if none
  bool tooManyRedirects = false;  // the relay's own redirect limit
  std::string detail;             // libcurl's description of the error
};

// Time-outs first, then failures to set up the connection, then the
// redirect limit; anything else is libcurl's description without the
// request's address in it.
std::string failureText(const TransferFailure& failure, std::string_view url);

}  // namespace velna::core

// The reference client of the messaging figures: the same HTTP calls the
// program makes, made with libcurl on one kept-alive connection and parsed
// with nlohmann::json, nothing else.
#pragma once

#include <curl/curl.h>

#include <string>

namespace velna::bench {

class CurlReference {
 public:
  explicit CurlReference(std::string token);
  ~CurlReference();
  CurlReference(const CurlReference&) = delete;
  CurlReference& operator=(const CurlReference&) = delete;

  // One call to the absolute `url`; raises std::runtime_error unless it
  // answered 200. Answers the body's size; the body is parsed as JSON.
  std::size_t get(const std::string& url);
  std::size_t post(const std::string& url, const std::string& body);

 private:
  std::size_t perform(const std::string& url);

  CURL* curl_;
  curl_slist* headers_ = nullptr;
  std::string body_;
};

}  // namespace velna::bench

/*
 * Makes reference HTTP calls through one libcurl easy handle, set up once with the bearer and JSON
 * headers and a write callback that fills body_. get and post choose the method, then both go
 * through perform, which runs the call, requires CURLE_OK and status 200, checks that the body
 * parses as JSON, and returns its byte count.
 */
#include "bench/messaging/curl_reference.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace velna::bench {

namespace {

std::size_t keepBody(char* data, std::size_t size, std::size_t count, void* body) {
  // Returning size * count tells libcurl that every byte was kept; any other count makes it abort
  // the transfer.
  static_cast<std::string*>(body)->append(data, size * count);
  return size * count;
}

}  // namespace

CurlReference::CurlReference(std::string token) : curl_(curl_easy_init()) {
  if (curl_ == nullptr) throw std::runtime_error("no curl handle");
  headers_ = curl_slist_append(headers_, ("Authorization: Bearer " + token).c_str());
  headers_ = curl_slist_append(headers_, "Content-Type: application/json");
  curl_easy_setopt(curl_, CURLOPT_HTTPHEADER, headers_);
  curl_easy_setopt(curl_, CURLOPT_WRITEFUNCTION, keepBody);
  curl_easy_setopt(curl_, CURLOPT_WRITEDATA, &body_);
}

CurlReference::~CurlReference() {
  curl_slist_free_all(headers_);
  curl_easy_cleanup(curl_);
}

std::size_t CurlReference::get(const std::string& url) {
  // The handle is reused, so a GET that follows a post must switch the method back.
  curl_easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
  return perform(url);
}

std::size_t CurlReference::post(const std::string& url, const std::string& body) {
  curl_easy_setopt(curl_, CURLOPT_POSTFIELDS, body.c_str());
  curl_easy_setopt(curl_, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  return perform(url);
}

std::size_t CurlReference::perform(const std::string& url) {
  // Cleared first, because the callback only appends.
  body_.clear();
  curl_easy_setopt(curl_, CURLOPT_URL, url.c_str());
  const CURLcode code = curl_easy_perform(curl_);
  long status = 0;
  curl_easy_getinfo(curl_, CURLINFO_RESPONSE_CODE, &status);
  if (code != CURLE_OK || status != 200) throw std::runtime_error("a reference call failed: " + url);
  const nlohmann::json parsed = nlohmann::json::parse(body_, nullptr, false);
  if (parsed.is_discarded()) throw std::runtime_error("a reference answer did not parse");
  return body_.size();
}

}  // namespace velna::bench

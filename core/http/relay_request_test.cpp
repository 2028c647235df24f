/*
 * Drives readFetchDescription and checkRequest together through outcomeOf, which turns the first
 * RelayRefusal into its text. The tests check both the order of the checks and how an accepted
 * request is rebuilt. describe builds a description with channel 7 and percent-encodes it as the
 * page does.
 */
#include "core/http/relay_request.h"

#include <gtest/gtest.h>

#include "core/web/address.h"
#include "core/http/relay_texts.h"

namespace velna::core {
namespace {

std::string encoded(std::string_view json) { return encodeComponent(json); }

// The text of the refusal, or "ok".
std::string outcomeOf(std::optional<std::string> header, std::string body = {}) {
  try {
    const FetchDescription description = readFetchDescription(header);
    checkRequest(description.method, description.url, description.headers, std::move(body));
    return "ok";
  } catch (const RelayRefusal& refusal) {
    return refusal.what();
  }
}

// Method and url are pasted into the JSON unescaped, and headers is raw JSON text.
std::string describe(std::string_view method, std::string_view url, std::string_view headers = "[]") {
  return encoded(R"({"method":")" + std::string(method) + R"(","url":")" + std::string(url) +
                 R"(","headers":)" + std::string(headers) + R"(,"channel":7})");
}

TEST(RelayRequest, ChecksTheDescriptionInOrder) {
  const std::string ok = describe("GET", "https://example.com/x");
  // A trailing raw newline, and the unencoded é, fail the plain-text check. The repeated "x"
  // passes because only known fields are watched, and 4294967295 is the largest channel accepted.
  // "GE T" with ftp shows the address refusal coming first, and "get" passes because only token
  // characters are checked. Cookie and Content-Length are dropped before their bad values are
  // seen.
  const std::vector<std::pair<std::optional<std::string>, std::string_view>> cases = {
      {std::nullopt, kRequestUnreadable},
      {ok + "\n", kRequestUnreadable},
      {R"({"method":"GET","url":"https://é.test","headers":[],"channel":1})", kRequestUnreadable},
      {encoded("{not json"), kRequestUnreadable},
      {encoded(R"({"method":"GET","url":"https://a.test","headers":[]})"), kRequestUnreadable},
      {encoded(R"({"method":"GET","url":"https://a.test","headers":[],"channel":-1})"), kRequestUnreadable},
      {encoded(R"({"method":"GET","url":"https://a.test","headers":[],"channel":4294967296})"), kRequestUnreadable},
      {encoded(R"({"method":"GET","url":"https://a.test","headers":[],"channel":1.5})"), kRequestUnreadable},
      {encoded(R"({"method":"GET","url":"https://a.test","url":"https://b.test","headers":[],"channel":1})"),
       kRequestUnreadable},
      {encoded(R"({"method":"GET","url":"https://a.test","headers":[["a","b","c"]],"channel":1})"),
       kRequestUnreadable},
      {encoded(R"({"method":"GET","url":"https://a.test","headers":[],"channel":4294967295,"x":1,"x":2})"), "ok"},
      {ok, "ok"},
      {describe("GET", "not an address"), kAddressInvalid},
      {describe("GET", "https://example.com:8443/x?y#z"), "ok"},
      {describe("GET", "http://localhost:1/x"), "ok"},
      {describe("GET", "http://LOCALHOST/x"), "ok"},
      {describe("GET", "http://127.0.0.1:9/x"), "ok"},
      {describe("GET", "http://192.168.1.2/x"), kAddressRefused},
      {describe("GET", "http://[::1]:9/x"), kAddressRefused},
      {describe("GET", "http://example.com/x"), kAddressRefused},
      {describe("GET", "ws://localhost/socket"), kAddressRefused},
      {describe("GET", "file:///etc/passwd"), kAddressRefused},
      {describe("GE T", "ftp://localhost/"), kAddressRefused},
      {describe("GE T", "https://a.test/"), kMethodInvalid},
      {describe("get", "https://a.test/"), "ok"},
      {describe("GET", "https://a.test/", R"([["Bad Name","x"]])"), kHeaderNameInvalid},
      {describe("GET", "https://a.test/", R"([["Cookie","a\nb"],["Content-Length","\u0001"]])"), "ok"},
      {describe("GET", "https://a.test/", R"([["X-A","a\nb"]])"), kHeaderValueInvalid},
      {describe("GET", "https://a.test/", R"([["X-A","a\u007f"]])"), kHeaderValueInvalid},
      {describe("GET", "https://a.test/", R"([["X-A","a\tb é"]])"), "ok"},
  };
  // On failure the header is printed, or "(none)" when it is absent, to identify the case.
  for (const auto& [header, expected] : cases) EXPECT_EQ(outcomeOf(header), expected) << header.value_or("(none)");
}

TEST(RelayRequest, RebuildsHeadersAndBody) {
  // Host and Keep-Alive are dropped, while both X-Twice entries are lowered and kept in order.
  const FetchDescription description = readFetchDescription(
      describe("POST", "https://a.test", R"([["X-Twice","1"],["Host","evil"],["x-twice","2"],["Keep-Alive","5"]])"));
  EXPECT_EQ(description.channel, 7u);
  const RelayRequest empty = checkRequest(description.method, description.url, description.headers, "");
  // Normalisation adds the trailing slash.
  EXPECT_EQ(empty.url, "https://a.test/");
  EXPECT_EQ(empty.headers, (HeaderPairs{{"x-twice", "1"}, {"x-twice", "2"}}));
  EXPECT_EQ(empty.body, std::string());
  EXPECT_EQ(checkRequest("POST", "https://a.test", {}, "{}").body, "{}");
  // PUT and PATCH get an explicit empty body, while GET, DELETE and HEAD get none.
  for (const char* method : {"PUT", "PATCH"}) EXPECT_EQ(checkRequest(method, "https://a.test", {}, "").body, "");
  for (const char* method : {"GET", "DELETE", "HEAD"}) {
    EXPECT_EQ(checkRequest(method, "https://a.test", {}, "").body, std::nullopt) << method;
  }
}

}  // namespace
}  // namespace velna::core

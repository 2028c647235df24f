/*
 * Table-driven checks of the address helpers. Each table pairs inputs with the exact expected
 * text, and a failing case streams its input so the message shows which one broke. The tables
 * cover textForm on each JSON type, component encoding, resolving against a base, refused bases,
 * setting query entries and WebSocket schemes.
 */
#include "core/web/address.h"

#include <gtest/gtest.h>

#include <cmath>

namespace velna::core {
namespace {

TEST(Address, TextFormOfValues) {
  // 5 and -7 are JSON integers that go through the dump, while 2.0 is a float printed without a
  // fraction.
  const std::vector<std::pair<Json, std::string>> cases = {
      {"a b", "a b"},
      {true, "true"},
      {false, "false"},
      {nullptr, "null"},
      {5, "5"},
      {-7, "-7"},
      {2.0, "2"},
      {1.5, "1.5"},
      {Json::array({"a", "b"}), "a,b"},
      {Json::array({1, nullptr, 2}), "1,,2"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(textForm(value), text) << value.dump();
}

TEST(Address, ComponentEncodingKeepsOnlyUnreservedCharacters) {
  // The "%" itself and each byte of a multi-byte character are escaped on their own.
  EXPECT_EQ(encodeComponent("a/b c?&=+#%\xC3\xA9"), "a%2Fb%20c%3F%26%3D%2B%23%25%C3%A9");
  EXPECT_EQ(encodeComponent("AZaz09-_.!~*'()"), "AZaz09-_.!~*'()");
}

TEST(Address, ResolvesPathsAgainstTheBase) {
  // The cases cover an upper-case scheme, a port, an empty base with and without a leading "/",
  // escaped path bytes, plain and escaped dot segments, a backslash, a quote in the query, an
  // empty path and a space in the fragment.
  const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
      {"https://service.test", "/api/me", "https://service.test/api/me"},
      {"https://service.test:8443", "/api/me", "https://service.test:8443/api/me"},
      {"HTTPS://service.test", "/api/me", "https://service.test/api/me"},
      {"", "/api/me", "http://localhost/api/me"},
      {"", "api/me", "http://localhost/api/me"},
      {"https://s", "/api/users/a b\"<>`{}", "https://s/api/users/a%20b%22%3C%3E%60%7B%7D"},
      {"https://s", "/caf\xC3\xA9", "https://s/caf%C3%A9"},
      {"https://s", "/api/x/../y/./z", "https://s/api/y/z"},
      {"https://s", "/api/x/%2e%2E/y/..", "https://s/api/"},
      {"https://s", "/a\\b", "https://s/a/b"},
      {"https://s", "/p?q=a b&r='1'", "https://s/p?q=a%20b&r=%271%27"},
      {"https://s", "", "https://s/"},
      {"https://s", "/p#frag ment", "https://s/p#frag%20ment"},
  };
  for (const auto& [base, path, address] : cases) EXPECT_EQ(resolveAddress(base, path), address) << base << path;
}

TEST(Address, RefusesBasesThatAreNotAddresses) {
  // These cover no "://", an empty authority, a scheme starting with a digit and an empty scheme.
  for (const std::string base : {"service.test", "https://", "1http://s", "://s"}) {
    EXPECT_THROW(resolveAddress(base, "/api/me"), AddressError) << base;
  }
}

TEST(Address, SetsGivenQueryEntriesReplacingSameNames) {
  // The cases check that "b", left out, never appears; that a repeated "a" collapses to one; that
  // an address is untouched when nothing is given; and that an array value is joined with "," and
  // then escaped as "%2C".
  const std::vector<std::tuple<std::string, Query, std::string>> cases = {
      {"https://s/p", {{"a", "x y"}, {"b", std::nullopt}, {"c", true}, {"d", false}, {"e", 3}},
       "https://s/p?a=x+y&c=true&d=false&e=3"},
      {"https://s/p?a=1&b=2&a=3", {{"a", "9"}}, "https://s/p?a=9&b=2"},
      {"https://s/p?b=2", {{"a", "\xC3\xA9&=+"}}, "https://s/p?b=2&a=%C3%A9%26%3D%2B"},
      {"https://s/p?x=%20y", {{"b", std::nullopt}}, "https://s/p?x=%20y"},
      {"https://s/p?x=a+b", {{"y", "1"}}, "https://s/p?x=a+b&y=1"},
      {"https://s/p#f", {{"a", 1}}, "https://s/p?a=1#f"},
      {"https://s/p", {{"ids", Json::array({"u1", "u2"})}}, "https://s/p?ids=u1%2Cu2"},
  };
  for (const auto& [address, query, expected] : cases) EXPECT_EQ(withQuery(address, query), expected) << address;
}

TEST(Address, SocketAddressesUseWebSocketSchemes) {
  EXPECT_EQ(socketAddress("https://service.test", "/api/dictation"), "wss://service.test/api/dictation");
  EXPECT_EQ(socketAddress("http://127.0.0.1:8470", "/api/dictation"), "ws://127.0.0.1:8470/api/dictation");
  // An empty base resolves against the http fallback, so the scheme becomes ws.
  EXPECT_EQ(socketAddress("", "/api/dictation"), "ws://localhost/api/dictation");
}

}  // namespace
}  // namespace velna::core

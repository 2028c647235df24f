/*
 * Checks the server-address rules by their outcomes. checkServerOrigin trims, lower-cases and cuts
 * an entered address down to its origin. sourceMatches compares one allowed source pattern with
 * one origin. originAllowed requires that a server origin and its socket counterpart each match
 * some source. Each table row streams its input into the failure message, so a failing row names
 * itself.
 */
#include "core/platform/server_origin.h"

#include <gtest/gtest.h>

namespace velna::core {
namespace {

TEST(ServerOrigin, CheckAcceptsHttpsAndLocalHttpOnly) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"  https://Chat.Example.org/some/path?q=1 ", "https://chat.example.org"},
      {"https://chat.example.org:443", "https://chat.example.org"},
      {"https://chat.example.org:8443/", "https://chat.example.org:8443"},
      {"http://localhost:8470", "http://localhost:8470"},
      {"http://127.0.0.1", "http://127.0.0.1"},
      {"http://10.0.2.2:3000", "http://10.0.2.2:3000"},
      {"http://chat.example.org", ""},
      {"http://localhost.example.org", ""},
      {"ftp://chat.example.org", ""},
      {"chat.example.org", ""},
      {"https://", ""},
      {"https://chat.example.org:99999", ""},
      {"https://bad host", ""},
      {"", ""},
  };
  for (const auto& [text, origin] : cases) EXPECT_EQ(checkServerOrigin(text).value_or(""), origin) << text;
}

TEST(ServerOrigin, SourceMatching) {
  struct Case {
    const char* source;
    const char* address;
    bool matches;
  };
  // A wildcard host needs at least one label before the suffix, and it keeps the scheme and the
  // default port fixed. A port wildcard also matches an address with no port. Keywords, paths, and
  // empty or non-numeric ports never match.
  const Case cases[] = {
      {"https://*.velna.chat", "https://api.velna.chat", true},
      {"https://*.velna.chat", "https://a.b.velna.chat", true},
      {"https://*.velna.chat", "https://velna.chat", false},
      {"https://*.velna.chat", "https://evilvelna.chat", false},
      {"https://*.velna.chat", "wss://api.velna.chat", false},
      {"https://*.velna.chat", "https://api.velna.chat:8443", false},
      {"https://velna.chat/", "https://VELNA.chat", true},
      {"https://VELNA.CHAT", "https://velna.chat", true},
      {"http://localhost:*", "http://localhost:8470", true},
      {"http://localhost:*", "http://localhost", true},
      {"http://localhost:8470", "http://localhost:8470", true},
      {"http://localhost:8470", "http://localhost:8471", false},
      {"http://localhost:8470", "http://localhost", false},
      {"https://media.dunmarrow.net", "https://media.dunmarrow.net:443", true},
      {"'self'", "https://velna.chat", false},
      {"ipc:", "https://velna.chat", false},
      {"https://velna.chat/path", "https://velna.chat", false},
      {"https://", "https://velna.chat", false},
      {"https://velna.chat:", "https://velna.chat", false},
      {"https://velna.chat:x", "https://velna.chat", false},
  };
  for (const auto& c : cases) EXPECT_EQ(sourceMatches(c.source, c.address), c.matches) << c.source << " " << c.address;
}

TEST(ServerOrigin, BothTheOriginAndItsSocketTwinMustBeAllowed) {
  // An https origin is allowed only when a wss source covers it too, so only-https.example.org
  // fails for want of a wss source.
  const std::vector<std::string> sources{"'self'", "https://*.velna.chat", "wss://*.velna.chat", "http://localhost:*",
                                         "https://only-https.example.org"};
  EXPECT_TRUE(originAllowed(sources, "https://api.velna.chat"));
  EXPECT_FALSE(originAllowed(sources, "http://localhost:8470"));  // no ws://localhost source
  EXPECT_FALSE(originAllowed(sources, "https://only-https.example.org"));
  EXPECT_FALSE(originAllowed(sources, "https://example.org"));
  EXPECT_TRUE(originAllowed({"http://localhost:*", "ws://localhost:*"}, "http://localhost:8470"));
}

}  // namespace
}  // namespace velna::core

#include "core/platform/deep_link.h"

#include <gtest/gtest.h>

namespace velna::core {
namespace {

const LinkOrigins kOrigins{"https://own.example.org", "https://api.velna.chat"};
constexpr const char* kChat = "0F8FAD5B-D9CB-469F-A165-70867728950E";
constexpr const char* kChatLower = "0f8fad5b-d9cb-469f-a165-70867728950e";
constexpr const char* kMessage = "7C9E6679-7425-40DE-944B-E07FC1F90AE7";

std::string describe(const DeepLink& link) {
  if (const auto* route = std::get_if<RouteLink>(&link)) return "route " + route->route;
  if (const auto* callback = std::get_if<LinkCallback>(&link)) {
    std::string text = "link";
    for (const auto& [name, value] : callback->query) text += " " + name + "=" + value;
    return text;
  }
  if (const auto* signIn = std::get_if<SignInCallback>(&link)) {
    return "sign-in state=" + signIn->state + " code=" + signIn->code + " error=" + signIn->error;
  }
  return "ignored";
}

TEST(DeepLink, EveryPattern) {
  const std::string chat = kChat;
  const std::string lower = kChatLower;
  const std::vector<std::pair<std::string, std::string>> cases{
      // share
      {"velna://share?title=Hi&text=a+b&url=https%3A%2F%2Fx.org&chat=" + chat,
       "route /share?title=Hi&text=a+b&url=https%3A%2F%2Fx.org&chat=" + chat},
      {"velna://share?file=%2Fvar%2Fmobile%2Finbox%2Fa.jpg&chat=not-a-uuid", "route /share"},
      {"velna:///share/", "route /share"},
      // chats by number and by id
      {"velna://chat/4915112345678", "route /chat/4915112345678"},
      {"velna://chat/123456", "ignored"},
      {"velna://chat/1234567890123456", "ignored"},
      {"velna://chat/" + chat, "route /chats/" + lower},
      {"VELNA://chat/" + chat + "/", "route /chats/" + lower},
      {"velna://chat/" + chat + "?m=" + kMessage, "route /m/" + lower + "/7c9e6679-7425-40de-944b-e07fc1f90ae7"},
      {"velna://chat/" + chat + "?m=nope", "route /chats/" + lower},
      {"velna://chat/" + chat + "?compose=voice", "route /chats/" + lower + "?compose=voice"},
      {"velna://chat/" + chat + "?compose=fax", "route /chats/" + lower},
      {"velna://chat/not-a-chat", "ignored"},
      // calls
      {"velna://call/" + chat + "?media=video", "route /calls/" + chat + "?media=video"},
      {"velna://call/" + chat, "route /calls/" + chat + "?media=voice"},
      {"velna://call/12345", "ignored"},
      // the service's own links, on the current or the default origin only
      {"https://own.example.org/join/abc_DEF-9/", "route /join/abc_DEF-9"},
      {"https://API.velna.chat:443/spaces/join/x1", "route /spaces/join/x1"},
      {"https://api.velna.chat/spaces/share/s-2#top", "route /spaces/share/s-2"},
      {"https://api.velna.chat/chat/4915112345678", "route /chat/4915112345678"},
      {"https://api.velna.chat/join/" + std::string(129, 'a'), "ignored"},
      {"https://api.velna.chat/join/a%20b", "ignored"},
      {"https://api.velna.chat/chats/" + chat, "ignored"},
      {"https://evil.example/join/abc", "ignored"},
      {"http://api.velna.chat/join/abc", "ignored"},
      {"https://api.velna.chat:8443/join/abc", "ignored"},
      // callbacks
      {"velna://link/callback?product=tamsel&code=1", "link product=tamsel code=1"},
      {"velna://auth/callback?code=c1&state=s1", "sign-in state=s1 code=c1 error="},
      {"velna://auth/callback?state=s1&error=access_denied", "sign-in state=s1 code= error=access_denied"},
      {"velna://auth/callback?code=c1", "sign-in state= code= error=failed"},
      // anything else
      {"velna://settings", "ignored"},
      {"mailto:someone@example.org", "ignored"},
      {"", "ignored"},
      {"velna:", "ignored"},
  };
  for (const auto& [url, expected] : cases) EXPECT_EQ(describe(readDeepLink(url, kOrigins)), expected) << url;
}

TEST(DeepLink, SharedTextsAreCutToTenThousandCharacters) {
  const std::string longText(10005, 'x');
  std::string twoByte;
  for (int i = 0; i < 10001; ++i) twoByte += "\xC3\xA9";
  const auto link = readDeepLink("velna://share?text=" + longText + "&title=" + twoByte, kOrigins);
  const auto& route = std::get<RouteLink>(link).route;
  EXPECT_TRUE(route.ends_with("&text=" + std::string(10000, 'x')));
  std::string expectedTitle;
  for (int i = 0; i < 10000; ++i) expectedTitle += "%C3%A9";
  EXPECT_TRUE(route.starts_with("/share?title=" + expectedTitle + "&"));
}

TEST(DeepLink, UuidShape) {
  EXPECT_TRUE(isUuid(kChat));
  EXPECT_TRUE(isUuid(kChatLower));
  EXPECT_FALSE(isUuid("0f8fad5bd9cb469fa16570867728950e"));
  EXPECT_FALSE(isUuid("0f8fad5b-d9cb-469f-a165-70867728950g"));
  EXPECT_FALSE(isUuid(""));
}

}  // namespace
}  // namespace velna::core

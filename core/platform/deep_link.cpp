#include "core/platform/deep_link.h"

#include <algorithm>
#include <optional>

#include "core/web/address.h"
#include "core/web/text.h"
#include "core/platform/web_address.h"

namespace velna::core {

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

constexpr std::size_t kShareTextLimit = 10000;

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'f'); }

bool isPhoneDigits(std::string_view text) {
  return text.size() >= 7 && text.size() <= 15 && std::all_of(text.begin(), text.end(), isDigit);
}

bool isInviteCode(std::string_view text) {
  return !text.empty() && text.size() <= 128 && std::all_of(text.begin(), text.end(), [](char c) {
    return isDigit(c) || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') || c == '_' || c == '-';
  });
}

std::optional<std::string> firstValue(const Pairs& query, std::string_view name) {
  const auto found = std::find_if(query.begin(), query.end(), [&](const auto& pair) { return pair.first == name; });
  if (found == query.end()) return std::nullopt;
  return found->second;
}

// At most `limit` characters (code points), never splitting one.
std::string cutToCharacters(const std::string& text, std::size_t limit) {
  std::size_t characters = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
    if (characters++ == limit) return text.substr(0, i);
  }
  return text;
}

std::string trimSlashes(std::string_view text) {
  const std::size_t start = text.find_first_not_of('/');
  if (start == std::string_view::npos) return {};
  return std::string(text.substr(start, text.find_last_not_of('/') - start + 1));
}

// Desktop builds have no mobile share inbox, so shared files never pass.
RouteLink shareRoute(const Pairs& query) {
  Query kept;
  for (const char* name : {"title", "text", "url"}) {
    if (auto value = firstValue(query, name)) kept.emplace_back(name, cutToCharacters(*value, kShareTextLimit));
  }
  if (auto chat = firstValue(query, "chat"); chat && isUuid(*chat)) kept.emplace_back("chat", *chat);
  return {withQuery("/share", kept)};
}

DeepLink chatRoute(std::string_view target, const Pairs& query) {
  if (isPhoneDigits(target)) return RouteLink{"/chat/" + std::string(target)};
  if (!isUuid(target)) return IgnoredLink{};
  const std::string chat = asciiLower(target);
  if (auto message = firstValue(query, "m"); message && isUuid(*message)) {
    return RouteLink{"/m/" + chat + "/" + asciiLower(*message)};
  }
  if (auto compose = firstValue(query, "compose"); compose && (*compose == "text" || *compose == "voice" || *compose == "video")) {
    return RouteLink{"/chats/" + chat + "?compose=" + *compose};
  }
  return RouteLink{"/chats/" + chat};
}

DeepLink velnaLink(std::string_view rest) {
  rest = rest.substr(0, std::min(rest.find('#'), rest.size()));
  const std::size_t queryStart = std::min(rest.find('?'), rest.size());
  const std::string target = trimSlashes(rest.substr(0, queryStart));
  const Pairs query = readQuery(rest.substr(std::min(queryStart + 1, rest.size())));

  if (target == "share") return shareRoute(query);
  if (target.starts_with("chat/")) return chatRoute(std::string_view(target).substr(5), query);
  if (target.starts_with("call/") && isUuid(std::string_view(target).substr(5))) {
    return RouteLink{"/calls/" + target.substr(5) + "?media=" + (firstValue(query, "media") == "video" ? "video" : "voice")};
  }
  if (target == "link/callback") return LinkCallback{query};
  if (target == "auth/callback") {
    const auto state = firstValue(query, "state");
    const auto code = firstValue(query, "code");
    if (code && state) return SignInCallback{*state, *code, ""};
    const auto error = firstValue(query, "error");
    return SignInCallback{state.value_or(""), "", error && !error->empty() ? *error : "failed"};
  }
  return IgnoredLink{};
}

DeepLink serviceLink(const WebAddress& address, const LinkOrigins& origins) {
  const std::string origin = address.origin();
  if (origin != origins.current && origin != origins.fallback) return IgnoredLink{};
  std::string path = address.path;
  while (path.size() > 1 && path.ends_with('/')) path.pop_back();
  for (std::string_view prefix : {"/join/", "/spaces/join/", "/spaces/share/"}) {
    if (path.starts_with(prefix) && isInviteCode(std::string_view(path).substr(prefix.size()))) return RouteLink{path};
  }
  if (path.starts_with("/chat/") && isPhoneDigits(std::string_view(path).substr(6))) return RouteLink{path};
  return IgnoredLink{};
}

}  // namespace

bool isUuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    if (dash ? text[i] != '-' : !isHex(text[i])) return false;
  }
  return true;
}

DeepLink readDeepLink(std::string_view url, const LinkOrigins& origins) {
  constexpr std::string_view kScheme = "velna:";
  if (url.size() >= kScheme.size() && asciiLower(url.substr(0, kScheme.size())) == kScheme) {
    return velnaLink(url.substr(kScheme.size()));
  }
  const auto address = parseWebAddress(url);
  if (!address || address->scheme != "https") return IgnoredLink{};
  return serviceLink(*address, origins);
}

}  // namespace velna::core

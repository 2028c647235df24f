/*
 * Builds invite and share links by appending a fixed path and a code to an origin, and pulls a
 * space invite code back out of pasted text; inviteCodeOf reads back what spaceInviteLink writes
 * because both use kJoinPath.
 */
#include "core/spaces/space_links.h"

namespace velna::core {

namespace {

constexpr std::string_view kJoinPath = "/spaces/join/";

std::string linkOf(std::string_view origin, std::string_view path, std::string_view code) {
  std::string link(origin);
  link += path;
  link += code;
  return link;
}

// Only ASCII letters, digits, "_" and "-" pass; whitespace, punctuation and each byte of a
// multibyte character are dropped.
bool codeCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
}

}  // namespace

std::string spaceInviteLink(std::string_view origin, std::string_view code) { return linkOf(origin, kJoinPath, code); }

std::string channelShareLink(std::string_view origin, std::string_view code) {
  return linkOf(origin, "/spaces/share/", code);
}

std::string groupInviteLink(std::string_view origin, std::string_view code) { return linkOf(origin, "/join/", code); }

std::string inviteCodeOf(std::string_view pasted) {
  // Without the join path the text is only filtered, so "code: Ab3!" becomes "codeAb3" and nothing
  // after a "?" is cut off.
  if (const auto at = pasted.find(kJoinPath); at != std::string_view::npos) {
    pasted.remove_prefix(at + kJoinPath.size());
    // A link copied from an address bar may carry a query or a fragment.
    pasted = pasted.substr(0, pasted.find_first_of("?#"));
  }
  std::string code;
  for (const char c : pasted) {
    if (codeCharacter(c)) code += c;
  }
  return code;
}

}  // namespace velna::core

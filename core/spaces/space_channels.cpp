#include "core/spaces/space_channels.h"

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>

#include "core/chats/chats_clock.h"

namespace velna::core {

namespace {

// One collator for the process's language; null when ICU has none, and then
// titles compare as bytes.
const icu::Collator* titleCollator() {
  static const std::unique_ptr<icu::Collator> collator = [] {
    UErrorCode status = U_ZERO_ERROR;
    // Without a language (the C locale) ICU orders by code point; the root
    // order is the language-neutral one instead.
    icu::Locale locale = icu::Locale::getDefault();
    if (std::string_view(locale.getVariant()) == "POSIX" || std::string_view(locale.getLanguage()).empty()) {
      locale = icu::Locale::getRoot();
    }
    std::unique_ptr<icu::Collator> made(icu::Collator::createInstance(locale, status));
    return U_SUCCESS(status) ? std::move(made) : nullptr;
  }();
  return collator.get();
}

bool sharedInto(const Channel& channel, std::string_view spaceId) {
  return std::any_of(channel.sharedWith.begin(), channel.sharedWith.end(),
                     [&](const SpaceRef& space) { return space.id == spaceId; });
}

}  // namespace

bool channelIn(const Channel& channel, std::string_view spaceId) {
  return channel.spaceId == spaceId || sharedInto(channel, spaceId);
}

bool titleBefore(std::string_view a, std::string_view b) {
  const icu::Collator* collator = titleCollator();
  if (!collator) return a < b;
  UErrorCode status = U_ZERO_ERROR;
  const UCollationResult order = collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                                       icu::StringPiece(b.data(), static_cast<int32_t>(b.size())),
                                                       status);
  return U_SUCCESS(status) ? order == UCOL_LESS : a < b;
}

std::vector<Channel> channelsOfSpace(const std::vector<Channel>& channels, std::string_view spaceId) {
  std::vector<Channel> listed;
  std::copy_if(channels.begin(), channels.end(), std::back_inserter(listed),
               [&](const Channel& channel) { return channelIn(channel, spaceId); });
  std::stable_sort(listed.begin(), listed.end(),
                   [](const Channel& a, const Channel& b) { return titleBefore(a.title, b.title); });
  return listed;
}

std::size_t ownChannelCount(const std::vector<Channel>& channels, std::string_view spaceId) {
  return static_cast<std::size_t>(
      std::count_if(channels.begin(), channels.end(), [&](const Channel& channel) { return channel.spaceId == spaceId; }));
}

std::set<std::string> spaceIds(const std::vector<Space>& spaces) {
  std::set<std::string> ids;
  for (const Space& space : spaces) ids.insert(space.id);
  return ids;
}

std::string channelSpace(const Channel& channel, const std::set<std::string>& mySpaces) {
  if (mySpaces.contains(channel.spaceId)) return channel.spaceId;
  for (const SpaceRef& space : channel.sharedWith) {
    if (mySpaces.contains(space.id)) return space.id;
  }
  return channel.spaceId;
}

std::string sharingLine(const Channel& channel, std::string_view shownIn) {
  if (shownIn != channel.spaceId) {
    return "Shared from " + (channel.spaceName.empty() ? std::string("another space") : channel.spaceName);
  }
  if (channel.sharedWith.empty()) return {};
  std::string line = "Shared with ";
  for (std::size_t i = 0; i < channel.sharedWith.size(); ++i) {
    line += (i ? ", " : "") + channel.sharedWith[i].name;
  }
  return line;
}

std::optional<std::string> openingChannel(const std::vector<Channel>& ordered, std::string_view remembered) {
  const auto titled = [&](auto match) { return std::find_if(ordered.begin(), ordered.end(), match); };
  if (auto kept = titled([&](const Channel& c) { return !remembered.empty() && c.id == remembered; });
      kept != ordered.end()) {
    return kept->id;
  }
  if (auto general = titled([](const Channel& c) { return c.title == "general"; }); general != ordered.end()) {
    return general->id;
  }
  if (ordered.empty()) return std::nullopt;
  return ordered.front().id;
}

bool mutedAt(std::string_view mutedUntil, std::string_view nowIso) {
  if (mutedUntil.empty()) return false;
  const auto until = isoInstantMs(mutedUntil);
  const auto now = isoInstantMs(nowIso);
  return until && now && *until > *now;
}

SpaceUnread spaceUnread(const std::vector<Channel>& ofSpace, std::string_view nowIso) {
  SpaceUnread state;
  for (const Channel& channel : ofSpace) {
    if (mutedAt(channel.mutedUntil, nowIso)) continue;
    state.unread = state.unread || channel.unread > 0 || channel.markedUnread;
    if (channel.mentioned) ++state.mentions;
  }
  return state;
}

std::string tileAnnouncement(std::string_view name, const SpaceUnread& unread) {
  std::string text(name);
  if (unread.mentions == 1) return text + ", 1 mention";
  if (unread.mentions > 1) return text + ", " + std::to_string(unread.mentions) + " mentions";
  if (unread.unread) return text + ", unread messages";
  return text;
}

std::string channelNamePreview(std::string_view typed) {
  const icu::UnicodeString lower =
      icu::UnicodeString::fromUTF8(icu::StringPiece(typed.data(), static_cast<int32_t>(typed.size()))).toLower();
  icu::UnicodeString shown;
  bool inRun = false;
  for (int32_t i = 0; i < lower.length();) {
    const UChar32 c = lower.char32At(i);
    i += U16_LENGTH(c);
    const bool blank = u_isUWhiteSpace(c) || c == '_';
    if (blank && !inRun) shown.append(UChar32{'-'});
    inRun = blank;
    if (!blank && (u_isalpha(c) || u_isdigit(c) || c == '-')) shown.append(c);
  }
  std::string out;
  shown.toUTF8String(out);
  return out;
}

}  // namespace velna::core

/*
 * Defines the notification operations and the `notify` slice. Device settings go to the
 * NotifyWatcher when one is current, and to Preferences otherwise, so setNotifySettings works
 * while signed out. Per-chat settings and quiet hours go through onMessenger and need a signed-in
 * client. Each operation checks its arguments before sending anything. The slice reads the
 * watcher's NotifyView; without a watcher it falls back to the stored settings, with no count,
 * quiet hours or notice.
 */
#include "core/surface/notify_surface.h"

#include <stdexcept>

#include "core/json/json_fields.h"
#include "core/surface/client_slice.h"
#include "core/surface/surface_args.h"

namespace velna::core {
namespace {

inline constexpr std::string_view kUnknownTone = "There is no such tone.";
inline constexpr std::string_view kBadQuietHours = "Quiet hours need a start and an end within the day and at least one day.";

// The keys match the argument names setNotifySettings accepts, and that operation answers this
// same shape.
Json settingsJson(const NotifySettings& settings) {
  return {{"text", settings.text},
          {"sounds", settings.sounds},
          {"messageTone", settings.messageTone},
          {"ringTone", settings.ringTone}};
}

// Anything other than an object means no quiet hours. Missing fields are handled by countField,
// textField and flagField.
Json quietHoursJson(const Json& hours) {
  if (!hours.is_object()) return nullptr;
  return {{"start", countField(hours, "start")},
          {"end", countField(hours, "end")},
          {"tz", textField(hours, "tz")},
          {"days", countField(hours, "days")},
          {"mentions", flagField(hours, "mentions")}};
}

// Without a watcher, settings come from preferences, or from NotifySettings defaults when there
// are none. The count is 0 and the other fields are null.
Json viewJson(const NotifyWatcher* watcher, const Preferences* preferences) {
  if (watcher == nullptr) {
    const NotifySettings settings = preferences ? readNotifySettings(*preferences) : NotifySettings{};
    return {{"titleCount", 0}, {"settings", settingsJson(settings)}, {"quietHours", nullptr}, {"incoming", nullptr}};
  }
  const NotifyView& view = watcher->view();
  return {{"titleCount", view.titleCount},
          {"settings", settingsJson(view.settings)},
          {"quietHours", quietHoursJson(view.quietHours)},
          {"incoming", view.incoming ? incomingJson(*view.incoming, view.serial) : Json(nullptr)}};
}

// A field set to null counts as absent, so null leaves that setting unchanged.
bool has(const Json& args, const char* name) {
  const auto found = args.find(name);
  return found != args.end() && !found->is_null();
}

void defineSettings(Surface& surface, const NotifySource& source) {
  surface.define("setNotifySettings", [source](Json args) -> Task<Json> {
    const std::shared_ptr<NotifyWatcher> watcher = source.current();
    // Starts from the current settings, so fields not given keep their values. When signed out
    // this dereferences source.preferences, which must be set.
    NotifySettings settings = watcher ? watcher->view().settings : readNotifySettings(*source.preferences);
    if (has(args, "text")) settings.text = args.at("text").get<bool>();
    if (has(args, "sounds")) settings.sounds = args.at("sounds").get<bool>();
    if (has(args, "messageTone")) {
      settings.messageTone = argText(args, "messageTone");
      // The throw comes before anything is written. So a call with a bad tone changes nothing,
      // including fields set earlier in the same call.
      if (!isMessageTone(settings.messageTone)) throw std::runtime_error(std::string(kUnknownTone));
    }
    if (has(args, "ringTone")) {
      settings.ringTone = argText(args, "ringTone");
      if (!isRingTone(settings.ringTone)) throw std::runtime_error(std::string(kUnknownTone));
    }
    // When a watcher is present, it does the writing; otherwise preferences are written directly.
    if (watcher) {
      watcher->setSettings(settings);
    } else {
      writeNotifySettings(*source.preferences, settings);
    }
    co_return settingsJson(settings);
  });
}

void defineChatSettings(Surface& surface, const NotifySource& source) {
  surface.define("chatNotifications", onMessenger(source.messenger, [](std::shared_ptr<MessengerClient> client,
                                                                        Json args) -> Task<Json> {
    // Reads the chat from the client's current state. An unknown chat id throws.
    const StateSnapshot state = client->getState();
    const auto found = state->chats.find(argText(args, "chatId"));
    if (found == state->chats.end()) throw std::runtime_error("There is no such chat.");
    const Json& chat = found->second;
    // Empty or missing text fields become null.
    const auto optionalText = [&](const char* field) {
      const std::string text = textField(chat, field);
      return text.empty() ? Json(nullptr) : Json(text);
    };
    // Only a channel can follow its space's setting.
    const bool channel = textField(chat, "kind") == "channel";
    co_return Json{{"mutedUntil", optionalText("muted_until")},
                   {"mentionsOnly", flagField(chat, "mentions_only")},
                   {"messageTone", optionalText("message_tone")},
                   {"ringtone", optionalText("ringtone")},
                   {"followsSpace", channel ? Json(flagField(chat, "notify_follows_space")) : Json(nullptr)}};
  }));
  surface.define("setChatNotifications", onMessenger(source.messenger, [](std::shared_ptr<MessengerClient> client,
                                                                           Json args) -> Task<Json> {
    Json changes = Json::object();
    if (has(args, "mutedUntil")) changes["muted_until"] = argText(args, "mutedUntil");
    // unmute is checked after mutedUntil, so when both are given it wins by setting muted_until to
    // null.
    if (has(args, "unmute") && args.at("unmute").get<bool>()) changes["muted_until"] = nullptr;
    if (has(args, "mentionsOnly")) changes["mentions_only"] = args.at("mentionsOnly").get<bool>();
    // The page's followSpace is sent as follow_space, while chatNotifications reads
    // notify_follows_space.
    if (has(args, "followSpace")) changes["follow_space"] = args.at("followSpace").get<bool>();
    if (has(args, "messageTone")) {
      const std::string tone = argText(args, "messageTone");
      if (!isMessageTone(tone)) throw std::runtime_error(std::string(kUnknownTone));
      // Choosing kDefaultTone sends null, which clears the chat's own tone instead of storing the
      // default by name.
      changes["message_tone"] = tone == kDefaultTone ? Json(nullptr) : Json(tone);
    }
    if (has(args, "ringtone")) {
      const std::string tone = argText(args, "ringtone");
      if (!isRingTone(tone)) throw std::runtime_error(std::string(kUnknownTone));
      changes["ringtone"] = tone == kDefaultTone ? Json(nullptr) : Json(tone);
    }
    Task<void> updating = client->updateChatSettings(argText(args, "chatId"), std::move(changes));
    co_await updating;
    co_return nullptr;
  }));
}

void defineQuietHours(Surface& surface, const NotifySource& source) {
  surface.define("setQuietHours", onMessenger(source.messenger, [](std::shared_ptr<MessengerClient> client,
                                                                    Json args) -> Task<Json> {
    // Reads a required number; a missing or non-numeric field throws.
    const auto minute = [&](const char* name) { return args.at(name).get<double>(); };
    const double days = minute("days");
    // start and end must be whole minutes from 0 to 1439, and days a whole number from 1 to 127.
    // end may come before start: start 1320 with end 420 passes, while start 1440 or 90.5 fails.
    const bool valid = minute("start") >= 0 && minute("start") < 1440 && minute("end") >= 0 && minute("end") < 1440 &&
                       days >= 1 && days <= 127 && days == static_cast<int>(days) &&
                       minute("start") == static_cast<int>(minute("start")) &&
                       minute("end") == static_cast<int>(minute("end"));
    if (!valid) throw std::runtime_error(std::string(kBadQuietHours));
    const std::string zone = argText(args, "tz");
    Json hours{{"start", static_cast<int>(minute("start"))},
               {"end", static_cast<int>(minute("end"))},
               {"tz", zone.empty() ? std::string("UTC") : zone},
               {"days", static_cast<int>(days)},
               {"mentions", args.at("mentions").get<bool>()}};
    Task<void> saving = client->setQuietHours(std::move(hours));
    co_await saving;
    co_return nullptr;
  }));
  // Clearing sends std::nullopt and answers null; no arguments are read.
  surface.define("clearQuietHours", onMessenger(source.messenger, answeringNull<MessengerClient>(
                                                                      [](MessengerClient& client, const Json&) {
                                                                        return client.setQuietHours(std::nullopt);
                                                                      })));
}

}  // namespace

// archived is the negation of notice.forPage.
Json incomingJson(const IncomingNotice& notice, std::uint64_t serial) {
  return {{"serial", serial},
          {"chatId", notice.chatId},
          {"messageId", notice.messageId},
          {"seq", notice.seq},
          {"title", notice.title},
          {"body", notice.pageBody},
          {"route", notice.route},
          {"tone", notice.tone},
          {"archived", !notice.forPage},
          {"callEvent", notice.callEvent}};
}

void defineNotifySurface(Surface& surface, NotifySource source) {
  defineSettings(surface, source);
  defineChatSettings(surface, source);
  defineQuietHours(surface, source);
  // The slice's client is the watcher, but the changes it listens to come from the messenger
  // source.
  surface.defineSlice("notify", clientSlice<NotifyWatcher>(source.current, source.messenger.changes,
                                                           [preferences = source.preferences](NotifyWatcher* watcher,
                                                                                              const Json&) {
                                                             return viewJson(watcher, preferences);
                                                           }));
}

}  // namespace velna::core

// Notifications on the surface: device settings kept while signed out and
// checked, the slice's value without a signed-in user, and the calls that
// need one refused with their texts.
#include "core/surface/notify_surface.h"

#include <gtest/gtest.h>

#include "core/runtime/testing/run_on_loop.h"

namespace velna::core {
namespace {

using testing::runOnLoop;

// Reduces a call to one string: the answer's JSON text or the thrown error's message. Successes
// and refusals are then compared the same way.
Task<std::string> outcomeOf(Surface& surface, std::string op, Json args) {
  try {
    Task<Json> calling = surface.call(std::move(op), std::move(args));
    const Json answer = co_await calling;
    co_return answer.dump();
  } catch (const std::exception& error) {
    co_return error.what();
  }
}

TEST(NotifySurface, SettingsAreKeptAndCheckedWhileSignedOut) {
  Preferences preferences = Preferences::inMemory();
  runOnLoop([&]() -> Task<void> {
    Surface surface(SurfaceSchema::builtIn());
    // Nobody is signed in. The messenger source answers no client, its changes never fire and its
    // stop does nothing. There is no watcher either, so settings go through preferences.
    defineNotifySurface(surface,
                        NotifySource{.messenger = MessengerSource{.current = [] { return std::shared_ptr<MessengerClient>(); },
                                                                  .changes = [](std::function<void()>) {
                                                                    return std::function<void()>([] {});
                                                                  }},
                                     .current = [] { return std::shared_ptr<NotifyWatcher>(); },
                                     .preferences = &preferences});
    Json shown;
    const auto stop = surface.watch("notify", nullptr, [&](const Json& value) { shown = value; });
    // The slice must deliver its value during watch. With empty preferences it shows the defaults:
    // text off, sounds on, both tones "velna".
    EXPECT_EQ(shown["settings"], (Json{{"text", false}, {"sounds", true}, {"messageTone", "velna"}, {"ringTone", "velna"}}));
    EXPECT_EQ(shown["incoming"], nullptr);

    // The cases run in order against the same preferences, so each expected outcome includes what
    // earlier cases set. "trill" is refused as a message tone but accepted as a ring tone, and
    // "none" is refused as a ring tone. Refused calls leave the earlier settings in place. "../c1"
    // gets the argument error, not the signed-out text, so arguments are checked before
    // onMessenger looks for a client.
    struct Case {
      std::string op;
      Json args;
      std::string outcome;
    } cases[] = {
        {"setNotifySettings", {{"text", true}, {"messageTone", "glass"}},
         R"({"messageTone":"glass","ringTone":"velna","sounds":true,"text":true})"},
        {"setNotifySettings", {{"sounds", false}, {"ringTone", "trill"}},
         R"({"messageTone":"glass","ringTone":"trill","sounds":false,"text":true})"},
        {"setNotifySettings", {{"messageTone", "trill"}}, "There is no such tone."},
        {"setNotifySettings", {{"ringTone", "none"}}, "There is no such tone."},
        {"setNotifySettings", {{"messageTone", "velna"}},
         R"({"messageTone":"velna","ringTone":"trill","sounds":false,"text":true})"},
        {"chatNotifications", {{"chatId", "c1"}}, std::string(kSignedOutText)},
        {"chatNotifications", {{"chatId", "../c1"}}, "The argument chatId of chatNotifications is not a valid id."},
        {"setChatNotifications", {{"chatId", "c1"}, {"unmute", true}}, std::string(kSignedOutText)},
        {"setQuietHours", {{"start", 1320}, {"end", 420}, {"tz", "Europe/Berlin"}, {"days", 127}, {"mentions", false}},
         std::string(kSignedOutText)},
        {"clearQuietHours", Json::object(), std::string(kSignedOutText)},
    };
    for (Case& each : cases) {
      Task<std::string> calling = outcomeOf(surface, each.op, each.args);
      const std::string outcome = co_await calling;
      EXPECT_EQ(outcome, each.outcome) << each.op << " " << each.args.dump();
    }
    // Kept as the device's settings: the default tone as absent.
    EXPECT_EQ(preferences.get(kNotifyTextKey), "on");
    // "off" comes from the second case.
    EXPECT_EQ(preferences.get(kSoundsKey), "off");
    // The fifth case chose "velna" for the message tone, which leaves no key.
    EXPECT_EQ(preferences.get(kMessageToneKey), std::nullopt);
    // "trill" remains from the second case, because the later refused calls wrote nothing.
    EXPECT_EQ(preferences.get(kRingToneKey), "trill");
    // Ends the watch before the surface goes out of scope.
    stop();
  });
}

}  // namespace
}  // namespace velna::core

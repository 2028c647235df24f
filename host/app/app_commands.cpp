/*
 * Registers the application's own host commands on the dispatcher: reading and switching launch at
 * login, opening addresses outside the program, the first start's deep links, and the window's
 * theme and background. Public commands go through handleNow, and the double-underscore internal
 * ones are declared with CommandSpec argument lists and registered through answerNow. Each body
 * returns null on success or a Failure carrying a sentence for the user.
 */
#include "host/app/app_commands.h"

#include "host/app/autostart.h"
#include "host/app/external_opener.h"
#include "host/app/host_context.h"
#include "host/app/navigation_policy.h"

namespace velna::host {

namespace {

// Argument lists for the internal specs. "theme" is nullable, so the page may leave it out.
constexpr ArgSpec kUrlArgs[] = {{"url", ArgType::String}};
constexpr ArgSpec kThemeArgs[] = {{"theme", ArgType::NullableString}};
constexpr ArgSpec kColourArgs[] = {{"colour", ArgType::String}};
constexpr CommandSpec kDeepLinkCurrent{"__deep_link_current", Payload::Json, {}, {}, RunsOn::GtkThread};
constexpr CommandSpec kOpenUrl{"__open_url", Payload::Json, kUrlArgs, {}, RunsOn::GtkThread};
constexpr CommandSpec kSetTheme{"__window_set_theme", Payload::Json, kThemeArgs, {}, RunsOn::GtkThread};
constexpr CommandSpec kSetBackground{"__window_set_background", Payload::Json, kColourArgs, {}, RunsOn::GtkThread};

// Adapts a synchronous body to the (Call, Reply) callback form that addInternal takes: the body's
// Answer is handed to the reply at once.
void answerNow(Dispatcher& dispatcher, const CommandSpec& spec, std::function<Answer(const Call&)> body) {
  dispatcher.addInternal(spec, [body = std::move(body)](Call call, Reply reply) { reply(body(call)); });
}

}  // namespace

void installAppCommands(Dispatcher& dispatcher, const DeepLinks& deepLinks, const MainWindow& window) {
  dispatcher.handleNow("connect_sources", [](const Call&) -> Answer { return connectSources(); });

  dispatcher.handleNow("autostart_get", [](const Call&) -> Answer { return autostartIsEnabled(); });

  dispatcher.handleNow("autostart_set", [](const Call& call) -> Answer {
    // If enableAutostart or disableAutostart throws, the marker below is never reached, so a
    // failed switch is not recorded as the user's choice.
    if (call.args["on"].get<bool>()) {
      enableAutostart();
    } else {
      disableAutostart();
    }
    // Only after success: the start-up default must never override a choice.
    writeAutostartMarker();
    return nullptr;
  });

  // deepLinks is captured by reference, so the DeepLinks object must outlive this handler.
  answerNow(dispatcher, kDeepLinkCurrent, [&deepLinks](const Call&) -> Answer { return deepLinks.current(); });

  answerNow(dispatcher, kOpenUrl, [](const Call& call) -> Answer {
    const auto url = call.args["url"].get<std::string>();
    if (!mayOpenExternally(url)) return Failure{"That address cannot be opened."};
    openExternally(url);
    return nullptr;
  });

  // The window is captured by copy, unlike deepLinks, which is captured by reference.
  answerNow(dispatcher, kSetTheme, [window](const Call& call) -> Answer {
    // No explicit theme follows the desktop's own preference.
    const auto theme = call.args.contains("theme") ? call.args["theme"].get<std::string>() : std::string();
    // Matching is exact, so "Dark" is refused. The empty string is the one other value passed on
    // to setWindowTheme.
    if (!theme.empty() && theme != "light" && theme != "dark") return Failure{"Unknown theme \"" + theme + "\"."};
    setWindowTheme(window, theme);
    return nullptr;
  });

  answerNow(dispatcher, kSetBackground, [window](const Call& call) -> Answer {
    // setWindowBackground returns false when the string does not parse as a colour, and that
    // becomes the failure.
    if (!setWindowBackground(window, call.args["colour"].get<std::string>())) {
      return Failure{"That is not a colour."};
    }
    return nullptr;
  });
}

}  // namespace velna::host

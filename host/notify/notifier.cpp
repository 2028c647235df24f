/*
 * Shows desktop notifications over the session bus in two asynchronous steps: showNotification
 * asks the service for its capabilities, then onCapabilities sends Notify shaped by whether bodies
 * are read as markup. onNotified files any click action under the notice id that Notify returned.
 * onSignal runs and drops that entry on the default action, and drops it when the notice closes.
 * Each step's heap data is adopted by the callback that receives it, so it is freed on every path.
 */
#include "host/notify/notifier.h"

#include <map>
#include <memory>

#include "host/app/host_context.h"

namespace velna::host {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

// Carries the request from showNotification to onCapabilities, which deletes it whether or not the
// service answers.
struct Notice {
  std::string title;
  std::string body;
  std::function<void()> onClick;
};

// What a click on each shown notice does, by the service's notice id. GTK
// thread only: the bus delivers its signals and answers there.
std::map<guint32, std::function<void()>>& clickActions() {
  static std::map<guint32, std::function<void()>> actions;
  return actions;
}

void onSignal(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* signal, GVariant* parameters,
              gpointer) {
  guint32 id = 0;
  if (g_strcmp0(signal, "ActionInvoked") == 0) {
    const gchar* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    const auto found = clickActions().find(id);
    // Unknown ids and actions other than "default" leave the map as it is.
    if (found == clickActions().end() || g_strcmp0(action, "default") != 0) return;
    // The action is copied out and erased before it runs. A click action that shows another notice
    // therefore never runs from an erased entry, and a repeated ActionInvoked for the id does
    // nothing.
    const std::function<void()> click = found->second;
    clickActions().erase(found);
    click();
  } else if (g_strcmp0(signal, "NotificationClosed") == 0) {
    // Only the id is read and the close reason is skipped. Closing drops any click action the
    // notice still had.
    g_variant_get(parameters, "(uu)", &id, nullptr);
    clickActions().erase(id);
  }
}

// Listens once for the service's clicks and closings.
void listenForClicks(GDBusConnection* bus) {
  // The first clickable notice subscribes. Later ones rely on that one subscription, which serves
  // every id in the map.
  static bool listening = false;
  if (listening) return;
  listening = true;
  g_dbus_connection_signal_subscribe(bus, nullptr, kService, nullptr, kPath, nullptr, G_DBUS_SIGNAL_FLAGS_NONE,
                                     onSignal, nullptr, nullptr);
}

std::string validText(std::string_view text) {
  const std::string copy(text);  // a view may hold no pointer at all
  // Invalid sequences are replaced, so the D-Bus string arguments hold valid UTF-8.
  gchar* valid = g_utf8_make_valid(copy.c_str(), static_cast<gssize>(copy.size()));
  std::string result(valid);
  g_free(valid);
  return result;
}

bool readsMarkup(GVariant* capabilities) {
  GVariant* list = g_variant_get_child_value(capabilities, 0);
  gsize count = 0;
  const gchar** names = g_variant_get_strv(list, &count);
  bool markup = false;
  // True if any listed capability is exactly "body-markup". The strings belong to the reply, so
  // only the array is freed.
  for (gsize i = 0; i < count; ++i) markup = markup || g_strcmp0(names[i], "body-markup") == 0;
  g_free(names);
  g_variant_unref(list);
  return markup;
}

void onNotified(GObject* bus, GAsyncResult* result, gpointer data) {
  // Adopts the callback that onCapabilities allocated, so it is freed even when Notify failed.
  std::unique_ptr<std::function<void()>> onClick(static_cast<std::function<void()>*>(data));
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (reply == nullptr) return;
  guint32 id = 0;
  g_variant_get(reply, "(u)", &id);
  g_variant_unref(reply);
  // Only a non-empty action is stored, so notices without one never enter the map.
  if (onClick && *onClick) clickActions()[id] = std::move(*onClick);
}

// The service says first whether it reads markup in bodies.
void onCapabilities(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Notice> notice(static_cast<Notice*>(data));
  GVariant* capabilities = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (capabilities == nullptr) return;  // no notification service
  const bool markup = readsMarkup(capabilities);
  g_variant_unref(capabilities);
  // Read here because the action is moved into the Notify callback's data below.
  const bool clickable = static_cast<bool>(notice->onClick);
  if (clickable) listenForClicks(G_DBUS_CONNECTION(bus));
  g_dbus_connection_call(G_DBUS_CONNECTION(bus), kService, kPath, kService, "Notify",
                         notificationParameters(notice->title, notice->body, markup, clickable), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onNotified,
                         new std::function<void()>(std::move(notice->onClick)));
}

}  // namespace

GVariant* notificationParameters(std::string_view title, std::string_view body, bool serviceReadsMarkup,
                                 bool clickable) {
  const std::string summary = validText(title);
  std::string text = validText(body);
  // Escaping only where markup is read keeps the body literal. With markup, "<i>hi</i>" is sent as
  // "&lt;i&gt;hi&lt;/i&gt;"; without it, it goes unchanged. The summary is never escaped.
  if (serviceReadsMarkup) {
    gchar* escaped = g_markup_escape_text(text.c_str(), -1);
    text = escaped;
    g_free(escaped);
  }
  const std::string app(hostContext().productName);
  const std::string entry(hostContext().identifier);
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // Lets the desktop show the program's name and icon.
  g_variant_builder_add(&hints, "{sv}", "desktop-entry", g_variant_new_string(entry.c_str()));
  // The default action is what a click on the notice invokes.
  const gchar* const open[] = {"default", "Open", nullptr};
  const gchar* const none[] = {nullptr};
  // Fields in order: app name, replaces-id 0 (a new notice), empty icon, summary, body, actions as
  // id/label pairs, hints, and timeout -1 for the service's default.
  return g_variant_new("(susss^asa{sv}i)", app.c_str(), 0u, "", summary.c_str(), text.c_str(),
                       clickable ? open : none, &hints, -1);
}

void showNotification(const std::string& title, const std::string& body, std::function<void()> onClick) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);  // shared, already open
  if (bus == nullptr) return;
  g_dbus_connection_call(bus, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onCapabilities, new Notice{title, body, std::move(onClick)});
  g_object_unref(bus);
}

}  // namespace velna::host

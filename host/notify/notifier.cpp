#include "host/notify/notifier.h"

#include <memory>

#include "host/app/host_context.h"

namespace velna::host {

namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";

struct Notice {
  std::string title;
  std::string body;
};

std::string validText(std::string_view text) {
  const std::string copy(text);  // a view may hold no pointer at all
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
  for (gsize i = 0; i < count; ++i) markup = markup || g_strcmp0(names[i], "body-markup") == 0;
  g_free(names);
  g_variant_unref(list);
  return markup;
}

void onNotified(GObject* bus, GAsyncResult* result, gpointer) {
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (reply != nullptr) g_variant_unref(reply);
}

// The service says first whether it reads markup in bodies.
void onCapabilities(GObject* bus, GAsyncResult* result, gpointer data) {
  std::unique_ptr<Notice> notice(static_cast<Notice*>(data));
  GVariant* capabilities = g_dbus_connection_call_finish(G_DBUS_CONNECTION(bus), result, nullptr);
  if (capabilities == nullptr) return;  // no notification service
  const bool markup = readsMarkup(capabilities);
  g_variant_unref(capabilities);
  g_dbus_connection_call(G_DBUS_CONNECTION(bus), kService, kPath, kService, "Notify",
                         notificationParameters(notice->title, notice->body, markup), G_VARIANT_TYPE("(u)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onNotified, nullptr);
}

}  // namespace

GVariant* notificationParameters(std::string_view title, std::string_view body, bool serviceReadsMarkup) {
  const std::string summary = validText(title);
  std::string text = validText(body);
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
  const gchar* const noActions[] = {nullptr};
  return g_variant_new("(susss^asa{sv}i)", app.c_str(), 0u, "", summary.c_str(), text.c_str(), noActions, &hints,
                       -1);
}

void showNotification(const std::string& title, const std::string& body) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);  // shared, already open
  if (bus == nullptr) return;
  g_dbus_connection_call(bus, kService, kPath, kService, "GetCapabilities", nullptr, G_VARIANT_TYPE("(as)"),
                         G_DBUS_CALL_FLAGS_NONE, -1, nullptr, onCapabilities, new Notice{title, body});
  g_object_unref(bus);
}

}  // namespace velna::host

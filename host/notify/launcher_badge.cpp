/*
 * Builds the launcher-entry Update signal that carries an unread count and sends it.
 * launcherEntryUpdate packs the entry's address and the count properties. setLauncherBadge emits
 * them on the session bus from this program's object path, for its identifier's .desktop entry.
 */
#include "host/notify/launcher_badge.h"

#include <string>

#include "host/app/host_context.h"

namespace velna::host {

namespace {

constexpr const char* kInterface = "com.canonical.Unity.LauncherEntry";
constexpr const char* kObjectPath = "/com/dunmarrow/velna/LauncherEntry";

}  // namespace

GVariant* launcherEntryUpdate(std::string_view desktopEntryId, std::uint32_t count) {
  const std::string address = "application://" + std::string(desktopEntryId);
  GVariantBuilder properties;
  g_variant_builder_init(&properties, G_VARIANT_TYPE("a{sv}"));
  // The unsigned count goes out as int64, so even 4294967295 arrives unchanged. count-visible is
  // derived from it: 0 sends count 0 with count-visible false, which hides the badge.
  g_variant_builder_add(&properties, "{sv}", "count", g_variant_new_int64(count));
  g_variant_builder_add(&properties, "{sv}", "count-visible", g_variant_new_boolean(count != 0));
  return g_variant_new("(sa{sv})", address.c_str(), &properties);
}

void setLauncherBadge(std::uint32_t count) {
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);  // shared, already open
  if (bus == nullptr) return;
  const std::string entry = std::string(hostContext().identifier) + ".desktop";
  g_dbus_connection_emit_signal(bus, nullptr, kObjectPath, kInterface, "Update", launcherEntryUpdate(entry, count),
                                nullptr);
  g_object_unref(bus);
}

}  // namespace velna::host

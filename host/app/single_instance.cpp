/*
 * Keeps one running copy per session bus through a well-known D-Bus name. `claimSingleInstance`
 * exports an object whose ExecuteCallback method hands a later copy's arguments and working
 * directory to the caller's `ForwardedCall`. It then asks for the name without queueing. The owner
 * gets First and keeps the object. Any other process removes its object, forwards its own argv and
 * cwd to the owner and gets Forwarded. `releaseSingleInstance` gives the name back.
 */
#include "host/app/single_instance.h"

#include <gio/gio.h>

#include <memory>
#include <stdexcept>

namespace velna::host {

namespace {

constexpr const char* kIntrospection =
    "<node><interface name='org.SingleInstance.DBus'>"
    "<method name='ExecuteCallback'><arg type='as' name='argv' direction='in'/>"
    "<arg type='s' name='cwd' direction='in'/></method>"
    "</interface></node>";

// DBus RequestName flags and answers.
constexpr guint32 kDoNotQueue = 4;
constexpr guint32 kPrimaryOwner = 1;
constexpr guint32 kAlreadyOwner = 4;

// Turns a GError that may be null into text and frees it, so each throw below both reports the
// error and releases it.
std::string takeMessage(GError* error) {
  std::string message = error != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return message;
}

void onMethodCall(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                  GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
  // The interface declares only ExecuteCallback, and anything else gets the standard
  // unknown-method error.
  if (g_strcmp0(method, "ExecuteCallback") != 0) {
    g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.UnknownMethod",
                                               "No such method");
    return;
  }
  GVariantIter* iter = nullptr;
  const gchar* cwd = nullptr;
  // The &s forms borrow strings that belong to `parameters`, so each one is copied before the
  // handler runs.
  g_variant_get(parameters, "(as&s)", &iter, &cwd);
  std::vector<std::string> argv;
  const gchar* argument = nullptr;
  while (g_variant_iter_next(iter, "&s", &argument)) argv.emplace_back(argument);
  g_variant_iter_free(iter);
  std::string workingDirectory = cwd;
  // Answer first so the second process can end without waiting on the window.
  g_dbus_method_invocation_return_value(invocation, nullptr);
  (*static_cast<ForwardedCall*>(data))(std::move(argv), std::move(workingDirectory));
}

// The interface has no properties, so only the method-call slot is filled.
const GDBusInterfaceVTable kVTable{onMethodCall, nullptr, nullptr, {}};

}  // namespace

InstanceRole claimSingleInstance(const std::vector<std::string>& argv, const std::string& cwd,
                                 ForwardedCall onForward) {
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (bus == nullptr) throw std::runtime_error("the session bus is not available: " + takeMessage(error));

  // The object is exported before the name is taken, so a forward that
  // arrives the moment the name is ours finds it.
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kIntrospection, nullptr);
  // The registration owns this callback. Its free function deletes the callback when the object is
  // unregistered, which is how the Forwarded path and the failure paths drop it.
  auto* handler = new ForwardedCall(std::move(onForward));
  const guint registration = g_dbus_connection_register_object(
      bus, kSingleInstancePath, node->interfaces[0], &kVTable, handler,
      [](gpointer data) { delete static_cast<ForwardedCall*>(data); }, &error);
  g_dbus_node_info_unref(node);
  if (registration == 0) {
    g_object_unref(bus);
    throw std::runtime_error("the single-instance object could not be exported: " + takeMessage(error));
  }

  // With do-not-queue, a name already held by another connection is refused at once rather than
  // putting this process in line for it. A timeout of -1 uses the default.
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
      g_variant_new("(su)", kSingleInstanceName, kDoNotQueue), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, -1,
      nullptr, &error);
  if (answer == nullptr) {
    g_dbus_connection_unregister_object(bus, registration);
    g_object_unref(bus);
    throw std::runtime_error("the single-instance name could not be requested: " + takeMessage(error));
  }
  guint32 result = 0;
  g_variant_get(answer, "(u)", &result);
  g_variant_unref(answer);
  // Any other answer means another process owns the name. In the First case the registration and
  // its callback also stay, so `onForward` may run at any later time.
  if (result == kPrimaryOwner || result == kAlreadyOwner) {
    return InstanceRole::First;  // the connection stays open for the life of the process
  }
  g_dbus_connection_unregister_object(bus, registration);

  GVariantBuilder builder;
  g_variant_builder_init(&builder, G_VARIANT_TYPE("as"));
  for (const auto& argument : argv) {
    // D-Bus strings must be UTF-8; an argument that is not is repaired rather
    // than making the forward fail.
    gchar* valid = g_utf8_make_valid(argument.c_str(), static_cast<gssize>(argument.size()));
    g_variant_builder_add(&builder, "s", valid);
    g_free(valid);
  }
  std::unique_ptr<gchar, decltype(&g_free)> validCwd(g_utf8_make_valid(cwd.c_str(), -1), g_free);
  // g_variant_new consumes the builder. The 25-second timeout bounds the wait on an owner that is
  // slow to answer.
  GVariant* forwarded = g_dbus_connection_call_sync(
      bus, kSingleInstanceName, kSingleInstancePath, kSingleInstanceInterface, "ExecuteCallback",
      g_variant_new("(ass)", &builder, validCwd.get()), nullptr, G_DBUS_CALL_FLAGS_NONE, 25000, nullptr, &error);
  g_object_unref(bus);
  if (forwarded == nullptr) {
    throw std::runtime_error("failed to forward arguments to the running instance: " + takeMessage(error));
  }
  g_variant_unref(forwarded);
  return InstanceRole::Forwarded;
}

void releaseSingleInstance() {
  // Release is best effort: a missing bus, a failed call or its answer are all ignored.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  if (bus == nullptr) return;
  GVariant* answer = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ReleaseName",
      g_variant_new("(s)", kSingleInstanceName), G_VARIANT_TYPE("(u)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
      nullptr);
  if (answer != nullptr) g_variant_unref(answer);
  g_object_unref(bus);
}

}  // namespace velna::host

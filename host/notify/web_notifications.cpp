/*
 * Lets the interface's own origin post notifications and forwards each one a view raises to the
 * desktop notifier, with no click action. allowWebNotifications works on the context, and
 * deliverWebNotifications connects per view.
 */
#include "host/notify/web_notifications.h"

#include <string>

#include "host/app/host_context.h"
#include "host/notify/notifier.h"

namespace velna::host {

namespace {

gboolean onShowNotification(WebKitWebView*, WebKitNotification* notification, gpointer) {
  const char* title = webkit_notification_get_title(notification);
  const char* body = webkit_notification_get_body(notification);
  showNotification(title != nullptr ? title : "", body != nullptr ? body : "");
  // TRUE marks the notification as handled by this handler. A missing title or body is sent as
  // empty text.
  return TRUE;
}

}  // namespace

void allowWebNotifications(WebKitWebContext* context) {
  // The origin is the asset scheme's localhost root, which is the page's own origin.
  const std::string page = std::string(kAssetScheme) + "://localhost/";
  WebKitSecurityOrigin* origin = webkit_security_origin_new_for_uri(page.c_str());
  GList* allowed = g_list_append(nullptr, origin);
  webkit_web_context_initialize_notification_permissions(context, allowed, nullptr);
  g_list_free(allowed);
  webkit_security_origin_unref(origin);
}

void deliverWebNotifications(WebKitWebView* view) {
  g_signal_connect(view, "show-notification", G_CALLBACK(onShowNotification), nullptr);
}

}  // namespace velna::host

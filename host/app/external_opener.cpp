#include "host/app/external_opener.h"

#include <gtk/gtk.h>

#include "host/app/child_environment.h"

namespace velna::host {

namespace {

void onLaunched(GObject*, GAsyncResult* result, gpointer) {
  // A failure is not reported: the page carries on either way.
  static_cast<void>(g_app_info_launch_default_for_uri_finish(result, nullptr));
}

}  // namespace

void openExternally(const std::string& uri) {
  // With the display's launch context the started program gets the focus
  // and the desktop's start-up feedback.
  GdkDisplay* display = gdk_display_get_default();
  GAppLaunchContext* context = display != nullptr ? G_APP_LAUNCH_CONTEXT(gdk_display_get_app_launch_context(display))
                                                  : g_app_launch_context_new();
  // The user's program gets the session's environment, not what the host
  // set for its web process (the media channel's token among it).
  for (const auto& variable : sessionValues()) {
    if (variable.value) {
      g_app_launch_context_setenv(context, variable.name.c_str(), variable.value->c_str());
    } else {
      g_app_launch_context_unsetenv(context, variable.name.c_str());
    }
  }
  g_app_info_launch_default_for_uri_async(uri.c_str(), context, nullptr, onLaunched, nullptr);
  g_object_unref(context);
}

}  // namespace velna::host

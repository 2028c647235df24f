#include "host/app/app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "host/app/asset_scheme.h"
#include "host/app/host_context.h"
#include "host/app/launch_args.h"
#include "host/app/main_window.h"

namespace velna::host {

namespace {

struct StartError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

gboolean quitOnSignal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

#ifdef VELNA_AUTOMATION
WebKitWebView* onAutomationCreateView(WebKitAutomationSession*, gpointer data) {
  return static_cast<MainWindow*>(data)->view;
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "velna");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateView), data);
}
#endif

}  // namespace

int runApplication(int argc, char** argv) {
  try {
    const LaunchArgs args = parseLaunchArgs(std::vector<std::string>(argv, argv + argc));
    if (gtk_init_check(&argc, &argv) == FALSE) throw StartError("GTK could not open a display");

    WebKitWebContext* context = webkit_web_context_get_default();
    registerAssetScheme(context);

    static MainWindow main;
#ifdef VELNA_AUTOMATION
    if (args.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), &main);
    }
#endif
    main = createMainWindow(context, {.visible = !args.hidden, .automation = args.automation, .openExternally = {}});
    applyThemeColour(main);

    g_unix_signal_add(SIGTERM, quitOnSignal, nullptr);
    g_unix_signal_add(SIGINT, quitOnSignal, nullptr);
    gtk_main();
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Velna could not start: %s\n", error.what());
    return 1;
  }
}

}  // namespace velna::host

/*
 * Builds the single top-level GTK window and its WebKit view. It wires the view's decide-policy
 * and create signals so the page can only navigate where the navigation policy allows, and refused
 * addresses go to the caller's opener. Per-window state (the policy callback, the close rule, the
 * background CSS provider) is attached to GObjects with destroy notifiers and freed with its
 * owner. The theme and background helpers paint the window and the view together, so the right
 * colour shows before the page draws.
 */
#include "host/app/main_window.h"

#include <memory>

#include "host/app/host_context.h"
#include "host/app/navigation_policy.h"

namespace velna::host {

namespace {

// A heap copy of the opener, kept alive by the view's "velna-policy" data for as long as the view
// exists.
struct PolicyState {
  std::function<void(const std::string&)> openExternally;
};

// A refused address goes out only when the caller gave an opener and mayOpenExternally accepts it.
// A null address is dropped.
void refuse(PolicyState* state, const char* uri) {
  if (uri == nullptr || !state->openExternally) return;
  if (mayOpenExternally(uri)) state->openExternally(uri);
}

gboolean onDecidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                        gpointer data) {
  auto* state = static_cast<PolicyState*>(data);
  // Returning FALSE for response decisions leaves them to WebKit.
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;  // responses keep WebKit's default handling
  }
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // New-window requests are ignored whatever decideNavigation would say, so the interface keeps
  // its one view.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    refuse(state, uri);
    return TRUE;
  }
  // A null address is judged as an empty string.
  switch (decideNavigation(uri ? uri : "")) {
    case Navigation::Allow:
      webkit_policy_decision_use(decision);
      break;
    case Navigation::OpenExternally:
    // Both cases keep the view where it is. refuse() still applies mayOpenExternally, so an
    // address the policy drops can reach the opener only if that rule also accepts it.
    case Navigation::Drop:
      webkit_policy_decision_ignore(decision);
      refuse(state, uri);
      break;
  }
  // TRUE tells WebKit that this handler made the decision.
  return TRUE;
}

// Window-open requests that slip past the policy (script-created views) are
// refused too: the interface never gets a second window.
GtkWidget* onCreate(WebKitWebView*, WebKitNavigationAction* action, gpointer data) {
  refuse(static_cast<PolicyState*>(data), webkit_uri_request_get_uri(webkit_navigation_action_get_request(action)));
  // Returning null creates no view, so WebKit opens nothing.
  return nullptr;
}

gboolean onDelete(GtkWidget* widget, GdkEvent*, gpointer data) {
  // data is the std::function held under "velna-close-hides". An empty function counts as false,
  // so the close then quits.
  const auto& closeHides = *static_cast<std::function<bool()>*>(data);
  // Closing only hides while the tray shows the icon: the program, and any
  // call, keep running there.
  if (closeHides && closeHides()) {
    gtk_widget_hide(widget);
  } else {
    gtk_main_quit();
  }
  // TRUE stops GTK's default destruction, so a hidden window survives and can be shown again.
  return TRUE;
}

bool prefersDark(GtkWidget* widget) {
  GtkSettings* settings = gtk_widget_get_settings(widget);
  if (settings == nullptr) return false;
  gboolean preferDark = FALSE;
  gchar* themeName = nullptr;
  // g_object_get hands back a copy of the theme name, which is freed below.
  g_object_get(settings, "gtk-application-prefer-dark-theme", &preferDark, "gtk-theme-name", &themeName, nullptr);
  bool dark = preferDark != FALSE;
  if (themeName != nullptr) {
    const std::string name(themeName);
    // A theme whose name ends in "-dark" or ":dark" counts as dark even when the preference flag
    // is off.
    dark = dark || name.ends_with("-dark") || name.ends_with(":dark");
    g_free(themeName);
  }
  return dark;
}

}  // namespace

static void paintBackground(const MainWindow& window, const GdkRGBA& colour) {
  // One provider per window, replaced on every change.
  auto* provider = GTK_CSS_PROVIDER(g_object_get_data(G_OBJECT(window.window), "velna-background"));
  if (provider == nullptr) {
    provider = gtk_css_provider_new();
    gtk_style_context_add_provider(gtk_widget_get_style_context(GTK_WIDGET(window.window)),
                                   GTK_STYLE_PROVIDER(provider), GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data_full(G_OBJECT(window.window), "velna-background", provider, g_object_unref);
  }
  gchar* text = gdk_rgba_to_string(&colour);
  const std::string css = std::string("window { background-color: ") + text + "; }";
  g_free(text);
  // The web view follows only when the window took the colour.
  if (gtk_css_provider_load_from_data(provider, css.c_str(), -1, nullptr) != FALSE) {
    webkit_web_view_set_background_color(window.view, &colour);
  }
}

void applyThemeColour(const MainWindow& window) {
  const bool dark = prefersDark(GTK_WIDGET(window.window));
  // The choice rests only on the desktop's preference and theme name, not on the page's theme.
  paintBackground(window, dark ? GdkRGBA{0x12 / 255.0, 0x14 / 255.0, 0x19 / 255.0, 1.0}
                               : GdkRGBA{0xF8 / 255.0, 0xF7 / 255.0, 0xF3 / 255.0, 1.0});
}

bool setWindowBackground(const MainWindow& window, const std::string& colour) {
  GdkRGBA parsed;
  // Any colour gdk_rgba_parse accepts works, for example "#fff" or "rgb(0,0,0)". A string that
  // fails to parse paints nothing.
  if (gdk_rgba_parse(&parsed, colour.c_str()) == FALSE) return false;
  paintBackground(window, parsed);
  return true;
}

void setWindowTheme(const MainWindow& window, const std::string& theme) {
  GtkSettings* settings = gtk_widget_get_settings(GTK_WIDGET(window.window));
  if (settings == nullptr) return;
  // Remember the desktop's own preference the first time, to return to it.
  static const gboolean desktopPrefersDark = [settings] {
    gboolean value = FALSE;
    g_object_get(settings, "gtk-application-prefer-dark-theme", &value, nullptr);
    return value;
  }();
  // Any value other than empty or "dark", such as "light", turns the dark preference off.
  const gboolean dark = theme.empty() ? desktopPrefersDark : (theme == "dark" ? TRUE : FALSE);
  g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
}

MainWindow createMainWindow(WebKitWebContext* context, const MainWindowOptions& options) {
  const auto& description = hostContext().window;
  MainWindow main;

  main.window = GTK_WINDOW(gtk_window_new(GTK_WINDOW_TOPLEVEL));
  gtk_window_set_title(main.window, std::string(description.title).c_str());
  gtk_window_set_default_size(main.window, description.width, description.height);
  GdkGeometry geometry{};
  geometry.min_width = description.minWidth;
  geometry.min_height = description.minHeight;
  // Only a minimum is hinted; the default size may be larger, and the user can resize freely above
  // the minimum.
  gtk_window_set_geometry_hints(main.window, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  gtk_window_set_position(main.window, GTK_WIN_POS_CENTER);
  gtk_window_set_resizable(main.window, TRUE);
  gtk_window_set_focus_on_map(main.window, TRUE);
  gtk_widget_set_name(GTK_WIDGET(main.window), std::string(description.label).c_str());

  WebKitSettings* settings = webkit_settings_new();
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  // Script window-opens reach the new-window policy, which refuses them and
  // hands the address to the external opener.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  main.view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "settings", settings,
                                           "is-controlled-by-automation", options.automation ? TRUE : FALSE, nullptr));
  // This drops the reference taken by webkit_settings_new once the settings have been passed to
  // the view.
  g_object_unref(settings);

  // One PolicyState serves both signals. The view's destroy notifier below frees it when the view
  // is finalised.
  auto* policy = new PolicyState{options.openExternally};
  g_signal_connect(main.view, "decide-policy", G_CALLBACK(onDecidePolicy), policy);
  g_signal_connect(main.view, "create", G_CALLBACK(onCreate), policy);
  g_object_set_data_full(G_OBJECT(main.view), "velna-policy", policy,
                         [](gpointer data) { delete static_cast<PolicyState*>(data); });

  // Dropped files reach the page as ordinary drag-and-drop events; a drop
  // the page leaves unhandled would navigate to a file address, which the
  // navigation policy refuses.

  gtk_container_add(GTK_CONTAINER(main.window), GTK_WIDGET(main.view));
  // The close rule is copied to the heap, because the signal handler needs it after this call
  // returns; the window's data frees it.
  auto* closeHides = new std::function<bool()>(options.closeHides);
  g_signal_connect(main.window, "delete-event", G_CALLBACK(onDelete), closeHides);
  g_object_set_data_full(G_OBJECT(main.window), "velna-close-hides", closeHides,
                         [](gpointer data) { delete static_cast<std::function<bool()>*>(data); });

  const std::string entry = std::string(kAssetScheme) + "://localhost" + std::string(description.entry);
  webkit_web_view_load_uri(main.view, entry.c_str());

  gtk_widget_show(GTK_WIDGET(main.view));
  // The view is always shown but the window only when visible is set, so a hidden start still
  // loads the interface.
  if (options.visible) gtk_widget_show(GTK_WIDGET(main.window));
  return main;
}

void showMainWindow(const MainWindow& window) {
  // Before the window has been created the struct holds nulls and the call does nothing.
  if (window.window == nullptr) return;
  // Deiconify, show and present together bring back a window that is minimised, hidden or behind
  // others.
  gtk_window_deiconify(window.window);
  gtk_widget_show(GTK_WIDGET(window.window));
  gtk_window_present(window.window);
}

}  // namespace velna::host

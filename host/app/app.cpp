#include "host/app/app.h"

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "host/app/app_commands.h"
#include "host/app/asset_scheme.h"
#include "host/app/autostart.h"
#include "host/app/deep_links.h"
#include "host/app/external_opener.h"
#include "host/app/host_context.h"
#include "host/app/host_states.h"
#include "host/app/launch_args.h"
#include "host/app/link_handler.h"
#include "host/app/main_window.h"
#include "host/app/media_scheme.h"
#include "host/app/microphone.h"
#include "host/app/packaging.h"
#include "host/app/paths.h"
#include "host/app/single_instance.h"
#include "host/app/state_registry.h"
#include "host/app/window_state.h"
#include "host/bridge/channels.h"
#include "host/bridge/dispatcher.h"
#include "host/bridge/ipc_scheme.h"
#include "host/core_host/core_commands.h"
#include "host/core_host/core_host.h"
#include "host/core_host/desktop_media_outlet.h"
#include "host/core_host/work_folder.h"
#include "host/core_host/page_routes.h"
#include "core/api/relay_transport.h"
#include "host/io/io_runtime.h"
#include "host/io/media_http_client.h"
#include "host/io/relay_command.h"
#include "host/io/save_dialog.h"
#include "host/io/spool_commands.h"
#include "host/io/upload_spool.h"
#include "host/notify/notifier.h"
#include "host/notify/web_notifications.h"
#include "host/secrets/secret_commands.h"
#include "host/secrets/secret_store.h"
#include "host/share/share_command.h"
#include "host/tray/app_icon.h"
#include "host/tray/tray.h"
#include "host/tray/tray_commands.h"
#include "host/tray/tray_menu.h"
#include "host/updates/desktop_updates.h"
#include "host/updates/program_restart.h"
#include "host/updates/update_files.h"

#ifdef VELNA_AUTOMATION
#include "host/app/media_automation.h"
#endif

namespace velna::host {

namespace {

// Everything the running program keeps, built in start order. It lives until
// the process ends: the event loop's handlers refer to it.
struct Host {
  LaunchArgs args;
  StateRegistry states;
  IoRuntime io;
  // Media reads wait on object storage for up to 120 s each: they run apart,
  // so playback never holds up saves, the spool or the page's requests.
  IoRuntime media{4};
  Channels channels;
  Dispatcher dispatcher{[this](std::function<void()> task) { io.post(std::move(task)); }};
  std::unique_ptr<DeepLinks> deepLinks;
  SecretStore secrets{std::string(hostContext().identifier)};
  MainWindow window;
  std::unique_ptr<Tray> tray;  // null on a desktop without an indicator library
  PackageKind packaging = PackageKind::Unknown;
  // The page's spool commands and the core share the spool.
  std::shared_ptr<FolderSpool> spool = std::make_shared<FolderSpool>();
  std::shared_ptr<DesktopMediaOutlet> outlet;  // after set-up; stopped at quit
  std::unique_ptr<CoreHost> core;  // after set-up; ended before the I/O runtime
  std::optional<std::filesystem::path> runFolder;  // the core's data when there is no data folder
  std::unique_ptr<MediaChannel> mediaChannel;
  std::unique_ptr<DesktopUpdates> updates;  // after set-up; stopped at quit
  std::filesystem::path program;  // the file this process started from
  bool restartWanted = false;     // quit to start again (an installed update)
};

Host* running = nullptr;

gboolean quitOnSignal(gpointer) {
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

// The page hears host events on the events channel; the host's own reaction
// to a new-URL event is to bring the window up.
void emitEvent(Host& host, const std::string& event, const nlohmann::json& payload) {
  const nlohmann::json message{{"event", event}, {"payload", payload}};
  host.channels.send(Channels::kEvents, {ChannelMessage::Kind::Json,
                                         message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)});
  if (event == kNewUrlEvent && readsAsUrlList(payload)) {
    if (host.core != nullptr) host.core->deliverLinks(payload.get<std::vector<std::string>>());
    showMainWindow(host.window);
  }
}

void onForwarded(std::vector<std::string> argv, std::string) {
  if (running == nullptr) return;
  running->deepLinks->handleForwardedArgs(argv);
  showMainWindow(running->window);
}

#ifdef VELNA_AUTOMATION
WebKitWebView* onAutomationCreateView(WebKitAutomationSession*, gpointer data) {
  return static_cast<Host*>(data)->window.view;
}

void onAutomationStarted(WebKitWebContext*, WebKitAutomationSession* session, gpointer data) {
  auto* info = webkit_application_info_new();
  webkit_application_info_set_name(info, "velna");
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  g_signal_connect(session, "create-web-view", G_CALLBACK(onAutomationCreateView), data);
}

// In automation builds the page may call host commands from a WebDriver
// script through the bridge's global; the flag tells the page to expose it.
void allowPageAutomation(WebKitWebView* view) {
  auto* manager = webkit_web_view_get_user_content_manager(view);
  auto* script = webkit_user_script_new("window.__velnaAutomation = true;", WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
}
#endif

void setUp(Host& host, WebKitWebContext* context) {
  // 1. Relay state with its User-Agent; the first registration wins.
  installRelayCommands(host.dispatcher, host.channels, host.states.manage(std::make_shared<RelayState>(userAgent())));

  // 2. The program's own desktop entry, which the launcher badge names, and
  // the link schemes, stopping at the first that fails; start-up goes on.
  try {
    installAppEntry();
  } catch (const std::exception&) {
  }
  for (auto scheme : hostContext().linkSchemes) {
    try {
      registerLinkScheme(scheme);
    } catch (const std::exception&) {
      break;
    }
  }

  // 3. New-URL events (see emitEvent).
  host.deepLinks = std::make_unique<DeepLinks>(
      host.args.links, [&host](const std::string& event, const nlohmann::json& payload) {
        emitEvent(host, event, payload);
      });

  // 4. The main window, hidden with "--hidden", with the program's icon.
  const auto iconFile = installAppIcon();
  allowWebNotifications(context);
  host.window = createMainWindow(context, {.visible = !host.args.hidden,
                                           .automation = host.args.automation,
                                           .openExternally = openExternally,
                                           .closeHides = [&host] { return host.tray && host.tray->shown(); }});
  // Voice messages: the page records from the microphone; automated runs
  // record from WebKit's stand-in, since test machines have no sound card.
  bool mockMicrophone = false;
#ifdef VELNA_AUTOMATION
  mockMicrophone = host.args.automation;
#endif
  allowMicrophone(host.window.view, mockMicrophone);
#ifdef VELNA_AUTOMATION
  if (host.args.automation) {
    allowPageAutomation(host.window.view);
    // WebDriver ends a session by closing the view: end the program with it.
    g_signal_connect(host.window.view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer) { gtk_main_quit(); }),
                     nullptr);
  }
#endif
  trackWindowState(host.window.window);
  installAppCommands(host.dispatcher, *host.deepLinks, host.window);
  installSecretCommands(host.dispatcher, host.secrets);
  installShareCommand(host.dispatcher);
  installSaveCommands(host.dispatcher, *host.states.find<Saves>(),
                      gtkSaveTargetPicker(host.window.window,
                                          [&host](std::function<void()> task) { host.io.post(std::move(task)); }));
  installSpoolCommands(host.dispatcher, *host.spool);
  // Media streams are opened by the core only: the page never holds a key.
  // The outlet's dialogs answer on the GTK thread itself: the answer only
  // wakes the core's worker, which may be waiting on an I/O thread.
  host.outlet = std::make_shared<DesktopMediaOutlet>(
      *host.states.find<MediaStreams>(), *host.states.find<Saves>(),
      gtkSaveTargetPicker(host.window.window, [](std::function<void()> task) { task(); }));
#ifdef VELNA_AUTOMATION
  if (host.args.automation) installMediaAutomation(host.dispatcher, *host.outlet);
#endif
  deliverWebNotifications(host.window.view);

  // 5. Window and web view in the theme's colour before the page draws.
  applyThemeColour(host.window);

  // 6. Tray: icon and menu, and the commands that show the unread count
  // and ring.
  host.tray = Tray::create({.showWindow = [&host] { showMainWindow(host.window); },
                            .checkForUpdates = [&host] { host.updates->checkNow(); },
                            .restartToUpdate = [&host] { host.updates->restartNow(); },
                            .quit = gtk_main_quit},
                           iconFile);
  Updates& updates = *host.states.find<Updates>();

  // 7. Where the update checker inserts its restart entry.
  if (host.tray != nullptr) {
    std::lock_guard lock(updates.mutex);
    updates.trayInsertPosition = kRestartEntryPosition;
  }

  // 8. The update checker: automatic checks only for copies that update
  // themselves.
  host.packaging = packageKind();
  host.program = programFile(host.packaging == PackageKind::AppImage);
  host.updates = std::make_unique<DesktopUpdates>(
      updates, DesktopUpdateLinks{.settings = updateSettings(buildServerAddress(std::getenv("VELNA_DEV_SERVER")),
                                                             std::getenv("VELNA_UPDATE_ENDPOINT"),
                                                             std::getenv("VELNA_UPDATE_PUBLIC_KEY")),
                                  .program = host.program,
                                  .packageCopy = installedFromLinuxPackage(host.packaging),
                                  .tray = host.tray.get(),
                                  .window = host.window.window,
                                  .postToGtk = postToGtk,
                                  .openExternal = openExternally,
                                  .restart =
                                      [&host] {
                                        host.restartWanted = true;
                                        gtk_main_quit();
                                      }});
  installTrayCommands(host.dispatcher, host.tray.get(), host.window,
                      [&host](bool inCall) { host.updates->setInCall(inCall); });

  // 9. Launch at login, once, unless the user already chose.
  applyAutostartDefault();
}

// core (begin)
// The client core on its own thread, once the host is set up. Without a
// data folder the program still runs (only the upload spool is missing):
// the core keeps this run's data in a private folder, removed at quit.
void startCore(Host& host) {
  auto folder = dataFolder();
  if (!folder) {
    gchar* made = g_dir_make_tmp("velna-XXXXXX", nullptr);
    if (made == nullptr) throw std::runtime_error("no data folder, and no temporary folder for this run");
    folder = host.runFolder = made;
    g_free(made);
  }
  WebKitWebView* view = host.window.view;
  DesktopHost desktop{
      .postToGtk = postToGtk,
      .secrets = &host.secrets,
      .transport = std::make_shared<core::RelayTransport>(sharedRelayClient(*host.states.find<RelayState>())),
      .serverAddress = buildServerAddress(std::getenv("VELNA_DEV_SERVER")),
      .launchLinks = host.args.links,
      .openExternal = openExternally,
      .showRoute = [view](const std::string& route) { showRoute(view, route); },
      .loadInterfaceAt = [view](const std::string& path) { loadInterfaceAt(view, path); },
      .setUnread =
          [&host](std::int64_t count) {
            showUnreadCount(host.tray.get(), host.window,
                            static_cast<std::uint32_t>(std::clamp<std::int64_t>(count, 0, UINT32_MAX)));
          },
      // Only while the window is not in front: there the page's banners speak.
      .showNotice =
          [&host](const std::string& title, const std::string& body, const std::string& route) {
            GtkWindow* window = host.window.window;
            if (window != nullptr && gtk_widget_get_visible(GTK_WIDGET(window)) != FALSE &&
                gtk_window_is_active(window) != FALSE) {
              return;
            }
            showNotification(title, body, [&host, route] {
              showMainWindow(host.window);
              showRoute(host.window.view, route);
            });
          },
  };
  core::MediaLinks media{
      .spool = host.spool, .outlet = host.outlet, .workFolder = {}, .cacheFolder = *folder / "media-cache"};
  try {
    media.workFolder = prepareWorkFolder(*folder);
  } catch (const std::system_error& error) {
    // Attachments cannot be prepared without it; everything else runs.
    std::fprintf(stderr, "Velna: files cannot be prepared for sending: %s\n", error.what());
  }
  host.core = std::make_unique<CoreHost>(std::move(desktop), *folder, std::move(media));
  installCoreCommands(host.dispatcher, host.channels, *host.core);
}
// core (end)

}  // namespace

int runApplication(int argc, char** argv) {
  try {
    std::vector<std::string> arguments(argv, argv + argc);
    // Before any thread: it sets the environment the web process inherits.
    const auto mediaPlayback = prepareMediaPlayback();
    gchar* cwd = g_get_current_dir();
    const std::string workingDirectory = cwd;
    g_free(cwd);

    // A later start hands its arguments to the running program and ends
    // before anything else is set up.
    if (claimSingleInstance(arguments, workingDirectory, onForwarded) == InstanceRole::Forwarded) return 0;

    if (gtk_init_check(&argc, &argv) == FALSE) throw std::runtime_error("GTK could not open a display");
    // Before set-up: a stop asked for while the window is being built still
    // ends the loop cleanly once it runs.
    g_unix_signal_add(SIGTERM, quitOnSignal, nullptr);
    g_unix_signal_add(SIGINT, quitOnSignal, nullptr);

    static Host host;
    host.args = parseLaunchArgs(arguments);
    running = &host;

    host.states.manage(std::make_shared<Updates>());
    host.states.manage(std::make_shared<Saves>());
    host.states.manage(std::make_shared<MediaStreams>());
    host.channels.open(Channels::kEvents);

    WebKitWebContext* context = webkit_web_context_get_default();
    registerAssetScheme(context);
    registerIpcScheme(context, host.dispatcher, host.channels);
    registerMediaScheme(context, *host.states.find<MediaStreams>(), host.media);
    if (mediaPlayback) {
      host.mediaChannel = startMediaChannel(*mediaPlayback, *host.states.find<MediaStreams>(), host.media);
    }
#ifdef VELNA_AUTOMATION
    if (host.args.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(onAutomationStarted), &host);
    }
#endif

    setUp(host, context);
    startCore(host);

    gtk_main();
    saveWindowStateNow(host.window.window);
    host.updates->stop();
    // Quitting does not wait for playback: reads from a slow store end now.
    host.mediaChannel.reset();
    mediaHttpClient().stop();
    host.media.stop();
    // No dialog answers now: a save the core is waiting on ends unanswered.
    if (host.outlet) host.outlet->stop();
    host.core.reset();
    if (host.runFolder) {
      std::error_code ignored;
      std::filesystem::remove_all(*host.runFolder, ignored);
    }
    host.io.stop();
    if (host.restartWanted) {
      startProgramAgain(host.program, arguments);
      return 1;
    }
    return 0;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "Velna could not start: %s\n", error.what());
    return 1;
  }
}

}  // namespace velna::host

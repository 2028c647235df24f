/*
 * Keeps the main window's geometry across runs. trackWindowState hangs a Tracker on the GtkWindow
 * as object data, applies the saved geometry through restore, and connects the configure and
 * window-state events. Each event restarts a short timer, and when the timer fires, capture reads
 * the window and save writes the JSON atomically. saveWindowStateNow cancels the timer and does
 * the same at once. parseWindowState and serializeWindowState are the file format, and a file that
 * is not fully valid leaves the window at its default geometry.
 */
#include "host/app/window_state.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <system_error>

#include "host/app/host_context.h"
#include "host/app/paths.h"

namespace velna::host {

namespace {

using nlohmann::json;

// X11 coordinates are 16-bit; anything beyond is a corrupt file.
constexpr std::int64_t kCoordinateLimit = 32767;
// How much of a restored window must lie on a monitor to be reachable.
constexpr int kMinVisible = 64;
// Each change event restarts this timer, so a save happens 500 ms after the last move or resize
// rather than once per event.
constexpr guint kSaveDelayMs = 500;
// Key of the Tracker in the window's object data; its presence also marks a window as already
// tracked.
constexpr const char* kTrackerKey = "velna-window-state";

std::optional<int> integerField(const json& object, const char* key, std::int64_t min) {
  const auto field = object.find(key);
  if (field == object.end() || !field->is_number_integer()) return std::nullopt;
  std::int64_t value = 0;
  // nlohmann stores non-negative integers as unsigned, so they are range-checked before
  // conversion. Converted first, 18446744073709551615 would become -1 and pass as a valid x or y.
  if (field->is_number_unsigned()) {
    const auto unsignedValue = field->get<std::uint64_t>();
    if (unsignedValue > static_cast<std::uint64_t>(kCoordinateLimit)) return std::nullopt;
    value = static_cast<std::int64_t>(unsignedValue);
  } else {
    value = field->get<std::int64_t>();
  }
  if (value < min || value > kCoordinateLimit) return std::nullopt;
  return static_cast<int>(value);
}

// Only real JSON booleans count; 0 or "yes" give nothing.
std::optional<bool> booleanField(const json& object, const char* key) {
  const auto field = object.find(key);
  if (field == object.end() || !field->is_boolean()) return std::nullopt;
  return field->get<bool>();
}

// Without a configuration folder nothing is read or written.
std::optional<std::filesystem::path> stateFile() {
  auto folder = configFolder();
  if (!folder) return std::nullopt;
  return *folder / ".window-state.json";
}

// Owned by the window through g_object_set_data_full. The destructor removes a pending timer so
// onSaveDue never runs on a freed tracker.
struct Tracker {
  explicit Tracker(GtkWindow* tracked) : window(tracked) {}
  Tracker(const Tracker&) = delete;
  Tracker& operator=(const Tracker&) = delete;
  ~Tracker() {
    if (pendingSave != 0) g_source_remove(pendingSave);
  }

  GtkWindow* window;
  std::optional<WindowGeometry> known;  // last seen on screen, or restored
  // GLib source id of the scheduled save; 0 when none is scheduled.
  guint pendingSave = 0;
};

// Takes the window's current geometry. A hidden or minimised window keeps
// what was known, and the size of a maximised, full-screen or tiled window
// is not taken as its normal size.
void capture(Tracker& tracker) {
  GtkWidget* widget = GTK_WIDGET(tracker.window);
  GdkWindow* surface = gtk_widget_get_window(widget);
  // An unmapped window has no on-screen position or size worth keeping.
  if (surface == nullptr || !gtk_widget_get_mapped(widget)) return;
  const GdkWindowState state = gdk_window_get_state(surface);
  if ((state & GDK_WINDOW_STATE_ICONIFIED) != 0) return;

  // Starting from the known geometry keeps the normal position and size while the window is
  // maximised, full screen or tiled; only the flags change. For example, a 1200x800 window
  // maximised to 1920x1080 is kept as 1200x800 with maximized true.
  WindowGeometry geometry = tracker.known.value_or(WindowGeometry{});
  geometry.maximized = (state & GDK_WINDOW_STATE_MAXIMIZED) != 0;
  geometry.fullscreen = (state & GDK_WINDOW_STATE_FULLSCREEN) != 0;
  geometry.decorated = gtk_window_get_decorated(tracker.window) != FALSE;
  const auto special = GDK_WINDOW_STATE_MAXIMIZED | GDK_WINDOW_STATE_FULLSCREEN | GDK_WINDOW_STATE_TILED;
  // With nothing known yet, even a maximised window's size is taken, so there is always something
  // to save.
  if ((state & special) == 0 || !tracker.known) {
    gtk_window_get_position(tracker.window, &geometry.x, &geometry.y);
    gtk_window_get_size(tracker.window, &geometry.width, &geometry.height);
  }
  tracker.known = geometry;
}

void save(const Tracker& tracker) {
  const auto file = stateFile();
  // Nothing is saved before any geometry is known.
  if (!tracker.known || !file) return;
  try {
    writeFileAtomically(*file, serializeWindowState(*tracker.known));
  } catch (const std::system_error&) {
    // Ignored: the window opens with its default geometry next time.
  }
}

// The id is cleared first because returning G_SOURCE_REMOVE destroys the source; a later
// g_source_remove on that stale id would act on a source that is gone.
gboolean onSaveDue(gpointer data) {
  auto& tracker = *static_cast<Tracker*>(data);
  tracker.pendingSave = 0;
  capture(tracker);
  save(tracker);
  return G_SOURCE_REMOVE;
}

// Moving or resizing sends a stream of events; save once they stop.
gboolean onWindowChanged(GtkWidget*, GdkEvent*, gpointer data) {
  auto& tracker = *static_cast<Tracker*>(data);
  if (tracker.pendingSave != 0) g_source_remove(tracker.pendingSave);
  tracker.pendingSave = g_timeout_add(kSaveDelayMs, onSaveDue, &tracker);
  // FALSE lets the event go on to GTK's own handlers.
  return FALSE;
}

// True when the frame overlaps some monitor's work area by at least 64x64. For example, a frame at
// x -1920 that is 380 wide has no overlap with a single monitor spanning 0 to 1920, so it is
// refused.
bool reachableOnSomeMonitor(GtkWindow* window, const GdkRectangle& frame) {
  GdkDisplay* display = gtk_widget_get_display(GTK_WIDGET(window));
  const int monitors = gdk_display_get_n_monitors(display);
  for (int i = 0; i < monitors; ++i) {
    GdkRectangle area;
    gdk_monitor_get_workarea(gdk_display_get_monitor(display, i), &area);
    GdkRectangle visible;
    if (gdk_rectangle_intersect(&area, &frame, &visible) && visible.width >= kMinVisible &&
        visible.height >= kMinVisible) {
      return true;
    }
  }
  return false;
}

void restore(Tracker& tracker, WindowGeometry geometry) {
  const auto& description = hostContext().window;
  // A saved size below the window's declared minimum is raised to it.
  geometry.width = std::max(geometry.width, description.minWidth);
  geometry.height = std::max(geometry.height, description.minHeight);
  GtkWindow* window = tracker.window;
  gtk_window_set_decorated(window, geometry.decorated);
  gtk_window_resize(window, geometry.width, geometry.height);
  // A position on a monitor that is gone would put the window out of
  // reach; it is centred as on a first start instead.
  if (reachableOnSomeMonitor(window, {geometry.x, geometry.y, geometry.width, geometry.height})) {
    // GTK_WIN_POS_NONE stops a centring policy from overriding the move.
    gtk_window_set_position(window, GTK_WIN_POS_NONE);
    gtk_window_move(window, geometry.x, geometry.y);
  }
  // Maximise and full screen are applied after the normal size and position, so leaving them
  // returns to the saved geometry.
  if (geometry.maximized) gtk_window_maximize(window);
  if (geometry.fullscreen) gtk_window_fullscreen(window);
  // Storing the clamped geometry lets a save before the first configure event write what was
  // restored.
  tracker.known = geometry;
}

}  // namespace

std::string serializeWindowState(const WindowGeometry& geometry) {
  const json state{
      {"x", geometry.x},
      {"y", geometry.y},
      {"width", geometry.width},
      {"height", geometry.height},
      {"maximized", geometry.maximized},
      {"decorated", geometry.decorated},
      {"fullscreen", geometry.fullscreen},
  };
  // dump sorts keys, and the output always parses back to the same geometry.
  return state.dump();
}

std::optional<WindowGeometry> parseWindowState(std::string_view text) {
  // Without exceptions, text that is not valid JSON (including trailing text) becomes a discarded
  // value, and that is not an object.
  const json object = json::parse(text.begin(), text.end(), nullptr, false);
  if (!object.is_object()) return std::nullopt;
  const auto x = integerField(object, "x", -kCoordinateLimit);
  const auto y = integerField(object, "y", -kCoordinateLimit);
  const auto width = integerField(object, "width", 1);
  const auto height = integerField(object, "height", 1);
  const auto maximized = booleanField(object, "maximized");
  const auto decorated = booleanField(object, "decorated");
  const auto fullscreen = booleanField(object, "fullscreen");
  // All seven fields are required; one missing or bad field rejects the whole file.
  if (!x || !y || !width || !height || !maximized || !decorated || !fullscreen) return std::nullopt;
  return WindowGeometry{*x, *y, *width, *height, *maximized, *decorated, *fullscreen};
}

void trackWindowState(GtkWindow* window) {
  // A second call for the same window does nothing, so signals are never connected twice.
  if (g_object_get_data(G_OBJECT(window), kTrackerKey) != nullptr) return;
  auto* tracker = new Tracker(window);
  // The destroy callback deletes the tracker when the window is finalised.
  g_object_set_data_full(G_OBJECT(window), kTrackerKey, tracker, [](gpointer data) {
    delete static_cast<Tracker*>(data);
  });
  if (const auto file = stateFile()) {
    try {
      // readFile failures surface as system_error and are swallowed below, and a file that does
      // not parse changes nothing.
      if (const auto saved = parseWindowState(readFile(*file))) restore(*tracker, *saved);
    } catch (const std::system_error&) {
      // No saved state yet, or not readable: keep the default geometry.
    }
  }
  g_signal_connect(window, "configure-event", G_CALLBACK(onWindowChanged), tracker);
  g_signal_connect(window, "window-state-event", G_CALLBACK(onWindowChanged), tracker);
}

// Does nothing for an untracked window. The pending timer is removed so it cannot save a second
// time afterwards.
void saveWindowStateNow(GtkWindow* window) {
  auto* tracker = static_cast<Tracker*>(g_object_get_data(G_OBJECT(window), kTrackerKey));
  if (tracker == nullptr) return;
  if (tracker->pendingSave != 0) {
    g_source_remove(tracker->pendingSave);
    tracker->pendingSave = 0;
  }
  capture(*tracker);
  save(*tracker);
}

}  // namespace velna::host

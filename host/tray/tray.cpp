#include "host/tray/tray.h"

#include <dlfcn.h>
#include <libayatana-appindicator/app-indicator.h>

#include "host/app/host_context.h"
#include "host/tray/about_dialog.h"
#include "host/tray/tray_menu.h"

namespace velna::host {

// The indicator library's functions, found at run time, and a subclass of
// its indicator that gives the legacy tray's left click to the window.
struct Tray::Indicator {
  decltype(&app_indicator_get_type) getType;
  decltype(&app_indicator_set_status) setStatus;
  decltype(&app_indicator_set_menu) setMenu;
  decltype(&app_indicator_set_title) setTitle;

  static const Indicator* load();
  static GType subclass(const Indicator& library);
  static void classInit(gpointer klass, gpointer);
  static GtkStatusIcon* fallback(AppIndicator* self);
  static void unfallback(AppIndicator* self, GtkStatusIcon* icon);

  static inline GtkStatusIcon* (*parentFallback)(AppIndicator*) = nullptr;
  static inline void (*parentUnfallback)(AppIndicator*, GtkStatusIcon*) = nullptr;
};

namespace {

constexpr const char* kTrayKey = "velna-tray";
constexpr const char* kEntryIdKey = "velna-entry-id";

template <class Function>
bool find(void* library, const char* name, Function& function) {
  function = reinterpret_cast<Function>(dlsym(library, name));
  return function != nullptr;
}

// The library's cast macro would link its type function; it is loaded instead.
AppIndicator* asIndicator(GObject* object) { return reinterpret_cast<AppIndicator*>(object); }

Tray* trayOf(AppIndicator* indicator) { return static_cast<Tray*>(g_object_get_data(G_OBJECT(indicator), kTrayKey)); }

}  // namespace

const Tray::Indicator* Tray::Indicator::load() {
  static const std::optional<Indicator> loaded = []() -> std::optional<Indicator> {
    // The Ayatana library, or the older one of the same interface under its
    // own name. Never unloaded: it registers GObject types.
    for (const char* name : {"libayatana-appindicator3.so.1", "libappindicator3.so.1"}) {
      void* library = dlopen(name, RTLD_NOW | RTLD_LOCAL);
      if (library == nullptr) continue;
      Indicator found{};
      if (find(library, "app_indicator_get_type", found.getType) &&
          find(library, "app_indicator_set_status", found.setStatus) &&
          find(library, "app_indicator_set_menu", found.setMenu) &&
          find(library, "app_indicator_set_title", found.setTitle)) {
        return found;
      }
      dlclose(library);
    }
    return std::nullopt;
  }();
  return loaded ? &*loaded : nullptr;
}

GType Tray::Indicator::subclass(const Indicator& library) {
  static const GType type = [&library] {
    GTypeQuery parent;
    g_type_query(library.getType(), &parent);
    GTypeInfo info{};
    info.class_size = static_cast<guint16>(parent.class_size);
    info.class_init = classInit;
    info.instance_size = static_cast<guint16>(parent.instance_size);
    return g_type_register_static(library.getType(), "VelnaTrayIndicator", &info, static_cast<GTypeFlags>(0));
  }();
  return type;
}

void Tray::Indicator::classInit(gpointer klass, gpointer) {
  // The class starts as a copy of the parent's, so these are its methods.
  auto* indicatorClass = static_cast<AppIndicatorClass*>(klass);
  parentFallback = indicatorClass->fallback;
  parentUnfallback = indicatorClass->unfallback;
  indicatorClass->fallback = fallback;
  indicatorClass->unfallback = unfallback;
}

G_GNUC_BEGIN_IGNORE_DEPRECATIONS
// With no status-notifier host on the bus the library falls back to a
// legacy tray icon, whose left click would open the menu; here it shows the
// window instead, and the icon gets the tooltip.
GtkStatusIcon* Tray::Indicator::fallback(AppIndicator* self) {
  GtkStatusIcon* icon = parentFallback(self);
  Tray* tray = trayOf(self);
  if (icon == nullptr || tray == nullptr) return icon;
  g_signal_handlers_disconnect_matched(icon, static_cast<GSignalMatchType>(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_DATA),
                                       g_signal_lookup("activate", GTK_TYPE_STATUS_ICON), 0, nullptr, nullptr, self);
  g_signal_connect(icon, "activate", G_CALLBACK(+[](GtkStatusIcon*, gpointer data) {
                     static_cast<Tray*>(data)->choose("open");
                   }),
                   tray);
  gtk_status_icon_set_tooltip_text(icon, tray->tooltip_.c_str());
  tray->legacyIcon_ = G_OBJECT(icon);
  return icon;
}

void Tray::Indicator::unfallback(AppIndicator* self, GtkStatusIcon* icon) {
  if (Tray* tray = trayOf(self)) tray->legacyIcon_ = nullptr;
  parentUnfallback(self, icon);
}

bool Tray::shown() const {
  gboolean connected = FALSE;
  g_object_get(indicator_, "connected", &connected, nullptr);
  return connected != FALSE || (legacyIcon_ != nullptr && gtk_status_icon_is_embedded(GTK_STATUS_ICON(legacyIcon_)));
}

void Tray::setTooltip(const std::string& text) {
  tooltip_ = text;
  Indicator::load()->setTitle(asIndicator(indicator_), text.c_str());
  if (legacyIcon_ != nullptr) gtk_status_icon_set_tooltip_text(GTK_STATUS_ICON(legacyIcon_), text.c_str());
}
G_GNUC_END_IGNORE_DEPRECATIONS

Tray::Tray(TrayHandlers handlers) : handlers_(std::move(handlers)), tooltip_(trayTooltip(0)) {}

Tray::~Tray() {
  if (about_ != nullptr) gtk_widget_destroy(about_);
  g_object_unref(indicator_);
}

GtkWidget* Tray::makeItem(const char* id, const std::string& text) {
  GtkWidget* item = gtk_menu_item_new_with_label(text.c_str());
  g_object_set_data(G_OBJECT(item), kEntryIdKey, const_cast<char*>(id));
  g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem* chosen, gpointer data) {
                     static_cast<Tray*>(data)->choose(
                         static_cast<const char*>(g_object_get_data(G_OBJECT(chosen), kEntryIdKey)));
                   }),
                   this);
  return item;
}

void Tray::insertEntry(const char* id, const std::string& text, int position) {
  GtkWidget* item = makeItem(id, text);
  gtk_menu_shell_insert(GTK_MENU_SHELL(menu_), item, position);
  gtk_widget_show(item);
}

void Tray::updateEntry(std::string_view id, const std::string& text, bool enabled) {
  GList* items = gtk_container_get_children(GTK_CONTAINER(menu_));
  for (GList* node = items; node != nullptr; node = node->next) {
    const auto* itemId = static_cast<const char*>(g_object_get_data(G_OBJECT(node->data), kEntryIdKey));
    if (itemId == nullptr || id != itemId) continue;
    gtk_menu_item_set_label(GTK_MENU_ITEM(node->data), text.c_str());
    gtk_widget_set_sensitive(GTK_WIDGET(node->data), enabled ? TRUE : FALSE);
  }
  g_list_free(items);
}

std::unique_ptr<Tray> Tray::create(TrayHandlers handlers, const std::optional<std::filesystem::path>& iconFile) {
  const Indicator* library = Indicator::load();
  if (library == nullptr) return nullptr;
  std::unique_ptr<Tray> tray(new Tray(std::move(handlers)));

  tray->menu_ = gtk_menu_new();
  for (const auto& entry : trayMenuEntries()) {
    GtkWidget* item = nullptr;
    if (entry.kind == TrayEntryKind::Separator) {
      item = gtk_separator_menu_item_new();
    } else if (entry.kind == TrayEntryKind::About) {
      item = gtk_menu_item_new_with_label(std::string(entry.text).c_str());
      g_signal_connect(item, "activate", G_CALLBACK(+[](GtkMenuItem*, gpointer data) {
                         showAboutDialog(&static_cast<Tray*>(data)->about_);
                       }),
                       tray.get());
    } else {
      // The ids are string literals: terminated, and alive for the process.
      item = tray->makeItem(entry.id.data(), std::string(entry.text));
    }
    gtk_menu_shell_append(GTK_MENU_SHELL(tray->menu_), item);
  }
  gtk_widget_show_all(tray->menu_);

  // The icon goes by its file's path, which status-notifier hosts and the
  // legacy tray both read. (An icon theme path instead makes the library's
  // legacy tray read past the end of GTK's search path list.) Without the
  // file, a theme may still know the program's icon by its identifier.
  const std::string icon = iconFile ? iconFile->string() : std::string(hostContext().identifier);
  tray->indicator_ =
      G_OBJECT(g_object_new(Indicator::subclass(*library), "id", std::string(kTrayId).c_str(), "category",
                            "ApplicationStatus", "icon-name", icon.c_str(), "title", tray->tooltip_.c_str(), nullptr));
  g_object_set_data(tray->indicator_, kTrayKey, tray.get());
  library->setStatus(asIndicator(tray->indicator_), APP_INDICATOR_STATUS_ACTIVE);
  library->setMenu(asIndicator(tray->indicator_), GTK_MENU(tray->menu_));
  return tray;
}

void Tray::choose(std::string_view id) const {
  const std::function<void()>* handler = nullptr;
  switch (trayActionFor(id)) {
    case TrayAction::ShowWindow:
      handler = &handlers_.showWindow;
      break;
    case TrayAction::CheckForUpdates:
      handler = &handlers_.checkForUpdates;
      break;
    case TrayAction::RestartToUpdate:
      handler = &handlers_.restartToUpdate;
      break;
    case TrayAction::Quit:
      handler = &handlers_.quit;
      break;
    case TrayAction::None:
      return;
  }
  if (*handler) (*handler)();
}

}  // namespace velna::host

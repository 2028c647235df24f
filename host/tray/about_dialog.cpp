#include "host/tray/about_dialog.h"

#include <string>

#include "host/app/host_context.h"

namespace velna::host {

namespace {

constexpr const char* kComments = "End-to-end encrypted messages and calls.";
constexpr const char* kMaker = "Made by Dunmarrow.";
constexpr const char* kWebsite = "https://velna.chat";
constexpr const char* kWebsiteLabel = "velna.chat";

}  // namespace

void showAboutDialog(GtkWidget** open) {
  if (*open != nullptr) {
    gtk_window_present(GTK_WINDOW(*open));
    return;
  }
  const auto& context = hostContext();
  GtkAboutDialog* about = GTK_ABOUT_DIALOG(gtk_about_dialog_new());
  gtk_about_dialog_set_program_name(about, std::string(context.productName).c_str());
  gtk_about_dialog_set_version(about, std::string(context.version).c_str());
  gtk_about_dialog_set_comments(about, kComments);
  gtk_about_dialog_set_copyright(about, kMaker);
  gtk_about_dialog_set_website(about, kWebsite);
  gtk_about_dialog_set_website_label(about, kWebsiteLabel);
  // The largest of the default window icons: the dialog would otherwise
  // take the first, the smallest.
  GList* icons = gtk_window_get_default_icon_list();
  if (GList* largest = g_list_last(icons)) gtk_about_dialog_set_logo(about, GDK_PIXBUF(largest->data));
  g_list_free(icons);
  g_signal_connect(about, "response",
                   G_CALLBACK(+[](GtkDialog* dialog, gint, gpointer) { gtk_widget_destroy(GTK_WIDGET(dialog)); }),
                   nullptr);
  *open = GTK_WIDGET(about);
  g_object_add_weak_pointer(G_OBJECT(about), reinterpret_cast<gpointer*>(open));
  gtk_window_present(GTK_WINDOW(about));
}

}  // namespace velna::host

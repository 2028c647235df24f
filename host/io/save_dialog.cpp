/*
 * Implements the GTK save picker. Each call heap-allocates a PendingDialog and hands showDialog to
 * the default main context, which opens a native save chooser. The chooser's response handler
 * takes back ownership of the PendingDialog, reads the choice, destroys the dialog and posts the
 * done callback through postIo.
 */
#include "host/io/save_dialog.h"

#include <memory>
#include <utility>

namespace velna::host {

namespace {

struct PendingDialog {
  GtkWindow* parent;
  std::string name;
  std::function<void(SaveChoice)> done;
  std::function<void(std::function<void()>)> postIo;
};

SaveChoice choiceOf(GtkFileChooser* chooser, gint response) {
  SaveChoice choice;
  if (response != GTK_RESPONSE_ACCEPT) return choice;
  choice.cancelled = false;
  if (GFile* file = gtk_file_chooser_get_file(chooser)) {
    // Null for places that are not local files (a network location).
    if (gchar* path = g_file_get_path(file)) {
      choice.localPath = path;
      g_free(path);
    }
    g_object_unref(file);
  }
  return choice;
}

void onResponse(GtkNativeDialog* dialog, gint response, gpointer data) {
  // The unique_ptr frees the PendingDialog that the picker allocated once this handler returns.
  std::unique_ptr<PendingDialog> pending(static_cast<PendingDialog*>(data));
  SaveChoice choice = choiceOf(GTK_FILE_CHOOSER(dialog), response);
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog);
  // done is moved into the posted task, so it runs on whatever thread postIo uses rather than on
  // the GTK thread.
  pending->postIo([done = std::move(pending->done), choice = std::move(choice)] { done(choice); });
}

gboolean showDialog(gpointer data) {
  auto* pending = static_cast<PendingDialog*>(data);
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(nullptr, pending->parent, GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), pending->name.c_str());
  g_signal_connect(dialog, "response", G_CALLBACK(onResponse), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
  // Returning G_SOURCE_REMOVE makes this a one-shot call when g_main_context_invoke has to defer
  // it as an idle source.
  return G_SOURCE_REMOVE;
}

}  // namespace

SaveTargetPicker gtkSaveTargetPicker(GtkWindow* parent, std::function<void(std::function<void()>)> postIo) {
  return [parent, postIo = std::move(postIo)](std::string name, std::function<void(SaveChoice)> done) {
    auto* pending = new PendingDialog{parent, std::move(name), std::move(done), postIo};
    g_main_context_invoke(nullptr, showDialog, pending);
  };
}

}  // namespace velna::host

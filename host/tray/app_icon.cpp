#include "host/tray/app_icon.h"

#include <gtk/gtk.h>

#include <numbers>
#include <string>

#include "host/app/host_context.h"

namespace velna::host {

namespace {

// A rounded square in the brand's violet-to-blue with a white "V".
GdkPixbuf* drawIcon(int size) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
  cairo_t* cr = cairo_create(surface);
  cairo_scale(cr, size, size);

  constexpr double r = 0.22;
  constexpr double half = std::numbers::pi / 2;
  cairo_new_sub_path(cr);
  cairo_arc(cr, 1 - r, r, r, -half, 0);
  cairo_arc(cr, 1 - r, 1 - r, r, 0, half);
  cairo_arc(cr, r, 1 - r, r, half, 2 * half);
  cairo_arc(cr, r, r, r, 2 * half, 3 * half);
  cairo_close_path(cr);
  cairo_pattern_t* fill = cairo_pattern_create_linear(0, 0, 1, 1);
  cairo_pattern_add_color_stop_rgb(fill, 0, 0x6D / 255.0, 0x5B / 255.0, 0xF2 / 255.0);
  cairo_pattern_add_color_stop_rgb(fill, 1, 0x3F / 255.0, 0x7B / 255.0, 0xE8 / 255.0);
  cairo_set_source(cr, fill);
  cairo_fill(cr);
  cairo_pattern_destroy(fill);

  cairo_move_to(cr, 0.28, 0.31);
  cairo_line_to(cr, 0.5, 0.72);
  cairo_line_to(cr, 0.72, 0.31);
  cairo_set_line_width(cr, 0.13);
  cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
  cairo_set_line_join(cr, CAIRO_LINE_JOIN_ROUND);
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_stroke(cr);

  cairo_destroy(cr);
  GdkPixbuf* pixbuf = gdk_pixbuf_get_from_surface(surface, 0, 0, size, size);
  cairo_surface_destroy(surface);
  return pixbuf;
}

}  // namespace

std::optional<std::filesystem::path> installAppIcon() {
  GList* icons = nullptr;
  for (int size : {16, 32, 48, 64, 128}) icons = g_list_append(icons, drawIcon(size));
  gtk_window_set_default_icon_list(icons);
  g_list_free_full(icons, g_object_unref);

  const std::filesystem::path folder =
      std::filesystem::path(g_get_user_runtime_dir()) / std::string(hostContext().identifier) / "icons";
  if (g_mkdir_with_parents(folder.c_str(), 0700) != 0) return std::nullopt;
  GdkPixbuf* tray = drawIcon(64);
  const std::filesystem::path file = folder / "velna-tray.png";
  const bool saved = gdk_pixbuf_save(tray, file.c_str(), "png", nullptr, nullptr) != FALSE;
  g_object_unref(tray);
  if (!saved) return std::nullopt;
  return file;
}

}  // namespace velna::host

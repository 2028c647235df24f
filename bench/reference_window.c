/* The yardstick for the whole-program figures: the least a GTK 3 program can
 * do to show the same picture as the interface's first frame (a 1200x800
 * centred window in #F8F7F3 with a 72 px #EFEDE6 strip on the left).
 *
 *   bench_reference_window [webkit|gtk] [--hidden]
 *     webkit  a WebKitWebView loading an inline page that paints the strip
 *     gtk     the strip drawn by GTK itself (no web engine at all)
 *     --hidden  build everything but do not show the window
 *     --exit    end at once, before GTK starts: only the cost of loading
 *               the same shared libraries as the program
 *
 * SIGTERM and SIGINT end it with status 0, like the program it stands for.
 */
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <string.h>
#include <webkit2/webkit2.h>

static const char* kPage =
    "<!doctype html><html><head><meta charset='utf-8'><style>"
    "html,body{height:100%;margin:0;background:#f8f7f3}"
    ".rail{position:fixed;left:0;top:0;bottom:0;width:72px;background:#efede6;"
    "border-right:1px solid #dedbd2}"
    "</style></head><body><nav class='rail'></nav></body></html>";

static gboolean quit_on_signal(gpointer data) {
  (void)data;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

static gboolean draw_strip(GtkWidget* widget, cairo_t* cr, gpointer data) {
  (void)data;
  const int height = gtk_widget_get_allocated_height(widget);
  const int width = gtk_widget_get_allocated_width(widget);
  cairo_set_source_rgb(cr, 0xF8 / 255.0, 0xF7 / 255.0, 0xF3 / 255.0);
  cairo_rectangle(cr, 0, 0, width, height);
  cairo_fill(cr);
  cairo_set_source_rgb(cr, 0xEF / 255.0, 0xED / 255.0, 0xE6 / 255.0);
  cairo_rectangle(cr, 0, 0, 72, height);
  cairo_fill(cr);
  return TRUE;
}

int main(int argc, char** argv) {
  gboolean use_webkit = TRUE, hidden = FALSE;
  for (int i = 1; i < argc; i++) {
    if (strcmp(argv[i], "--exit") == 0) return 0;
    if (strcmp(argv[i], "gtk") == 0) use_webkit = FALSE;
    else if (strcmp(argv[i], "webkit") == 0) use_webkit = TRUE;
    else if (strcmp(argv[i], "--hidden") == 0) hidden = TRUE;
  }
  gtk_init(&argc, &argv);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "reference");
  gtk_window_set_default_size(GTK_WINDOW(window), 1200, 800);
  gtk_window_set_position(GTK_WINDOW(window), GTK_WIN_POS_CENTER);
  g_signal_connect(window, "delete-event", G_CALLBACK(gtk_widget_hide_on_delete), NULL);

  /* The same pre-paint background as the program, so the "window shown"
   * moment is seen the same way. */
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, "window { background-color: #F8F7F3; }", -1, NULL);
  gtk_style_context_add_provider(gtk_widget_get_style_context(window), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  g_object_unref(css);

  if (use_webkit) {
    GtkWidget* view = webkit_web_view_new();
    const GdkRGBA background = {0xF8 / 255.0, 0xF7 / 255.0, 0xF3 / 255.0, 1.0};
    webkit_web_view_set_background_color(WEBKIT_WEB_VIEW(view), &background);
    gtk_container_add(GTK_CONTAINER(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  } else {
    GtkWidget* area = gtk_drawing_area_new();
    g_signal_connect(area, "draw", G_CALLBACK(draw_strip), NULL);
    gtk_container_add(GTK_CONTAINER(window), area);
  }

  if (hidden) {
    gtk_widget_show_all(gtk_bin_get_child(GTK_BIN(window)));
  } else {
    gtk_widget_show_all(window);
  }

  g_unix_signal_add(SIGTERM, quit_on_signal, NULL);
  g_unix_signal_add(SIGINT, quit_on_signal, NULL);
  gtk_main();
  return 0;
}

/* The floor of the start-up benchmark: the least a WebKitGTK program does to show a page.
 * One undecorated window of the main window's size with one web view, drawn in software like
 * the main window, its web data kept under the XDG data folder like the program's, showing a
 * static page given inline. Nothing else: no schemes, no scripts, no sidecar, no plugins. */
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

static const char kPage[] =
    "<!doctype html><html><head><meta charset=\"utf-8\"><title>floor</title></head>"
    "<body style=\"margin:0;background:#0d0f12;color:#e8eaed;font:16px sans-serif\">"
    "<h1 style=\"margin:40px\">mokrel</h1><p style=\"margin:40px\">A static page.</p>"
    "</body></html>";

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  char* base = g_build_filename(g_get_user_data_dir(), "mokrel-floor", "webview", NULL);
  char* cache = g_build_filename(g_get_user_cache_dir(), "mokrel-floor", NULL);
  WebKitWebsiteDataManager* dm = webkit_website_data_manager_new(
      "base-data-directory", base, "base-cache-directory", cache, NULL);
  WebKitWebContext* ctx = webkit_web_context_new_with_website_data_manager(dm);
  g_object_unref(dm);
  g_free(base);
  g_free(cache);

  GtkWidget* view = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, NULL));
  webkit_settings_set_hardware_acceleration_policy(
      webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
      WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), "mokrel floor");
  gtk_window_set_default_size(GTK_WINDOW(win), 1400, 880);
  gtk_window_set_decorated(GTK_WINDOW(win), FALSE);
  gtk_container_add(GTK_CONTAINER(win), view);
  g_signal_connect(win, "destroy", G_CALLBACK(gtk_main_quit), NULL);
  webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), kPage, "about:blank");
  gtk_widget_show_all(win);
  gtk_main();
  return 0;
}

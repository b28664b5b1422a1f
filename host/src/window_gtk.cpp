// Windows: each holds one web view (webview_gtk.cpp makes it); created, closed and sized on the
// main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app_gtk.hpp"
#include "host/start_trace.hpp"

namespace host {

namespace {

// A top-level window for `o` holding `view`, not shown yet. A size in physical pixels is
// divided by the monitor's scale.
GtkWidget* make_toplevel(App& app, const WindowOptions& o, WebKitWebView* view) {
  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(win), o.title.c_str());
  int width = o.size.width, height = o.size.height;
  if (o.size_is_physical) {
    double scale = gtk_widget_get_scale_factor(win);
    if (auto m = app.primary_monitor()) scale = m->scale;
    width = static_cast<int>(width / scale);
    height = static_cast<int>(height / scale);
  }
  gtk_window_set_default_size(GTK_WINDOW(win), width, height);
  if (!o.resizable) {
    gtk_widget_set_size_request(win, width, height);
    gtk_window_set_resizable(GTK_WINDOW(win), FALSE);
  }
  if (o.min_size) {
    GdkGeometry g{};
    g.min_width = o.min_size->width;
    g.min_height = o.min_size->height;
    gtk_window_set_geometry_hints(GTK_WINDOW(win), nullptr, &g, GDK_HINT_MIN_SIZE);
  }
  if (o.position) gtk_window_move(GTK_WINDOW(win), o.position->first, o.position->second);
  gtk_window_set_decorated(GTK_WINDOW(win), o.decorations);
  gtk_window_set_keep_above(GTK_WINDOW(win), o.always_on_top);
  gtk_window_set_accept_focus(GTK_WINDOW(win), o.focus_on_show);
  gtk_window_set_focus_on_map(GTK_WINDOW(win), o.focus_on_show);
  gtk_window_set_skip_taskbar_hint(GTK_WINDOW(win), !o.taskbar);
  if (o.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(win);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, visual);
    gtk_widget_set_app_paintable(win, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  }
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  if (!o.focus_on_show) gtk_widget_set_can_focus(GTK_WIDGET(view), FALSE);
  return win;
}

// The window's life: a destroyed window leaves the table (the last one ends the loop), a
// view that closes destroys its window, and a click-through window takes no input once mapped.
void watch_window(App::Impl& impl, const WindowOptions& o, GtkWidget* win, WebKitWebView* view) {
  g_object_set_data_full(G_OBJECT(win), "mokrel-label", g_strdup(o.label.c_str()), g_free);
  g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer d) {
                     auto* impl = static_cast<App::Impl*>(d);
                     const char* label = static_cast<const char*>(
                         g_object_get_data(G_OBJECT(widget), "mokrel-label"));
                     impl->windows.erase(label ? label : "");
                     impl->uploads.drop_window(label ? label : "");
                     impl->drops.drop_window(label ? label : "");
                     impl->page_gone(label ? label : "");
                     if (impl->windows.empty()) impl->request_exit(impl->exit_code);
                   }),
                   &impl);
  // A page that calls window.close(), or an automation session ending, closes the window.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer d) {
                     auto* impl = static_cast<App::Impl*>(d);
                     if (Window* w = impl->find_by_view(v)) gtk_widget_destroy(w->win);
                   }),
                   &impl);
  if (o.click_through) {
    g_signal_connect(win, "map-event", G_CALLBACK(+[](GtkWidget* widget, GdkEvent*, gpointer) {
                       cairo_region_t* empty = cairo_region_create();
                       gdk_window_input_shape_combine_region(gtk_widget_get_window(widget), empty,
                                                             0, 0);
                       cairo_region_destroy(empty);
                       return FALSE;
                     }),
                     nullptr);
  }
}

}  // namespace

std::optional<MonitorInfo> App::primary_monitor() {
  GdkDisplay* d = gdk_display_get_default();
  if (d == nullptr) return std::nullopt;
  GdkMonitor* m = gdk_display_get_monitor_at_point(d, 0, 0);
  if (m == nullptr) m = gdk_display_get_primary_monitor(d);
  if (m == nullptr) return std::nullopt;
  GdkRectangle g;
  gdk_monitor_get_geometry(m, &g);
  int scale = gdk_monitor_get_scale_factor(m);
  return MonitorInfo{{g.width * scale, g.height * scale}, static_cast<double>(scale)};
}

Status App::create_window(const WindowOptions& o) {
  Impl& I = *impl_;
  if (!I.display_ok) return mokrel::err("cannot open display");
  if (I.windows.count(o.label)) return mokrel::err("a window labelled " + o.label + " exists");
  if (I.ctx == nullptr) {
    I.setup_context();
    start_step("web context");
  }

  Window w;
  w.label = o.label;
  w.start_url = o.url;
  w.app_page = is_app_origin(o.url);
  w.click_through = o.click_through;
  w.view = I.make_view(o, w.app_page);
  w.win = make_toplevel(*this, o, w.view);
  watch_window(I, o, w.win, w.view);
  if (I.main_label.empty() && w.app_page) I.main_label = o.label;
  I.windows[o.label] = w;
  webkit_web_view_load_uri(w.view, o.url.c_str());
  gtk_widget_show_all(w.win);
  start_step("window shown");
  return {};
}

void App::present_window(const std::string& label) {
  auto it = impl_->windows.find(label);
  if (it == impl_->windows.end()) return;
  GtkWindow* w = GTK_WINDOW(it->second.win);
  gtk_window_deiconify(w);
  gtk_window_present_with_time(w, GDK_CURRENT_TIME);
}

void App::close_window(const std::string& label) {
  auto it = impl_->windows.find(label);
  if (it != impl_->windows.end()) gtk_widget_destroy(it->second.win);
}

}  // namespace host

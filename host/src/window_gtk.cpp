// Windows: each holds one web view; created, closed and sized on the main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "app_gtk.hpp"
#include "host/start_trace.hpp"
#include "plugins/opener/url_open.hpp"

namespace host {

namespace {

std::string origin_of(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  auto slash = url.find('/', scheme + 3);
  return url.substr(0, slash);
}

bool same_origin(const std::string& a, const std::string& b) {
  return origin_of(a) == origin_of(b);
}

struct ViewRef {
  App::Impl* impl;
  WebKitWebView* view;
};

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

  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  if (w.app_page) {
    const char* allow[] = {"app://localhost/*", nullptr};
    std::string script = bridge_script(I.key);
    WebKitUserScript* us =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(ucm, us);
    webkit_user_script_unref(us);
    webkit_user_content_manager_register_script_message_handler(ucm, "mokrel");
  }
  bool automated = I.cfg.automation && o.label == "main";
  GtkWidget* vieww =
      GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", I.ctx, "user-content-manager",
                              ucm, "is-controlled-by-automation", automated, nullptr));
  g_object_unref(ucm);
  WebKitWebView* view = WEBKIT_WEB_VIEW(vieww);
  w.view = view;
  if (!o.gpu_compositing)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (w.app_page) {
    g_signal_connect(
        ucm, "script-message-received::mokrel",
        G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer d) {
          auto* pair = static_cast<ViewRef*>(d);
          JSCValue* v = webkit_javascript_result_get_js_value(r);
          if (!jsc_value_is_string(v)) return;
          char* s = jsc_value_to_string(v);
          pair->impl->on_message(pair->view, s);
          g_free(s);
        }),
        (new ViewRef{&I, view}));
    // A page that loads anew will never send the calls its uploads were waiting for.
    g_signal_connect(view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* v, WebKitLoadEvent event, gpointer d) {
                       auto* impl = static_cast<Impl*>(d);
                       if (event == WEBKIT_LOAD_COMMITTED) start_step("page committed");
                       if (event == WEBKIT_LOAD_FINISHED) start_step("page loaded");
                       if (event != WEBKIT_LOAD_STARTED) return;
                       if (Window* w = impl->find_by_view(v)) {
                         impl->uploads.drop_window(w->label);
                         impl->drops.drop_window(w->label);
                       }
                     }),
                     &I);
    // Connected before the view's own handlers, which take the drop for the page.
    g_signal_connect(view, "drag-data-received",
                     G_CALLBACK(+[](GtkWidget* v, GdkDragContext* ctx, gint, gint,
                                    GtkSelectionData* sel, guint, guint, gpointer d) {
                       static_cast<Impl*>(d)->drag_data(WEBKIT_WEB_VIEW(v), ctx, sel);
                     }),
                     &I);
    g_signal_connect(view, "drag-drop",
                     G_CALLBACK(+[](GtkWidget* v, GdkDragContext* ctx, gint, gint, guint,
                                    gpointer d) -> gboolean {
                       static_cast<Impl*>(d)->drag_dropped(WEBKIT_WEB_VIEW(v), ctx);
                       return FALSE;
                     }),
                     &I);
  }

  // Navigation lock: the main frame stays on the origin it started on; an http(s) link the
  // user followed in one of the program's own pages opens in the default browser instead.
  // What a script starts by itself opens nothing, nor does anything in an overlay or the
  // toolkit, whose pages are HUDs' and not ours.
  g_signal_connect(view, "decide-policy",
                   G_CALLBACK(+[](WebKitWebView* v, WebKitPolicyDecision* dec,
                                  WebKitPolicyDecisionType type, gpointer d) -> gboolean {
                     auto* impl = static_cast<Impl*>(d);
                     if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
                     auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(dec);
                     WebKitNavigationAction* act =
                         webkit_navigation_policy_decision_get_navigation_action(nav);
                     WebKitURIRequest* req = webkit_navigation_action_get_request(act);
                     std::string target = webkit_uri_request_get_uri(req);
                     Window* w = impl->find_by_view(v);
                     bool new_window = type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION;
                     if (!new_window && w && same_origin(target, w->start_url)) return FALSE;
                     bool web = target.rfind("http://", 0) == 0 || target.rfind("https://", 0) == 0;
                     if (web && w && w->app_page && webkit_navigation_action_is_user_gesture(act))
                       (void)plugins::open_url(target);
                     webkit_policy_decision_ignore(dec);
                     return TRUE;
                   }),
                   &I);

  GtkWidget* win = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  w.win = win;
  gtk_window_set_title(GTK_WINDOW(win), o.title.c_str());
  int width = o.size.width, height = o.size.height;
  if (o.size_is_physical) {
    double scale = gtk_widget_get_scale_factor(win);
    if (auto m = primary_monitor()) scale = m->scale;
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
  gtk_container_add(GTK_CONTAINER(win), vieww);
  if (!o.focus_on_show) gtk_widget_set_can_focus(vieww, FALSE);

  g_object_set_data_full(G_OBJECT(win), "mokrel-label", g_strdup(o.label.c_str()), g_free);
  g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer d) {
                     auto* impl = static_cast<Impl*>(d);
                     const char* label = static_cast<const char*>(
                         g_object_get_data(G_OBJECT(widget), "mokrel-label"));
                     impl->windows.erase(label ? label : "");
                     impl->uploads.drop_window(label ? label : "");
                     impl->drops.drop_window(label ? label : "");
                     if (impl->windows.empty()) impl->request_exit(impl->exit_code);
                   }),
                   &I);
  // A page that calls window.close(), or an automation session ending, closes the window.
  g_signal_connect(view, "close", G_CALLBACK(+[](WebKitWebView* v, gpointer d) {
                     auto* impl = static_cast<Impl*>(d);
                     if (Window* w = impl->find_by_view(v)) gtk_widget_destroy(w->win);
                   }),
                   &I);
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
  if (I.main_label.empty() && w.app_page) I.main_label = o.label;
  I.windows[o.label] = w;
  webkit_web_view_load_uri(view, o.url.c_str());
  gtk_widget_show_all(win);
  start_step("window shown");
  return {};
}

void App::close_window(const std::string& label) {
  auto it = impl_->windows.find(label);
  if (it != impl_->windows.end()) gtk_widget_destroy(it->second.win);
}

}  // namespace host

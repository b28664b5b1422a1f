// Windows: each holds one web view (webview_gtk.cpp makes it); created, closed and sized on the
// main thread.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>
#include <vector>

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
  // The monitor's scale, when there is one, replaces the widget's own. At scale 2 a physical 1920
  // by 1080 becomes 960 by 540; fractions are cut off, so 1001 becomes 500.
  if (o.size_is_physical) {
    double scale = gtk_widget_get_scale_factor(win);
    if (auto m = app.primary_monitor()) scale = m->scale;
    width = static_cast<int>(width / scale);
    height = static_cast<int>(height / scale);
  }
  gtk_window_set_default_size(GTK_WINDOW(win), width, height);
  if (!o.resizable) {
    // GTK sizes a window that is not resizable by what its content requests and not by the default
    // size, so the size has to be requested as well.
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
  // Both layers must be clear: the window needs a visual with alpha and no theme background, and
  // the web view paints a ground of its own. The visual has to be set before the window is
  // realized. Without an alpha visual the window keeps its default one.
  if (o.transparent) {
    GdkScreen* screen = gtk_widget_get_screen(win);
    if (GdkVisual* visual = gdk_screen_get_rgba_visual(screen)) gtk_widget_set_visual(win, visual);
    gtk_widget_set_app_paintable(win, TRUE);
    GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(view, &clear);
  } else if (GdkRGBA ground;
             !o.background.empty() && gdk_rgba_parse(&ground, o.background.c_str())) {
    // The view and the window get the same colour, so no other ground shows before the page
    // paints. A colour that does not parse skips this whole branch.
    webkit_web_view_set_background_color(view, &ground);
    GtkCssProvider* css = gtk_css_provider_new();
    std::string rule = "window { background-color: " + o.background + "; }";
    gtk_css_provider_load_from_data(css, rule.c_str(), -1, nullptr);
    gtk_style_context_add_provider(gtk_widget_get_style_context(win), GTK_STYLE_PROVIDER(css),
                                   GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    // The style context keeps its own reference to the provider.
    g_object_unref(css);
  }
  gtk_container_add(GTK_CONTAINER(win), GTK_WIDGET(view));
  if (!o.focus_on_show) gtk_widget_set_can_focus(GTK_WIDGET(view), FALSE);
  return win;
}

// The window's life: a destroyed window leaves the table (the last one ends the loop), a
// view that closes destroys its window, and a click-through window takes no input once mapped.
void watch_window(App::Impl& impl, const WindowOptions& o, GtkWidget* win, WebKitWebView* view) {
  // The window owns this copy of its label, so the destroy handler can still use it after the
  // table entry, with the label in it, is erased.
  g_object_set_data_full(G_OBJECT(win), "mokrel-label", g_strdup(o.label.c_str()), g_free);
  g_signal_connect(win, "destroy", G_CALLBACK(+[](GtkWidget* widget, gpointer d) {
                     auto* impl = static_cast<App::Impl*>(d);
                     const char* label = static_cast<const char*>(
                         g_object_get_data(G_OBJECT(widget), "mokrel-label"));
                     // The entry goes first, so the empty check below counts only the windows that
                     // remain.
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
                     // Destroying the window runs the handler above, which erases the entry `w`
                     // points to; `w` is not to be used afterwards.
                     if (Window* w = impl->find_by_view(v)) gtk_widget_destroy(w->win);
                   }),
                   &impl);
  if (o.click_through) {
    // The input shape belongs to the GDK window, which exists by the time the widget is mapped. An
    // empty region lets pointer input fall through to what lies beneath, and returning FALSE lets
    // other handlers see the event.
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

// The given-up window's look: the page's dark ground, its text colours and its accent button.
constexpr const char* kGivenUpCss = R"(
.mokrel-given-up { background-color: #0b0a0e; }
.mokrel-given-up label { color: #b9b3c4; font-size: 14px; }
.mokrel-given-up .title { color: #f3f1f7; font-size: 20px; font-weight: 600; }
.mokrel-given-up button {
  background-image: none; background-color: #b462ee; color: #0b0a0e; border: none;
  border-radius: 8px; padding: 8px 18px; font-weight: 600; box-shadow: none; text-shadow: none;
}
.mokrel-given-up button label { color: #0b0a0e; }
.mokrel-given-up button:hover { background-color: #cb88ff; }
.mokrel-given-up button:active { background-color: #9e4bdb; }
)";

// A provider added to a style context applies to that widget alone and not to its children, hence
// the walk down the tree. Widgets added after the call stay unstyled.
void style_given_up(GtkWidget* widget, GtkCssProvider* css) {
  gtk_style_context_add_provider(gtk_widget_get_style_context(widget), GTK_STYLE_PROVIDER(css),
                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
  if (GTK_IS_CONTAINER(widget))
    gtk_container_foreach(
        GTK_CONTAINER(widget),
        [](GtkWidget* child, gpointer d) {
          style_given_up(child, static_cast<GtkCssProvider*>(d));
        },
        css);
}

GtkWidget* given_up_label(const std::string& text, const char* style_class) {
  GtkWidget* label = gtk_label_new(text.c_str());
  gtk_label_set_line_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_max_width_chars(GTK_LABEL(label), 64);
  gtk_label_set_justify(GTK_LABEL(label), GTK_JUSTIFY_CENTER);
  if (style_class) gtk_style_context_add_class(gtk_widget_get_style_context(label), style_class);
  return label;
}

}  // namespace

// Replaces the page of a window whose web process ended too often with a message and a quit
// button. It runs once per window: the flag turns a second call away, and it also stops replies
// and events from being sent to the dead view.
void App::Impl::show_given_up(Window& w) {
  if (w.given_up) return;
  w.given_up = true;
  // What the page held goes with it.
  uploads.drop_window(w.label);
  drops.drop_window(w.label);
  page_gone(w.label);

  // The operator's own language comes first, then the system's names in their order of preference.
  std::vector<std::string> candidates;
  if (cfg.operator_language) candidates.push_back(cfg.operator_language());
  for (const char* const* name = g_get_language_names(); *name; ++name) candidates.push_back(*name);
  std::string language = message_language(candidates);
  GivenUpText text = given_up_text(language, PageEnds::kLimit, cfg.product_name);

  // The dead view leaves the window but lives as long as it, so the table's pointer and the
  // view's handlers stay good until the window goes.
  GtkWidget* view = GTK_WIDGET(w.view);
  // The reference is taken before the removal below, which drops the container's own and could
  // otherwise finalise the view.
  g_object_set_data_full(G_OBJECT(w.win), "mokrel-given-up-view", g_object_ref(view),
                         g_object_unref);
  gtk_container_remove(GTK_CONTAINER(w.win), view);

  GtkWidget* ground = gtk_event_box_new();
  gtk_style_context_add_class(gtk_widget_get_style_context(ground), "mokrel-given-up");
  GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
  gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_start(box, 32);
  gtk_widget_set_margin_end(box, 32);
  gtk_box_pack_start(GTK_BOX(box), given_up_label(text.title, "title"), FALSE, FALSE, 0);
  gtk_box_pack_start(GTK_BOX(box), given_up_label(text.body, nullptr), FALSE, FALSE, 0);
  GtkWidget* quit = gtk_button_new_with_label(text.quit.c_str());
  gtk_widget_set_halign(quit, GTK_ALIGN_CENTER);
  gtk_widget_set_margin_top(quit, 8);
  g_signal_connect(quit, "clicked", G_CALLBACK(+[](GtkButton*, gpointer d) {
                     std::fprintf(stderr,
                                  "[window] quit from the window whose page was given up\n");
                     // Quitting here exits with 0, whereas the closing of the last window passes
                     // on the stored exit code.
                     static_cast<App::Impl*>(d)->request_exit(0);
                   }),
                   this);
  gtk_box_pack_start(GTK_BOX(box), quit, FALSE, FALSE, 0);
  gtk_container_add(GTK_CONTAINER(ground), box);

  // A top-level window holds a single child, so this works only once the view has been removed.
  gtk_container_add(GTK_CONTAINER(w.win), ground);
  gtk_style_context_add_class(gtk_widget_get_style_context(w.win), "mokrel-given-up");
  GtkCssProvider* css = gtk_css_provider_new();
  gtk_css_provider_load_from_data(css, kGivenUpCss, -1, nullptr);
  // Styled only now, when the labels and the button are in place, so that the walk reaches them
  // all.
  style_given_up(w.win, css);
  g_object_unref(css);
  gtk_widget_show_all(ground);
  // With the focus on the button, the keyboard alone is enough to quit.
  gtk_widget_grab_focus(quit);
  std::fprintf(stderr, "[window] %s: its page was given up; the window says so (%s)\n",
               w.label.c_str(), language.c_str());
}

// Prefers the monitor at the origin and falls back on the one the display calls primary; without a
// display or either monitor the result is empty. GDK gives the geometry in scaled units, so it is
// multiplied back to physical pixels: 1280 by 720 at scale 2 is reported as 2560 by 1440.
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

// Builds the view first, then the window around it, then the table entry, and only then loads the
// page. A missing display or a label already in use is refused before anything is made.
Status App::create_window(const WindowOptions& o) {
  Impl& I = *impl_;
  if (!I.display_ok) return mokrel::err("cannot open display");
  if (I.windows.count(o.label)) return mokrel::err("a window labelled " + o.label + " exists");
  // The context is set up with the first window, and later windows share it.
  if (I.ctx == nullptr) {
    I.setup_context();
    start_step("web context");
  }

  Window w;
  w.label = o.label;
  w.start_url = o.url;
  // The start address alone decides whether the view gets the bridge, the message handler and the
  // drop handling.
  w.app_page = is_app_origin(o.url);
  w.click_through = o.click_through;
  w.view = I.make_view(o, w.app_page);
  w.win = make_toplevel(*this, o, w.view);
  watch_window(I, o, w.win, w.view);
  // The first app page to open becomes the main window, whose view an automation session is given.
  if (I.main_label.empty() && w.app_page) I.main_label = o.label;
  // Must come before the load: the view's handlers look the window up by its view, and the
  // navigation lock refuses a page whose window it does not find.
  I.windows[o.label] = w;
  webkit_web_view_load_uri(w.view, o.url.c_str());
  gtk_widget_show_all(w.win);
  start_step("window shown");
  return {};
}

// An unknown label is ignored. A minimised window is restored before it is raised.
void App::present_window(const std::string& label) {
  auto it = impl_->windows.find(label);
  if (it == impl_->windows.end()) return;
  GtkWindow* w = GTK_WINDOW(it->second.win);
  gtk_window_deiconify(w);
  gtk_window_present_with_time(w, GDK_CURRENT_TIME);
}

// The destroy handler erases the entry during this call, so `it` is invalid afterwards. Closing
// the last window also asks the program to exit.
void App::close_window(const std::string& label) {
  auto it = impl_->windows.find(label);
  if (it != impl_->windows.end()) gtk_widget_destroy(it->second.win);
}

}  // namespace host

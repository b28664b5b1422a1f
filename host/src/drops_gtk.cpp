// Files dropped on a web view: taken from the drag's data as GTK gives it, kept per window
// for the page to take once (DroppedPaths).
#include <utility>

#include "app_gtk.hpp"

namespace host {

void App::Impl::watch_drops(WebKitWebView* view) {
  // Connected before the view's own handlers, which take the drop for the page.
  g_signal_connect(view, "drag-data-received",
                   G_CALLBACK(+[](GtkWidget* v, GdkDragContext* ctx, gint, gint,
                                  GtkSelectionData* sel, guint, guint, gpointer d) {
                     static_cast<Impl*>(d)->drag_data(WEBKIT_WEB_VIEW(v), ctx, sel);
                   }),
                   this);
  g_signal_connect(
      view, "drag-drop",
      G_CALLBACK(+[](GtkWidget* v, GdkDragContext* ctx, gint, gint, guint, gpointer d) -> gboolean {
        static_cast<Impl*>(d)->drag_dropped(WEBKIT_WEB_VIEW(v), ctx);
        return FALSE;
      }),
      this);
}

void App::Impl::arm_drop_expiry() {
  if (drop_expiry != 0) g_source_remove(std::exchange(drop_expiry, 0));
  arm_expiry(drop_expiry, drops.expire(DroppedPaths::Clock::now()),
             [this] { return drops.expire(DroppedPaths::Clock::now()); });
}

void App::Impl::drag_data(WebKitWebView* view, GdkDragContext* ctx, GtkSelectionData* sel) {
  Window* w = find_by_view(view);
  if (w == nullptr) return;
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(sel)) {
    for (gchar** u = list; *u != nullptr; ++u) uris.emplace_back(*u);
    g_strfreev(list);
  }
  w->offered = ctx;
  w->offered_files = local_drop(uris);
  if (w->dropped == ctx) hand_over(*w);
}

void App::Impl::drag_dropped(WebKitWebView* view, GdkDragContext* ctx) {
  Window* w = find_by_view(view);
  if (w == nullptr) return;
  w->dropped = ctx;
  if (w->offered == ctx) hand_over(*w);
}

void App::Impl::hand_over(Window& w) {
  w.dropped = w.offered = nullptr;
  drops.put(w.label, std::exchange(w.offered_files, {}), DroppedPaths::Clock::now());
  arm_drop_expiry();
}

}  // namespace host

// The operations every app page has: facts about the application and its own window.
#include "app_gtk.hpp"

namespace host {

// The window operations keep a reference to impl, so it must outlive them.
void add_core_ops(App& app, App::Impl& impl) {
  const AppConfig& c = impl.cfg;
  // Each operation holds its own copy of the value and goes on answering what the configuration
  // said at registration.
  for (const auto& fact : {std::pair{"version", c.version}, std::pair{"name", c.product_name},
                           std::pair{"identifier", c.identifier}})
    app.add_plugin_op("app", fact.first,
                      [value = fact.second](const Invocation&, Reply r) { r.resolve(value); });

  // Wraps a plain function as an operation on the calling window. The window is looked up at each
  // call, so one no longer in the map gives a rejection. Only lambdas without captures convert to
  // the function pointer.
  auto on_window = [&impl](void (*fn)(GtkWindow*)) {
    return [&impl, fn](const Invocation& inv, Reply r) {
      auto it = impl.windows.find(inv.window);
      if (it == impl.windows.end()) return r.reject("window not found");
      fn(GTK_WINDOW(it->second.win));
      r.resolve(nullptr);
    };
  };
  app.add_plugin_op("window", "minimize", on_window([](GtkWindow* w) { gtk_window_iconify(w); }));
  app.add_plugin_op("window", "toggle_maximize", on_window([](GtkWindow* w) {
                      if (gtk_window_is_maximized(w))
                        gtk_window_unmaximize(w);
                      else
                        gtk_window_maximize(w);
                    }));
  app.add_plugin_op("window", "close", on_window([](GtkWindow* w) { gtk_window_close(w); }));
  app.add_plugin_op("window", "start_dragging", on_window([](GtkWindow* w) {
                      GdkSeat* seat = gdk_display_get_default_seat(gdk_display_get_default());
                      gint x = 0, y = 0;
                      // The page's request brings no GTK button event, so the pointer's present
                      // position on the root window is read from the seat; button 1 is named as
                      // the one held.
                      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
                      gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
                    }));
  // The files of the last drop on the calling window's own view, once (see DroppedPaths).
  app.add_plugin_op("window", "take_dropped_paths", [&impl](const Invocation& inv, Reply r) {
    impl.drops.take(inv.window, std::move(r), DroppedPaths::Clock::now());
    // A request left waiting has its own deadline, so the timer is set again; otherwise nothing
    // might answer it when no drop comes.
    impl.arm_drop_expiry();
  });
  app.add_plugin_op("window", "is_maximized", [&impl](const Invocation& inv, Reply r) {
    auto it = impl.windows.find(inv.window);
    if (it == impl.windows.end()) return r.reject("window not found");
    r.resolve(static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(it->second.win))));
  });
}

}  // namespace host

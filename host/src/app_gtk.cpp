// App on GTK: start, the main loop, exit, work posted to the main thread, events to pages and
// the timers behind uploads and drops. The other parts are in the files app_gtk.hpp names.
#include "app_gtk.hpp"

#include <glib-unix.h>

#include <cstdio>
#include <fstream>
#include <utility>

#include "host/start_trace.hpp"
#include "platform/folders.hpp"

namespace host {

namespace {

// Each byte becomes two lowercase hex digits, high half first, so 24 bytes give 48 characters; the
// byte 0xA7 becomes "a7".
std::string random_key() {
  unsigned char b[24];
  std::ifstream in("/dev/urandom", std::ios::binary);
  in.read(reinterpret_cast<char*>(b), sizeof b);
  static const char* hex = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s.push_back(hex[c >> 4]);
    s.push_back(hex[c & 15]);
  }
  return s;
}

}  // namespace

IpcPolicy App::Impl::policy() const {
  IpcPolicy p;
  p.key = key;
  p.command_windows = cfg.command_windows;
  p.plugin_ops = cfg.allowed_plugin_ops;
  return p;
}

// Listeners run in the order they were added. One must not add another from inside its call, as
// growing the vector would invalidate this loop.
void App::Impl::fire(RunEvent e) {
  for (auto& fn : run_listeners) fn(e);
}

void App::Impl::page_gone(const std::string& window) {
  for (auto& fn : page_gone_listeners) fn(window);
}

// The first request wins: a later code is ignored, and a listener that asks for exit again returns
// at once because the flag is set before the event fires.
void App::Impl::request_exit(int code) {
  if (quitting) return;
  quitting = true;
  exit_code = code;
  fire(RunEvent::ExitRequested);
  // With no loop running there is nothing to quit; run() then sees the flag and skips the loop.
  if (loop_running) gtk_main_quit();
}

// The pointer leads into the map, so it holds until that window is erased; null when no window has
// this view.
Window* App::Impl::find_by_view(WebKitWebView* v) {
  for (auto& [l, w] : windows)
    if (w.view == v) return &w;
  return nullptr;
}

void App::Impl::arm_expiry(
    guint& source, std::optional<std::chrono::steady_clock::time_point> due,
    std::function<std::optional<std::chrono::steady_clock::time_point>()> expire) {
  if (source != 0 || !due) return;
  // Rounded up, with 1 ms added below, so the timer does not fire before the deadline: 2.3 ms left
  // gives 4, and a deadline already past gives 1.
  auto wait = std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
  struct Timer {
    Impl* impl;
    guint* source;
    std::function<std::optional<std::chrono::steady_clock::time_point>()> expire;
  };
  source = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(std::max<int64_t>(wait.count(), 0)) + 1,
      [](gpointer d) -> gboolean {
        // The id is cleared before arming again, or the nested call would take this timer for one
        // still armed and return.
        auto* t = static_cast<Timer*>(d);
        *t->source = 0;
        t->impl->arm_expiry(*t->source, t->expire(), t->expire);
        return G_SOURCE_REMOVE;
      },
      new Timer{this, &source, std::move(expire)},
      [](gpointer d) { delete static_cast<Timer*>(d); });
}

void App::Impl::arm_upload_expiry(std::optional<PendingUploads::Clock::time_point> due) {
  // An empty result from the store leaves the timer off until the next call here.
  arm_expiry(upload_expiry, due, [this] { return uploads.expire(PendingUploads::Clock::now()); });
}

App::App(AppConfig config) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->key = random_key();
  impl_->cfg = std::move(config);
  // Failure is only noted here; run() reports it and returns 1.
  impl_->display_ok = gtk_init_check(nullptr, nullptr);
  start_step("gtk");
  add_core_ops(*this, *impl_);
}

App::~App() {
  impl_->commands.stop();
  g_cancellable_cancel(impl_->reads_cancel);
  g_object_unref(impl_->reads_cancel);
}

const AppConfig& App::config() const { return impl_->cfg; }

// The closure lives on the heap until GLib's destroy callback frees it after its one run. GLib
// lets other threads add sources, so this is the way onto the main thread.
void App::post(std::function<void()> fn) {
  auto* heap = new std::function<void()>(std::move(fn));
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer d) -> gboolean {
        (*static_cast<std::function<void()>*>(d))();
        return G_SOURCE_REMOVE;
      },
      heap, [](gpointer d) { delete static_cast<std::function<void()>*>(d); });
}

void App::emit(const std::string& event, const Json& payload) {
  // Serialised before posting, so the caller's payload need not outlive the call. Bytes that are
  // not UTF-8 are replaced, where the default would throw.
  std::string text = payload.dump(-1, ' ', false, Json::error_handler_t::replace);
  post([this, event, text] {
    // The windows are walked only inside the posted work, as the map belongs to the main thread.
    for (auto& [label, w] : impl_->windows)
      if (w.app_page && w.view)
        impl_->call(w.view, "window.__mokrel&&window.__mokrel._emit(event,JSON.parse(payload))",
                    Impl::arguments(
                        {{"event", Impl::text_value(event)}, {"payload", Impl::text_value(text)}}));
  });
}

std::optional<std::filesystem::path> App::app_data_dir() const {
  auto roaming = mokrel::platform::roaming_app_data();
  if (!roaming) return std::nullopt;
  return *roaming / impl_->cfg.identifier;
}

void App::set_command_handler(CommandHandler handler) {
  impl_->commands.set_handler(std::move(handler));
}

void App::add_plugin_op(const std::string& plugin, const std::string& op, PluginOp fn) {
  // Plugin "a" with operation "b" is stored as "plugin:a|b"; adding the same pair again replaces
  // the handler.
  impl_->plugin_ops["plugin:" + plugin + "|" + op] = std::move(fn);
}

void App::on_run_event(std::function<void(RunEvent)> fn) {
  impl_->run_listeners.push_back(std::move(fn));
}

void App::add_app_path(const std::string& prefix, PathHandler handler) {
  impl_->app_paths.emplace_back(prefix, std::move(handler));
}

void App::on_page_gone(std::function<void(const std::string& window)> fn) {
  impl_->page_gone_listeners.push_back(std::move(fn));
}

int App::run() {
  Impl& I = *impl_;
  if (!I.display_ok) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
  // GLib runs these callbacks from the main loop, not in signal context, so listeners may do
  // ordinary work.
  for (int sig : {SIGTERM, SIGINT, SIGHUP})
    g_unix_signal_add(
        sig,
        [](gpointer d) -> gboolean {
          static_cast<Impl*>(d)->request_exit(0);
          return G_SOURCE_REMOVE;
        },
        &I);
  if (!I.quitting) {
    I.loop_running = true;
    start_step("main loop");
    gtk_main();
    I.loop_running = false;
  }
  // Fired also when the loop was skipped, but not when the display could not be opened.
  I.fire(RunEvent::Exit);
  return I.exit_code;
}

void App::exit(int code) {
  post([this, code] { impl_->request_exit(code); });
}

}  // namespace host

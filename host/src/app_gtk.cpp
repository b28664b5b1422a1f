// The GTK/WebKit side of the host: main loop, windows and web views, the app:// and
// asset:// schemes, the bridge's message handler, events and the command thread.
#include <glib-unix.h>
#include <sys/stat.h>
#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <utility>

#include "asset_scope.hpp"
#include "csp.hpp"
#include "dropped_paths.hpp"
#include "embedded_assets.hpp"
#include "host/app.hpp"
#include "host/command_thread.hpp"
#include "host/start_trace.hpp"
#include "ipc.hpp"
#include "pending_uploads.hpp"
#include "stream_read.hpp"
#include "platform/folders.hpp"
#include "plugins/opener/url_open.hpp"

namespace host {

namespace {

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

std::string origin_of(const std::string& url) {
  auto scheme = url.find("://");
  if (scheme == std::string::npos) return url;
  auto slash = url.find('/', scheme + 3);
  return url.substr(0, slash);
}

bool same_origin(const std::string& a, const std::string& b) {
  return origin_of(a) == origin_of(b);
}

}  // namespace

struct Window {
  std::string label;
  std::string start_url;
  GtkWidget* win = nullptr;
  WebKitWebView* view = nullptr;
  bool app_page = false;
  bool click_through = false;
  // The drag whose drop the web view took, and the files the last drag's data named; a
  // drag's data may come before its drop (while it hovers) or after it.
  GdkDragContext* dropped = nullptr;
  GdkDragContext* offered = nullptr;
  LocalDrop offered_files;
};

struct ViewRef {
  App::Impl* impl;
  WebKitWebView* view;
};

struct App::Impl {
  // Messages at least this long go through the byte-array extractor first.
  static constexpr size_t kLargeMessage = 64 * 1024;
  // Calls from pages named in the start trace; later ones are not the start's.
  static constexpr int kTracedCalls = 40;
  int traced_calls = 0;
  App* self = nullptr;
  AppConfig cfg;
  bool display_ok = false;
  std::string key = random_key();
  WebKitWebContext* ctx = nullptr;
  std::map<std::string, Window> windows;
  std::string main_label;
  std::map<std::string, PluginOp> plugin_ops;
  std::vector<std::function<void(RunEvent)>> run_listeners;
  PendingUploads uploads;
  guint upload_expiry = 0;  // timer source dropping unclaimed uploads
  DroppedPaths drops;
  guint drop_expiry = 0;  // timer source dropping untaken drops and answering waits
  GCancellable* reads_cancel = g_cancellable_new();  // upload bodies being read
  int exit_code = 0;
  bool quitting = false;
  bool loop_running = false;

  CommandThread commands;

  IpcPolicy policy() const {
    IpcPolicy p;
    p.key = key;
    p.command_windows = cfg.command_windows;
    p.plugin_ops = cfg.allowed_plugin_ops;
    return p;
  }

  void fire(RunEvent e) {
    for (auto& fn : run_listeners) fn(e);
  }

  void request_exit(int code) {
    if (quitting) return;
    quitting = true;
    exit_code = code;
    fire(RunEvent::ExitRequested);
    if (loop_running) gtk_main_quit();
  }

  Window* find_by_view(WebKitWebView* v) {
    for (auto& [l, w] : windows)
      if (w.view == v) return &w;
    return nullptr;
  }

  void eval(WebKitWebView* view, const std::string& js) {
    webkit_web_view_evaluate_javascript(view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                        nullptr);
  }

  void send_reply(const std::string& label, double id, bool ok, const std::string& json) {
    auto it = windows.find(label);
    if (it == windows.end() || it->second.view == nullptr) return;
    std::ostringstream js;
    js.precision(17);
    // A string literal handed to JSON.parse is far cheaper for the page than evaluating a
    // large object literal.
    js << "window.__mokrel&&window.__mokrel._reply(" << id << "," << (ok ? "true" : "false")
       << ",JSON.parse(" << Json(json).dump(-1, ' ', false, Json::error_handler_t::replace) << "))";
    eval(it->second.view, js.str());
  }

  Reply make_reply(const std::string& label, double id) {
    return Reply([this, label, id](bool ok, std::string json) {
      self->post(
          [this, label, id, ok, json = std::move(json)] { send_reply(label, id, ok, json); });
    });
  }

  void on_message(WebKitWebView* view, std::string text) {
    Window* w = find_by_view(view);
    if (w == nullptr) return;
    const char* uri = webkit_web_view_get_uri(view);
    std::optional<std::vector<uint8_t>> array_bytes;
    if (cfg.extract_bytes && text.size() >= kLargeMessage) {
      if (auto ex = cfg.extract_bytes(text)) {
        text = std::move(ex->rest);
        array_bytes = std::move(ex->bytes);
      }
    }
    double id = -1;
    auto msg = check_message(text, uri ? uri : "", w->label, policy(), &id);
    if (!msg) {
      if (id >= 0) uploads.drop_call(w->label, id);
      if (id >= 0 && is_app_origin(uri ? uri : ""))
        send_reply(w->label, id, false, Json(msg.error()).dump());
      return;
    }
    // The page's first calls show what its start waits for.
    if (start_traced() && traced_calls < kTracedCalls) {
      ++traced_calls;
      start_step(("call " + msg->cmd).c_str());
    }
    Invocation inv;
    inv.window = w->label;
    inv.cmd = std::move(msg->cmd);
    inv.args = std::move(msg->args);
    inv.raw_payload = msg->raw_payload;
    // Byte arguments uploaded on the binary path are marked {"$blob": key}.
    inv.blobs = uploads.claim(w->label, id, inv.args);
    if (inv.args.is_object()) {
      if (array_bytes) inv.blobs["bytes"] = std::move(*array_bytes);
      for (auto& [k, v] : inv.blobs) inv.args.erase(k);
    }
    Reply reply = make_reply(w->label, id);
    if (inv.cmd.rfind("plugin:", 0) == 0) {
      auto op = plugin_ops.find(inv.cmd);
      if (op == plugin_ops.end()) {
        reply.reject("plugin " + inv.cmd.substr(7) + " not found");
        return;
      }
      op->second(inv, std::move(reply));
      return;
    }
    commands.push(std::move(inv), std::move(reply));
  }

  // Runs `expire` when `due` comes (and again for what it says is due next), on a timer held
  // in `source`; one already armed stays.
  void arm_expiry(guint& source, std::optional<std::chrono::steady_clock::time_point> due,
                  std::function<std::optional<std::chrono::steady_clock::time_point>()> expire) {
    if (source != 0 || !due) return;
    auto wait =
        std::chrono::ceil<std::chrono::milliseconds>(*due - std::chrono::steady_clock::now());
    struct Timer {
      Impl* impl;
      guint* source;
      std::function<std::optional<std::chrono::steady_clock::time_point>()> expire;
    };
    source = g_timeout_add_full(
        G_PRIORITY_DEFAULT, static_cast<guint>(std::max<int64_t>(wait.count(), 0)) + 1,
        [](gpointer d) -> gboolean {
          auto* t = static_cast<Timer*>(d);
          *t->source = 0;
          t->impl->arm_expiry(*t->source, t->expire(), t->expire);
          return G_SOURCE_REMOVE;
        },
        new Timer{this, &source, std::move(expire)},
        [](gpointer d) { delete static_cast<Timer*>(d); });
  }

  // Unclaimed uploads are dropped once their time is up, even when no further call comes.
  void arm_upload_expiry(std::optional<PendingUploads::Clock::time_point> due) {
    arm_expiry(upload_expiry, due, [this] { return uploads.expire(PendingUploads::Clock::now()); });
  }
  // A request's short wait may be due before what the timer was armed for: it is armed anew.
  void arm_drop_expiry() {
    if (drop_expiry != 0) g_source_remove(std::exchange(drop_expiry, 0));
    arm_expiry(drop_expiry, drops.expire(DroppedPaths::Clock::now()),
               [this] { return drops.expire(DroppedPaths::Clock::now()); });
  }

  // The data of a drag over the view, before the view's own handler sees it: a URI list's
  // local files are kept for the drag, and handed to the store once the drag has dropped.
  void drag_data(WebKitWebView* view, GdkDragContext* ctx, GtkSelectionData* sel) {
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

  void drag_dropped(WebKitWebView* view, GdkDragContext* ctx) {
    Window* w = find_by_view(view);
    if (w == nullptr) return;
    w->dropped = ctx;
    if (w->offered == ctx) hand_over(*w);
  }

  // Every drop replaces what an earlier one left, also a drop with no local file (a link):
  // a zone gets the files of its own drop, or none.
  void hand_over(Window& w) {
    w.dropped = w.offered = nullptr;
    drops.put(w.label, std::exchange(w.offered_files, {}), DroppedPaths::Clock::now());
    arm_drop_expiry();
  }

  static void respond(WebKitURISchemeRequest* req, int status, const std::string& mime,
                      std::string body,
                      const std::vector<std::pair<std::string, std::string>>& headers) {
    GBytes* bytes = g_bytes_new(body.data(), body.size());
    GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
    WebKitURISchemeResponse* resp = webkit_uri_scheme_response_new(stream, body.size());
    webkit_uri_scheme_response_set_status(resp, status, nullptr);
    webkit_uri_scheme_response_set_content_type(resp, mime.c_str());
    SoupMessageHeaders* h = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [k, v] : headers) soup_message_headers_append(h, k.c_str(), v.c_str());
    webkit_uri_scheme_response_set_http_headers(resp, h);  // takes ownership
    webkit_uri_scheme_request_finish_with_response(req, resp);
    g_object_unref(resp);
    g_object_unref(stream);
    g_bytes_unref(bytes);
  }

  // An upload's body is read while the main loop goes on; the POST is answered once the
  // bytes wait for their message (the bridge sends the message after every answer). A failed
  // read is answered 500, and the bridge then sends the bytes inside the message instead.
  void receive_upload(WebKitURISchemeRequest* req, const std::string& window,
                      const std::string& id_key) {
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
    auto place = PendingUploads::parse_place(
        h ? soup_message_headers_get_one(h, "X-Mokrel-Offset") : nullptr,
        h ? soup_message_headers_get_one(h, "X-Mokrel-Total") : nullptr);
    if (!place) {
      respond(req, 400, "text/plain", place.error(), {});
      return;
    }
    auto ticket = uploads.begin(window, id_key, *place);
    GInputStream* body = webkit_uri_scheme_request_get_http_body(req);
    if (body == nullptr) {
      finish_upload(req, ticket, std::vector<uint8_t>());
      return;
    }
    g_object_ref(req);
    read_stream_async(body, reads_cancel, declared_length(req),
                      [this, req, ticket, cancel = reads_cancel](auto bytes) {
                        // The host is going away: touch nothing of it.
                        if (!g_cancellable_is_cancelled(cancel)) {
                          if (bytes) {
                            finish_upload(req, ticket, std::move(*bytes));
                          } else {
                            uploads.abandon(ticket);
                            respond(req, 500, "text/plain", bytes.error(), {});
                          }
                        }
                        g_object_unref(req);
                      });
    g_object_unref(body);
  }

  void finish_upload(WebKitURISchemeRequest* req, PendingUploads::Ticket ticket,
                     std::vector<uint8_t> bytes) {
    auto now = PendingUploads::Clock::now();
    switch (uploads.finish(ticket, std::move(bytes), now)) {
      case PendingUploads::Landed::Stored:
        arm_upload_expiry(now + PendingUploads::kLifetime);
        respond(req, 200, "text/plain", "", {});
        return;
      case PendingUploads::Landed::Cancelled:
        // A reload, a closed window or a refused call meanwhile.
        respond(req, 410, "text/plain", "the upload was cancelled", {});
        return;
      case PendingUploads::Landed::Refused:
        respond(req, 400, "text/plain", "the piece does not fit its upload", {});
        return;
    }
  }

  static size_t declared_length(WebKitURISchemeRequest* req) {
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
    goffset n = h ? soup_message_headers_get_content_length(h) : 0;
    return n > 0 && static_cast<size_t>(n) <= PendingUploads::kMaxTotal ? static_cast<size_t>(n)
                                                                        : 0;
  }

  void serve_app(WebKitURISchemeRequest* req) {
    std::string path = webkit_uri_scheme_request_get_path(req);
    const char* method = webkit_uri_scheme_request_get_http_method(req);
    if (path.rfind("/__ipc/", 0) == 0) {
      SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
      const char* k = h ? soup_message_headers_get_one(h, "X-Mokrel-Key") : nullptr;
      Window* w = find_by_view(webkit_uri_scheme_request_get_web_view(req));
      if (w == nullptr || method == nullptr || std::string(method) != "POST" || k == nullptr ||
          key != k) {
        respond(req, 403, "text/plain", "forbidden", {});
        return;
      }
      auto id_key = path.substr(7);
      auto decoded = percent_decode(id_key);
      receive_upload(req, w->label, decoded ? *decoded : id_key);
      return;
    }
    auto asset = find_asset(path);
    if (!asset) {
      respond(req, 404, "text/plain", "not found", {});
      return;
    }
    std::vector<std::pair<std::string, std::string>> headers;
    if (asset->mime == "text/html")
      headers.emplace_back("Content-Security-Policy", content_security_policy(cfg.account_origin));
    respond(req, 200, asset->mime, std::move(asset->body), headers);
  }

  void serve_asset(WebKitURISchemeRequest* req) {
    std::string uri = webkit_uri_scheme_request_get_uri(req);
    const std::string prefix = "asset://localhost";
    if (uri.rfind(prefix, 0) != 0 || cfg.asset_scope.empty()) {
      respond(req, 403, "text/plain", "forbidden", {});
      return;
    }
    auto file = resolve_in_scope(cfg.asset_scope, uri.substr(prefix.size()));
    if (!file) {
      respond(req, 403, "text/plain", file.error(), {});
      return;
    }
    std::ifstream in(*file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    respond(req, 200, mime_for(file->string()), ss.str(),
            {{"Access-Control-Allow-Origin", std::string(kAppOrigin)}});
  }

  void setup_context() {
    WebKitWebsiteDataManager* dm = nullptr;
    auto data = self->app_data_dir();
    if (cfg.ephemeral_web_data) {
      dm = webkit_website_data_manager_new_ephemeral();
      ctx = webkit_web_context_new_with_website_data_manager(dm);
      g_object_unref(dm);
    } else if (data) {
      // The folder also holds auth.json, so it is created readable by the user only.
      std::error_code ec;
      std::filesystem::create_directories(data->parent_path(), ec);
      ::mkdir(data->c_str(), 0700);
      std::string base = (*data / "webview").string();
      std::string cache = (*data / "webview-cache").string();
      dm = webkit_website_data_manager_new("base-data-directory", base.c_str(),
                                           "base-cache-directory", cache.c_str(), nullptr);
      ctx = webkit_web_context_new_with_website_data_manager(dm);
      g_object_unref(dm);
    } else {
      ctx = webkit_web_context_new();
    }
    webkit_web_context_register_uri_scheme(
        ctx, "app",
        [](WebKitURISchemeRequest* r, gpointer d) { static_cast<Impl*>(d)->serve_app(r); }, this,
        nullptr);
    webkit_web_context_register_uri_scheme(
        ctx, "asset",
        [](WebKitURISchemeRequest* r, gpointer d) { static_cast<Impl*>(d)->serve_asset(r); }, this,
        nullptr);
    // A HUD page in an overlay or the toolkit downloads nothing: its `<a download>` or an
    // attachment reply would write into the operator's folders unasked. Our own pages keep
    // theirs.
    g_signal_connect(
        ctx, "download-started",
        G_CALLBACK(+[](WebKitWebContext*, WebKitDownload* download, gpointer d) {
          Window* w = static_cast<Impl*>(d)->find_by_view(webkit_download_get_web_view(download));
          if (w && w->app_page) return;
          std::fprintf(stderr, "[window] a download from a HUD page was refused\n");
          webkit_download_cancel(download);
        }),
        this);
    WebKitSecurityManager* sm = webkit_web_context_get_security_manager(ctx);
    for (const char* s : {"app", "asset"}) {
      webkit_security_manager_register_uri_scheme_as_secure(sm, s);
      webkit_security_manager_register_uri_scheme_as_cors_enabled(sm, s);
    }
    if (cfg.automation) {
      webkit_web_context_set_automation_allowed(ctx, TRUE);
      g_signal_connect(ctx, "automation-started",
                       G_CALLBACK(+[](WebKitWebContext*, WebKitAutomationSession* s, gpointer d) {
                         auto* impl = static_cast<Impl*>(d);
                         WebKitApplicationInfo* info = webkit_application_info_new();
                         webkit_application_info_set_name(info, impl->cfg.product_name.c_str());
                         webkit_application_info_set_version(info, 1, 1, 1);
                         webkit_automation_session_set_application_info(s, info);
                         webkit_application_info_unref(info);
                         g_signal_connect(s, "create-web-view",
                                          G_CALLBACK(+[](WebKitAutomationSession*, gpointer d2) {
                                            auto* i2 = static_cast<Impl*>(d2);
                                            auto it = i2->windows.find(i2->main_label);
                                            return it == i2->windows.end()
                                                       ? static_cast<WebKitWebView*>(nullptr)
                                                       : it->second.view;
                                          }),
                                          d);
                       }),
                       this);
    }
  }
};

namespace {

// Operations every app page has: facts about the application and its own window.
void add_core_ops(App& app, App::Impl& impl);

}  // namespace

App::App(AppConfig config) : impl_(std::make_unique<Impl>()) {
  impl_->self = this;
  impl_->cfg = std::move(config);
  impl_->display_ok = gtk_init_check(nullptr, nullptr);
  start_step("gtk");
  add_core_ops(*this, *impl_);
}

namespace {

void add_core_ops(App& app, App::Impl& impl) {
  const AppConfig& c = impl.cfg;
  for (const auto& fact : {std::pair{"version", c.version}, std::pair{"name", c.product_name},
                           std::pair{"identifier", c.identifier}})
    app.add_plugin_op("app", fact.first,
                      [value = fact.second](const Invocation&, Reply r) { r.resolve(value); });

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
                      gdk_device_get_position(gdk_seat_get_pointer(seat), nullptr, &x, &y);
                      gtk_window_begin_move_drag(w, 1, x, y, GDK_CURRENT_TIME);
                    }));
  // The files of the last drop on the calling window's own view, once (see DroppedPaths).
  app.add_plugin_op("window", "take_dropped_paths", [&impl](const Invocation& inv, Reply r) {
    impl.drops.take(inv.window, std::move(r), DroppedPaths::Clock::now());
    impl.arm_drop_expiry();
  });
  app.add_plugin_op("window", "is_maximized", [&impl](const Invocation& inv, Reply r) {
    auto it = impl.windows.find(inv.window);
    if (it == impl.windows.end()) return r.reject("window not found");
    r.resolve(static_cast<bool>(gtk_window_is_maximized(GTK_WINDOW(it->second.win))));
  });
}

}  // namespace

App::~App() {
  impl_->commands.stop();
  g_cancellable_cancel(impl_->reads_cancel);
  g_object_unref(impl_->reads_cancel);
}

const AppConfig& App::config() const { return impl_->cfg; }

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
  std::string js = "window.__mokrel&&window.__mokrel._emit(" + Json(event).dump() + "," +
                   payload.dump(-1, ' ', false, Json::error_handler_t::replace) + ")";
  post([this, js] {
    for (auto& [label, w] : impl_->windows)
      if (w.app_page && w.view) impl_->eval(w.view, js);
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
  impl_->plugin_ops["plugin:" + plugin + "|" + op] = std::move(fn);
}

void App::on_run_event(std::function<void(RunEvent)> fn) {
  impl_->run_listeners.push_back(std::move(fn));
}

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

int App::run() {
  Impl& I = *impl_;
  if (!I.display_ok) {
    std::fprintf(stderr, "cannot open display\n");
    return 1;
  }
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
  I.fire(RunEvent::Exit);
  return I.exit_code;
}

void App::exit(int code) {
  post([this, code] { impl_->request_exit(code); });
}

}  // namespace host

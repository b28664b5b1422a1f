// Web views: the bridge injected into app pages, the page's messages checked and handed on,
// the replies evaluated back in the page, and the navigation lock.
#include <cstdio>
#include <sstream>
#include <utility>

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

// What the message handler of one app page's view is given. Its owner is that handler's
// connection on the view's content manager: listen_to_page makes it, and the connection's
// destroy notify deletes it when the content manager is finalised with its view. Nothing
// else holds one.
struct ViewRef {
  App::Impl* impl;
  WebKitWebView* view;

  static void listen_to_page(App::Impl* impl, WebKitUserContentManager* ucm, WebKitWebView* view) {
    g_signal_connect_data(ucm, "script-message-received::mokrel", G_CALLBACK(on_message),
                          new ViewRef{impl, view}, &ViewRef::release, GConnectFlags{});
  }

 private:
  static void on_message(WebKitUserContentManager*, WebKitJavascriptResult* r, gpointer d) {
    auto* ref = static_cast<ViewRef*>(d);
    JSCValue* v = webkit_javascript_result_get_js_value(r);
    if (!jsc_value_is_string(v)) return;
    char* s = jsc_value_to_string(v);
    ref->impl->on_message(ref->view, s);
    g_free(s);
  }
  static void release(gpointer d, GClosure*) { delete static_cast<ViewRef*>(d); }
};

// The bridge, at document start in app-origin top frames, and its message handler.
void inject_bridge(WebKitUserContentManager* ucm, const std::string& key) {
  const char* allow[] = {"app://localhost/*", nullptr};
  std::string script = bridge_script(key);
  WebKitUserScript* us =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
  webkit_user_content_manager_add_script(ucm, us);
  webkit_user_script_unref(us);
  webkit_user_content_manager_register_script_message_handler(ucm, "mokrel");
}

// A page that loads anew will never send the calls its uploads were waiting for.
void on_load_changed(WebKitWebView* v, WebKitLoadEvent event, gpointer d) {
  auto* impl = static_cast<App::Impl*>(d);
  if (event == WEBKIT_LOAD_COMMITTED) start_step("page committed");
  if (event == WEBKIT_LOAD_FINISHED) start_step("page loaded");
  if (event != WEBKIT_LOAD_STARTED) return;
  if (Window* w = impl->find_by_view(v)) {
    impl->uploads.drop_window(w->label);
    impl->drops.drop_window(w->label);
    impl->page_gone(w->label);
  }
}

// Navigation lock: the main frame stays on the origin it started on; an http(s) link the
// user followed in one of the program's own pages opens in the default browser instead.
// What a script starts by itself opens nothing, nor does anything in an overlay or the
// toolkit, whose pages are HUDs' and not ours.
gboolean on_decide_policy(WebKitWebView* v, WebKitPolicyDecision* dec,
                          WebKitPolicyDecisionType type, gpointer d) {
  auto* impl = static_cast<App::Impl*>(d);
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) return FALSE;
  auto* nav = WEBKIT_NAVIGATION_POLICY_DECISION(dec);
  WebKitNavigationAction* act = webkit_navigation_policy_decision_get_navigation_action(nav);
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
}

// The web process of a view is gone (it crashed, or the system's memory killer took it): the
// window would stay blank, so the view is told to the handler that loads it again.
void on_web_process_terminated(WebKitWebView* v, WebKitWebProcessTerminationReason reason,
                               gpointer d) {
  PageEnd end = reason == WEBKIT_WEB_PROCESS_CRASHED                 ? PageEnd::crashed
                : reason == WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT ? PageEnd::out_of_memory
                                                                     : PageEnd::ended_by_host;
  static_cast<App::Impl*>(d)->on_page_ended(v, end);
}

}  // namespace

void App::Impl::on_page_ended(WebKitWebView* view, PageEnd end) {
  Window* w = find_by_view(view);
  if (w == nullptr || quitting) return;
  const char* current = webkit_web_view_get_uri(view);
  std::string uri = current && *current ? current : w->start_url;
  const char* why = end == PageEnd::crashed         ? "it crashed"
                    : end == PageEnd::out_of_memory ? "it went over its memory limit"
                                                    : "the program ended it";
  // A process ended on purpose is the program's own doing, not a page to bring back.
  if (end == PageEnd::ended_by_host) {
    std::fprintf(stderr, "[window] %s: the web process ended (%s) on %s\n", w->label.c_str(), why,
                 uri.c_str());
    return;
  }
  if (!w->page_ends.reload_after(PageEnds::Clock::now())) {
    std::fprintf(stderr,
                 "[window] %s: the web process ended (%s) on %s, the %dth time within %llds; "
                 "not loading the page again\n",
                 w->label.c_str(), why, uri.c_str(), PageEnds::kLimit,
                 static_cast<long long>(PageEnds::kSpan.count()));
    // The program's own page says so in its window; a HUD's window (an overlay over the game)
    // is left as it is.
    if (w->app_page) show_given_up(*w);
    return;
  }
  std::fprintf(stderr, "[window] %s: the web process ended (%s) on %s; loading the page again\n",
               w->label.c_str(), why, uri.c_str());
  // An app page reads from the fragment that it was loaded again, and why; another page (a
  // HUD's) is loaded as it was.
  if (w->app_page && is_app_origin(uri))
    webkit_web_view_load_uri(view, reloaded_uri(uri, end).c_str());
  else
    webkit_web_view_load_uri(view, uri.c_str());
}

std::string web_view_user_agent() {
  WebKitSettings* settings = webkit_settings_new();
  std::string agent = webkit_settings_get_user_agent(settings);
  g_object_unref(settings);
  return agent;
}

WebKitWebView* App::Impl::make_view(const WindowOptions& o, bool app_page) {
  WebKitUserContentManager* ucm = webkit_user_content_manager_new();
  if (app_page) inject_bridge(ucm, key);
  bool automated = cfg.automation && o.label == "main";
  // The view holds the content manager from here on.
  auto* view =
      WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", ctx, "user-content-manager",
                                   ucm, "is-controlled-by-automation", automated, nullptr));
  g_object_unref(ucm);
  if (!o.gpu_compositing)
    webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                     WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (app_page) {
    ViewRef::listen_to_page(this, ucm, view);
    g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), this);
    watch_drops(view);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(on_decide_policy), this);
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
  return view;
}

void App::Impl::call(WebKitWebView* view, const char* body, GVariant* args) {
  g_variant_ref_sink(args);
  // A view given up has no page to run it in, and is not to be woken by it.
  if (Window* w = find_by_view(view); !w || !w->given_up)
    // One body for every call, its values as arguments: the page compiles it once. A script
    // text of its own for every reply would be compiled, and its text kept, each time.
    webkit_web_view_call_async_javascript_function(
        view, body, -1, args, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer) {
          GError* err = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src),
                                                                              res, &err);
          if (err) {
            std::fprintf(stderr,
                         "[bridge] a reply or event did not reach the page (it ends or reloads "
                         "when its web process does): %s\n",
                         err->message);
            g_error_free(err);
          }
          if (v) g_object_unref(v);
        },
        nullptr);
  g_variant_unref(args);
}

GVariant* App::Impl::text_value(const std::string& text) {
  // A reply read from a file or a peer may carry bytes that are not UTF-8: they reach the page
  // as U+FFFD, as a string in a script did.
  if (g_utf8_validate(text.data(), static_cast<gssize>(text.size()), nullptr))
    return g_variant_new_string(text.c_str());
  gchar* valid = g_utf8_make_valid(text.data(), static_cast<gssize>(text.size()));
  GVariant* v = g_variant_new_string(valid);
  g_free(valid);
  return v;
}

GVariant* App::Impl::arguments(std::initializer_list<std::pair<const char*, GVariant*>> values) {
  GVariantBuilder b;
  g_variant_builder_init(&b, G_VARIANT_TYPE_VARDICT);
  for (const auto& [name, value] : values) g_variant_builder_add(&b, "{sv}", name, value);
  return g_variant_builder_end(&b);
}

void App::Impl::send_reply(const std::string& label, double id, bool ok, const std::string& json) {
  auto it = windows.find(label);
  if (it == windows.end() || it->second.view == nullptr) return;
  // A string handed to JSON.parse is far cheaper for the page than an object built by script.
  call(it->second.view, "window.__mokrel&&window.__mokrel._reply(id,ok===1,JSON.parse(json))",
       arguments({{"id", g_variant_new_double(id)},
                  {"ok", g_variant_new_double(ok ? 1 : 0)},  // a boolean is no argument type here
                  {"json", text_value(json)}}));
}

Reply App::Impl::make_reply(const std::string& label, double id) {
  return Reply([this, label, id](bool ok, std::string json) {
    self->post([this, label, id, ok, json = std::move(json)] { send_reply(label, id, ok, json); });
  });
}

void App::Impl::on_message(WebKitWebView* view, std::string text) {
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

}  // namespace host

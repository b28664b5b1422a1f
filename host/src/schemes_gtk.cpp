// The app:// scheme (the embedded front end, and the binary path of uploads at /__ipc/) and
// the asset:// scheme (files inside the asset scope).
#include <libsoup/soup.h>

#include <fstream>
#include <sstream>

#include "app_gtk.hpp"
#include "asset_scope.hpp"
#include "csp.hpp"
#include "embedded_assets.hpp"
#include "stream_read.hpp"

namespace host {

// Called without an App::Impl by Pending's destructor and by the plugin answer below, so it has to
// stay static. g_bytes_new copies the body, so the caller's string need not outlive the call. The
// three unrefs drop only the references made here.
void App::Impl::respond(WebKitURISchemeRequest* req, int status, const std::string& mime,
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

void App::Impl::receive_upload(WebKitURISchemeRequest* req, const std::string& window,
                               const std::string& id_key) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
  auto place =
      PendingUploads::parse_place(h ? soup_message_headers_get_one(h, "X-Mokrel-Offset") : nullptr,
                                  h ? soup_message_headers_get_one(h, "X-Mokrel-Total") : nullptr);
  if (!place) {
    respond(req, 400, "text/plain", place.error(), {});
    return;
  }
  // The ticket is taken before the body is read, so a cancellation that happens during the read
  // shows up when the piece lands and is answered with 410.
  auto ticket = uploads.begin(window, id_key, *place);
  GInputStream* body = webkit_uri_scheme_request_get_http_body(req);
  if (body == nullptr) {
    finish_upload(req, ticket, std::vector<uint8_t>());
    return;
  }
  // The read ends after this function has returned. This reference keeps the request alive until
  // the callback drops it, which it does even when the host is going away.
  g_object_ref(req);
  // The cancellable is captured as its own copy of the pointer, because reading reads_cancel
  // through this would already touch a host that is going away.
  read_stream_async(body, reads_cancel, declared_length(req),
                    [this, req, ticket, cancel = reads_cancel](auto bytes) {
                      // The host is going away: touch nothing of it.
                      if (!g_cancellable_is_cancelled(cancel)) {
                        if (bytes) {
                          finish_upload(req, ticket, std::move(*bytes));
                        } else {
                          // A failed read gives its ticket up instead of finishing it, so part of
                          // a piece is not taken for the whole.
                          uploads.abandon(ticket);
                          respond(req, 500, "text/plain", bytes.error(), {});
                        }
                      }
                      g_object_unref(req);
                    });
  g_object_unref(body);
}

void App::Impl::finish_upload(WebKitURISchemeRequest* req, PendingUploads::Ticket ticket,
                              std::vector<uint8_t> bytes) {
  // One clock reading serves both calls, so the expiry is set for exactly kLifetime after the time
  // given to finish.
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

// Missing headers, an absent or negative length and anything above kMaxTotal all give 0; kMaxTotal
// itself passes. The sign is tested first, since a negative goffset cast to size_t would turn
// huge.
size_t App::Impl::declared_length(WebKitURISchemeRequest* req) {
  SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
  goffset n = h ? soup_message_headers_get_content_length(h) : 0;
  return n > 0 && static_cast<size_t>(n) <= PendingUploads::kMaxTotal ? static_cast<size_t>(n) : 0;
}

// Returns true once a prefix has matched, even when the answer is a 403 or comes later, so that
// serve_app does not answer the same request again. The first match in app_paths wins.
bool App::Impl::serve_plugin_path(WebKitURISchemeRequest* req, const std::string& path) {
  for (const auto& [prefix, handler] : app_paths) {
    if (path.rfind(prefix, 0) != 0) continue;
    Window* w = find_by_view(webkit_uri_scheme_request_get_web_view(req));
    if (w == nullptr || !w->app_page) {
      respond(req, 403, "text/plain", "forbidden", {});
      return true;
    }
    // The request is answered once, on the main thread; one never answered gets a 404. A
    // page that went away meanwhile has cancelled it, and the late answer goes nowhere.
    struct Pending {
      explicit Pending(WebKitURISchemeRequest* r)
          : req(WEBKIT_URI_SCHEME_REQUEST(g_object_ref(r))) {}
      Pending(const Pending&) = delete;
      Pending& operator=(const Pending&) = delete;
      ~Pending() {
        // Runs when the last holder lets go; without the flag an answered request would be
        // finished a second time.
        if (!answered) respond(req, 404, "text/plain", "not found", {});
        g_object_unref(req);
      }
      WebKitURISchemeRequest* req;
      bool answered = false;
    };
    // The answer may be called, or dropped, on any thread: the request itself is touched on
    // the main thread only.
    struct Guard {
      Guard(App* a, std::shared_ptr<Pending> p) : app(a), pending(std::move(p)) {}
      Guard(const Guard&) = delete;
      Guard& operator=(const Guard&) = delete;
      ~Guard() {
        // Posting an empty task that holds the pointer moves Pending's destructor, and with it the
        // 404, to the main thread.
        if (pending) app->post([p = std::move(pending)] {});
      }
      App* app;
      std::shared_ptr<Pending> pending;
    };
    // Copies of the callback share this one Guard, so the 404 waits until the last copy is gone.
    auto guard = std::make_shared<Guard>(self, std::make_shared<Pending>(req));
    handler(w->label, path, [guard](PathResponse r) {
      // Taking the pointer out makes a later second call find null and return, and leaves Guard's
      // destructor nothing to post.
      auto p = std::move(guard->pending);
      if (!p) return;
      guard->app->post([p = std::move(p), r = std::move(r)]() mutable {
        p->answered = true;
        respond(p->req, r.status, r.mime, std::move(r.body), r.headers);
      });
    });
    return true;
  }
  return false;
}

// Plugin prefixes are tried first, so one that covers /__ipc/ or an embedded path takes it over.
void App::Impl::serve_app(WebKitURISchemeRequest* req) {
  std::string path = webkit_uri_scheme_request_get_path(req);
  if (serve_plugin_path(req, path)) return;
  const char* method = webkit_uri_scheme_request_get_http_method(req);
  if (path.rfind("/__ipc/", 0) == 0) {
    SoupMessageHeaders* h = webkit_uri_scheme_request_get_http_headers(req);
    const char* k = h ? soup_message_headers_get_one(h, "X-Mokrel-Key") : nullptr;
    Window* w = find_by_view(webkit_uri_scheme_request_get_web_view(req));
    // The null tests have to stand before the comparisons, which read both pointers as strings.
    if (w == nullptr || method == nullptr || std::string(method) != "POST" || k == nullptr ||
        key != k) {
      respond(req, 403, "text/plain", "forbidden", {});
      return;
    }
    // Seven is the length of "/__ipc/", so "/__ipc/a%20b" leaves "a%20b". An id that does not
    // decode is used as it came.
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

void App::Impl::serve_asset(WebKitURISchemeRequest* req) {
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

}  // namespace host

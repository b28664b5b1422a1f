// Web views: the page's messages through the bridge, checked and handed on, and the replies
// evaluated back in the page.
#include <sstream>
#include <utility>

#include "app_gtk.hpp"
#include "host/start_trace.hpp"

namespace host {

void App::Impl::eval(WebKitWebView* view, const std::string& js) {
  webkit_web_view_evaluate_javascript(view, js.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
                                      nullptr);
}

void App::Impl::send_reply(const std::string& label, double id, bool ok, const std::string& json) {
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

#include "ipc.hpp"

#include <fmt/format.h>

namespace host {

// bridge.js, compiled in at build time (see host/CMakeLists.txt).
extern const std::string_view kBridgeScript;

bool label_matches(const std::vector<std::string>& patterns, std::string_view label) {
  for (const auto& p : patterns) {
    if (!p.empty() && p.back() == '*') {
      std::string_view prefix(p.data(), p.size() - 1);
      if (label.substr(0, prefix.size()) == prefix) return true;
    } else if (p == label) {
      return true;
    }
  }
  return false;
}

bool is_app_origin(std::string_view uri) {
  if (uri.substr(0, kAppOrigin.size()) != kAppOrigin) return false;
  std::string_view rest = uri.substr(kAppOrigin.size());
  return rest.empty() || rest[0] == '/' || rest[0] == '?' || rest[0] == '#';
}

mokrel::Result<IpcMessage> check_message(std::string_view text, std::string_view view_uri,
                                         std::string_view window_label, const IpcPolicy& policy,
                                         double* id) {
  Json j = Json::parse(text, nullptr, false);
  if (j.is_discarded() || !j.is_object()) return mokrel::err("malformed IPC message");
  IpcMessage m;
  if (auto it = j.find("id"); it != j.end() && it->is_number()) {
    m.id = it->get<double>();
    if (id) *id = m.id;
  } else {
    return mokrel::err("malformed IPC message");
  }
  auto key = j.find("key");
  if (key == j.end() || !key->is_string() || key->get<std::string>() != policy.key)
    return mokrel::err("IPC key mismatch");
  if (!is_app_origin(view_uri)) return mokrel::err("IPC call from a page off the app origin");
  auto cmd = j.find("cmd");
  if (cmd == j.end() || !cmd->is_string()) return mokrel::err("malformed IPC message");
  m.cmd = cmd->get<std::string>();
  if (m.cmd.rfind("plugin:", 0) == 0) {
    bool allowed = false;
    for (const auto& op : policy.plugin_ops) allowed = allowed || op == m.cmd;
    if (!allowed || !label_matches(policy.command_windows, window_label))
      return mokrel::err(
          fmt::format("{} not allowed. Permissions associated with this command: "
                      "none for window {}",
                      m.cmd.substr(7), window_label));
  } else if (!label_matches(policy.command_windows, window_label)) {
    return mokrel::err(fmt::format("Command {} not allowed for window {}", m.cmd, window_label));
  }
  if (auto a = j.find("args"); a != j.end()) {
    if (a->is_object())
      m.args = std::move(*a);
    else if (a->is_array() || a->is_string())
      m.raw_payload = true;
    else if (!a->is_null())
      return mokrel::err("malformed IPC message");
  }
  return m;
}

std::string bridge_script(const std::string& key) {
  // The key lives only in the script's closure; the page sees invoke/listen/unlisten.
  std::string s(kBridgeScript);
  s.replace(s.find(kBridgeKeyPlaceholder), kBridgeKeyPlaceholder.size(), Json(key).dump());
  return s;
}

}  // namespace host

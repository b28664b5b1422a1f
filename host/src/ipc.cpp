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

namespace {

// The value of the four hex digits at `at`, or -1.
int hex4(std::string_view text, size_t at) {
  if (at + 4 > text.size()) return -1;
  int v = 0;
  for (size_t i = at; i < at + 4; ++i) {
    char c = text[i];
    int d = c >= '0' && c <= '9'   ? c - '0'
            : c >= 'a' && c <= 'f' ? c - 'a' + 10
            : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                   : -1;
    if (d < 0) return -1;
    v = v * 16 + d;
  }
  return v;
}

int escaped_unit(std::string_view text, size_t at) {
  return at + 1 < text.size() && text[at] == '\\' && text[at + 1] == 'u' ? hex4(text, at + 2) : -1;
}

}  // namespace

std::string mend_lone_surrogates(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '\\' || i + 1 >= text.size()) {
      out += text[i++];
      continue;
    }
    int unit = escaped_unit(text, i);
    bool high = unit >= 0xD800 && unit <= 0xDBFF;
    bool low = unit >= 0xDC00 && unit <= 0xDFFF;
    if (high) {
      int next = escaped_unit(text, i + 6);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        out.append(text.substr(i, 12));
        i += 12;
        continue;
      }
    }
    if (high || low) {
      out += "\\ufffd";
      i += 6;
      continue;
    }
    // Any other escape, `\\` among them, is copied whole so its second character is not
    // read as the start of another.
    out.append(text.substr(i, 2));
    i += 2;
  }
  return out;
}

mokrel::Result<IpcMessage> check_message(std::string_view text, std::string_view view_uri,
                                         std::string_view window_label, const IpcPolicy& policy,
                                         double* id) {
  Json j = Json::parse(text, nullptr, false);
  // A text the page cut inside a pair of UTF-16 units (half an emoji) reaches us as a lone
  // surrogate escape, which the parser refuses; read as the replacement character it is the
  // call it was meant to be, and it gets its answer.
  if (j.is_discarded()) j = Json::parse(mend_lone_surrogates(text), nullptr, false);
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

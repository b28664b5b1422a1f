// The page-to-host message and the checks it passes before anything runs.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "host/json.hpp"
#include "base/result.hpp"

namespace host {

inline constexpr std::string_view kAppOrigin = "app://localhost";

struct IpcMessage {
  double id = 0;
  std::string cmd;
  Json args = Json::object();
  bool raw_payload = false;  // args was a byte payload rather than an object
};

struct IpcPolicy {
  std::string key;                           // per-session key given to the bridge script
  std::vector<std::string> command_windows;  // labels allowed to call native commands ("hud-*")
  std::vector<std::string> plugin_ops;       // allowed "plugin:<name>|<op>" names
};

// True when `label` matches one of the patterns (a trailing '*' matches any suffix).
bool label_matches(const std::vector<std::string>& patterns, std::string_view label);

// True when the URI is on the app origin (scheme, host and an optional path).
bool is_app_origin(std::string_view uri);

// The JSON text with every `\\uXXXX` escape of a lone UTF-16 surrogate (a high one with no low
// one after it, or a low one alone) turned into `\\ufffd`; every other byte as it was.
std::string mend_lone_surrogates(std::string_view text);

// Parse, key, origin of the sending view, permission for that window — in that order.
// On failure `id` is set when it could be read, so the caller can still reject the call.
mokrel::Result<IpcMessage> check_message(std::string_view text, std::string_view view_uri,
                                         std::string_view window_label, const IpcPolicy& policy,
                                         double* id);

// The script injected at document start into app-origin top frames: bridge.js with the
// session's key, as a JSON string, in place of its placeholder.
std::string bridge_script(const std::string& key);
inline constexpr std::string_view kBridgeKeyPlaceholder = "__MOKREL_KEY__";

}  // namespace host

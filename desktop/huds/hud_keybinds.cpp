#include "huds/hud_keybinds.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "host/json.hpp"
#include "huds/hud_files.hpp"
#include "huds/hud_manifest.hpp"
#include "huds/hud_paths.hpp"
#include "huds/http_post.hpp"
#include "services/app_log.hpp"

namespace mokrel {
namespace {

using host::Json;
constexpr std::string_view kTag = "keybinds";

class NoFacility : public ShortcutFacility {
 public:
  Status parse(const std::string& accel) override {
    if (accel.empty()) return err("empty accelerator");
    return {};
  }
  Status add(const std::string&, std::function<void(bool)>) override {
    return err("global shortcuts are not available");
  }
  Status remove(const std::string&) override { return {}; }
};

std::mutex& facility_mutex() {
  static std::mutex m;
  return m;
}
std::shared_ptr<ShortcutFacility>& facility_slot() {
  static std::shared_ptr<ShortcutFacility> f = std::make_shared<NoFacility>();
  return f;
}
std::shared_ptr<ShortcutFacility> facility() {
  std::lock_guard<std::mutex> lock(facility_mutex());
  return facility_slot();
}

// Slug -> the accelerators registered for it (only successful registrations).
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::vector<std::string>, std::less<>> by_slug;
};
Registry& registry() {
  static Registry r;
  return r;
}

void log(const std::string& message) { app_log_line(kTag, message); }

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// The operator's overrides: applied only when the whole file is an object of texts.
std::map<std::string, std::string> read_overrides(const std::filesystem::path& dir) {
  std::map<std::string, std::string> out;
  auto text = read_text_file(dir / "_keybinds.json");
  if (!text) return out;
  auto j = parse_json_text(*text);
  if (!j || !j->is_object()) return out;
  for (auto it = j->begin(); it != j->end(); ++it) {
    if (!it->is_string()) return {};
    out[it.key()] = it->get<std::string>();
  }
  return out;
}

Result<std::vector<KeybindEntry>> read_entries(const std::filesystem::path& dir) {
  auto file = first_existing(dir, {"mokrel-keybinds.json", "keybinds.json"});
  if (!file) return std::vector<KeybindEntry>{};
  auto text = read_text_file(*file);
  if (!text) return err(fmt::format("read keybinds: {}", text.error()));
  auto entries = parse_keybind_entries(*text);
  if (!entries) {
    Error e = err_within("parse keybinds: ", entries.failure());
    e.values.emplace_back("file", "_keybinds.json");
    return e;
  }
  return entries;
}

}  // namespace

void set_shortcut_facility(std::shared_ptr<ShortcutFacility> f) {
  std::lock_guard<std::mutex> lock(facility_mutex());
  facility_slot() = f ? std::move(f) : std::make_shared<NoFacility>();
}

std::string normalize_accelerator(std::string_view bind) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= bind.size()) {
    size_t plus = bind.find('+', start);
    if (plus == std::string_view::npos) plus = bind.size();
    std::string_view piece = trim_unicode_space(bind.substr(start, plus - start));
    start = plus + 1;
    if (piece.empty()) continue;
    std::string low = ascii_lower(piece);
    if (low == "ctrl" || low == "control")
      parts.emplace_back("CommandOrControl");
    else if (low == "cmd" || low == "command" || low == "win" || low == "meta" || low == "super")
      parts.emplace_back("Super");
    else if (low == "alt" || low == "option")
      parts.emplace_back("Alt");
    else if (low == "shift")
      parts.emplace_back("Shift");
    else
      parts.emplace_back(piece);
  }
  std::string out;
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out.push_back('+');
    out += parts[i];
  }
  return out;
}

std::string keybind_action_url(uint16_t port, std::string_view slug) {
  return fmt::format("http://127.0.0.1:{}/api/hud/{}/action", port, slug);
}

std::string keybind_action_body(std::string_view action) {
  Json body = Json::object();
  body["name"] = std::string(action);
  body["value"] = "";
  return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

void send_keybind_action(bool pressed, const std::string& slug, const std::string& action,
                         uint16_t port, std::function<void()> done) {
  if (!pressed) return;
  std::string url = keybind_action_url(port, slug);
  std::string body = keybind_action_body(action);
  try {
    std::thread([url = std::move(url), body = std::move(body), slug, action,
                 done = std::move(done)] {
      if (auto s = post_json(url, body); !s)
        log(fmt::format("{}: action '{}' dispatch to sidecar failed: {}", slug, action, s.error()));
      if (done) done();
    }).detach();
  } catch (const std::system_error& e) {
    log(fmt::format("{}: action '{}' dropped: {}", slug, action, e.what()));
  }
}

Status unregister_hud_keybinds(std::string_view slug) {
  if (auto s = validate_slug(slug); !s) return s;
  auto& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto it = reg.by_slug.find(slug);
  if (it == reg.by_slug.end()) return {};
  std::vector<std::string> removed = std::move(it->second);
  reg.by_slug.erase(it);
  if (removed.empty()) return {};
  auto f = facility();
  for (const auto& accel : removed) (void)f->remove(accel);
  log(fmt::format("{}: unregistered {} bind(s)", slug, removed.size()));
  return {};
}

Status register_hud_keybinds(std::string_view slug_view, std::optional<uint16_t> port_opt) {
  if (auto s = validate_slug(slug_view); !s) return s;
  std::string slug(slug_view);
  uint16_t port = port_opt.value_or(kSidecarPort);
  if (auto s = unregister_hud_keybinds(slug); !s) return s;

  auto dir = hud_dir(slug);
  if (!dir) {
    log(fmt::format("{}: reading keybinds failed: {}", slug, dir.error()));
    return std::move(dir).take_error();
  }
  auto entries = read_entries(*dir);
  if (!entries) {
    log(fmt::format("{}: reading keybinds failed: {}", slug, entries.error()));
    return std::move(entries).take_error();
  }
  auto overrides = read_overrides(*dir);

  auto f = facility();
  std::vector<std::string> registered;
  std::vector<std::string> items;
  for (auto& e : *entries) {
    if (auto o = overrides.find(e.action); o != overrides.end()) e.bind = o->second;
    std::string accel = normalize_accelerator(e.bind);
    if (auto p = f->parse(accel); !p) {
      log(fmt::format("{}: invalid accelerator '{}' for action '{}': {}", slug, accel, e.action,
                      p.error()));
      continue;
    }
    auto handler = [slug, action = e.action, port](bool pressed) {
      send_keybind_action(pressed, slug, action, port);
    };
    if (auto a = f->add(accel, handler); !a) {
      log(fmt::format(
          "{}: register '{}' (action '{}') FAILED: {} \u2014 another app may hold this key", slug,
          e.bind, e.action, a.error()));
      continue;
    }
    registered.push_back(accel);
    items.push_back(fmt::format("{}\u2192{}", e.bind, e.action));
  }
  std::string list;
  for (size_t i = 0; i < items.size(); ++i) list += (i == 0 ? ": " : ", ") + items[i];
  log(fmt::format("{}: registered {} bind(s){}", slug, registered.size(), list));

  auto& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  reg.by_slug[slug] = std::move(registered);
  return {};
}

std::vector<std::string> registered_hud_keybinds(std::string_view slug) {
  auto& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto it = reg.by_slug.find(slug);
  return it == reg.by_slug.end() ? std::vector<std::string>{} : it->second;
}

}  // namespace mokrel

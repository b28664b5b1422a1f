/*
 * Turns a HUD's keybind files into kept shortcuts, and presses of those into posts to the sidecar
 * on the loopback address. Registration drops the slug's old binds, reads the entries, lays the
 * operator's overrides over them by action, normalises each bind, offers it to the facility and
 * stores the outcome in the registry. The registry knows what the facility keeps, while the wait
 * board, fed by the facility's reports, knows whether a kept shortcut fires; failures are worked
 * out from both at the moment of asking. The facility slot, the registry and the board each have
 * their own lock.
 */
#include "huds/hud_keybinds.hpp"

#include <fmt/format.h>

#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "host/json.hpp"
#include "huds/hud_files.hpp"
#include "huds/hud_manifest.hpp"
#include "huds/hud_paths.hpp"
#include "base/error_codes.hpp"
#include "huds/http_post.hpp"
#include "services/app_log.hpp"

namespace mokrel {
namespace {

using host::Json;
constexpr std::string_view kTag = "keybinds";

// Used while no real facility is set: a bind it can parse still ends as "refused" by add, while
// remove and pause succeed because there is nothing to undo.
class NoFacility : public ShortcutFacility {
 public:
  Status parse(const std::string& accel) override {
    if (accel.empty()) return err("empty accelerator");
    return {};
  }
  Status add(const std::string&, std::function<void(bool)>,
             std::function<void(host::ShortcutWait)>) override {
    return err("global shortcuts are not available");
  }
  Status remove(const std::string&) override { return {}; }
  Status pause(bool) override { return {}; }
  // One empty answer per accelerator, so callers can still match answers to binds by position.
  std::vector<std::string> keys(const std::vector<std::string>& accels) override {
    return std::vector<std::string>(accels.size());
  }
};

std::mutex& facility_mutex() {
  static std::mutex m;
  return m;
}
// Touch the slot only with facility_mutex held.
std::shared_ptr<ShortcutFacility>& facility_slot() {
  static std::shared_ptr<ShortcutFacility> f = std::make_shared<NoFacility>();
  return f;
}
// Hands out a copy of the pointer, so a facility in use stays alive if another is set meanwhile,
// and the calls into it run without this lock.
std::shared_ptr<ShortcutFacility> facility() {
  std::lock_guard<std::mutex> lock(facility_mutex());
  return facility_slot();
}

// One bind of a slug as its registration left it: kept by the facility (`kept`, whose wait the
// board follows), or refused with `failure`.
struct Bind {
  std::string accel;
  bool kept = false;
  KeybindFailure failure;
};

// Slug -> its binds; the facility keeps only the `kept` ones.
struct Registry {
  std::mutex mutex;
  std::map<std::string, std::vector<Bind>, std::less<>> by_slug;
};
Registry& registry() {
  static Registry r;
  return r;
}

// Whether each kept accelerator fires, as the facility last said. Its own lock: the facility
// reports from its thread while the registry's lock may be held waiting for that thread.
struct WaitBoard {
  std::mutex mutex;
  // Keyed by accelerator without the slug, so an entry belongs to whichever HUD has the
  // accelerator kept.
  std::map<std::string, host::ShortcutWait> by_accel;
};
WaitBoard& waits() {
  static WaitBoard w;
  return w;
}
void set_wait(const std::string& accel, host::ShortcutWait wait) {
  std::lock_guard<std::mutex> lock(waits().mutex);
  waits().by_accel[accel] = wait;
}
// An accelerator without an entry counts as Active, so a bind is listed as waiting only after a
// report said so.
host::ShortcutWait wait_of(const std::string& accel) {
  std::lock_guard<std::mutex> lock(waits().mutex);
  auto it = waits().by_accel.find(accel);
  return it == waits().by_accel.end() ? host::ShortcutWait::Active : it->second;
}
void forget_wait(const std::string& accel) {
  std::lock_guard<std::mutex> lock(waits().mutex);
  waits().by_accel.erase(accel);
}

// For a wait other than Active: whatever is not NoKey or Taken comes out as "held". Action, bind
// and label were already filled in at registration.
KeybindFailure waiting(const Bind& b, host::ShortcutWait wait) {
  KeybindFailure f = b.failure;
  f.reason = wait == host::ShortcutWait::NoKey   ? "noKey"
             : wait == host::ShortcutWait::Taken ? "taken"
                                                 : "held";
  f.error = host::shortcut_wait_text(wait);
  return f;
}

void log(const std::string& message) { app_log_line(kTag, message); }

// Changes ASCII letters only, whatever the locale; the bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// One override: the bind, and the name the operator's layout gave its key when captured
// (empty for a bind stored as text alone, as earlier versions stored every one).
struct Override {
  std::string bind, label;
};

// The operator's overrides: applied only when every member is a bind text, or an object of a
// text `bind` and an optional text `label`.
std::map<std::string, Override> read_overrides(const std::filesystem::path& dir) {
  std::map<std::string, Override> out;
  auto text = read_text_file(dir / "_keybinds.json");
  // A missing or unreadable file, or text that is not a JSON object, means no overrides and does
  // not stop the registration.
  if (!text) return out;
  auto j = parse_json_text(*text);
  if (!j || !j->is_object()) return out;
  for (auto it = j->begin(); it != j->end(); ++it) {
    if (it->is_string()) {
      out[it.key()] = {it->get<std::string>(), ""};
      continue;
    }
    // Returning {} instead of `out` also drops the members already read: {"toggle":"alt+2","b":5}
    // leaves both actions on the binds of the HUD's own file.
    if (!it->is_object()) return {};
    auto bind = it->find("bind");
    auto label = it->find("label");
    if (bind == it->end() || !bind->is_string()) return {};
    if (label != it->end() && !label->is_string()) return {};
    out[it.key()] = {bind->get<std::string>(), label == it->end() ? "" : label->get<std::string>()};
  }
  return out;
}

Result<std::vector<KeybindEntry>> read_entries(const std::filesystem::path& dir) {
  // The first name found wins and the other file is not read. Having neither is no error, just a
  // HUD without binds.
  auto file = first_existing(dir, {"mokrel-keybinds.json", "keybinds.json"});
  if (!file) return std::vector<KeybindEntry>{};
  auto text = read_text_file(*file);
  const std::string name = file->filename().string();
  if (!text)
    return err(codes::kHudFileUnreadable, fmt::format("read keybinds: {}", text.error()),
               {{"file", name}});
  auto entries = parse_keybind_entries(*text);
  if (!entries) {
    Error e = err_within("parse keybinds: ", entries.failure());
    e.values.emplace_back("file", name);
    return e;
  }
  return entries;
}

}  // namespace

// Null puts NoFacility back, so facility() has no null to return. Shortcuts kept by the previous
// facility are not carried over: unregister them before the swap, or their removal goes to the new
// one.
void set_shortcut_facility(std::shared_ptr<ShortcutFacility> f) {
  std::lock_guard<std::mutex> lock(facility_mutex());
  facility_slot() = f ? std::move(f) : std::make_shared<NoFacility>();
}

std::string normalize_accelerator(std::string_view bind) {
  std::vector<std::string> parts;
  size_t start = 0;
  // `<=` lets an empty bind or a trailing '+' give one last empty piece, which is skipped; start
  // then lies past the end and the loop stops. " shift\t+ +  1 " splits into "shift", "" and "1"
  // and gives "Shift+1".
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

// Bytes that are not valid UTF-8 are replaced in the output; the default handler would throw, here
// on the thread that delivers the key event.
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
    // The thread is detached and may outlive the caller, so it owns copies of all it uses. Posting
    // here instead would hold up the facility's thread until the sidecar answers.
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

// A slug with nothing registered succeeds without a log line. The registry's lock is held through
// the removals, so other readers of the registry wait until they are over.
Status unregister_hud_keybinds(std::string_view slug) {
  if (auto s = validate_slug(slug); !s) return s;
  auto& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  auto it = reg.by_slug.find(slug);
  if (it == reg.by_slug.end()) return {};
  std::vector<Bind> binds = std::move(it->second);
  reg.by_slug.erase(it);
  auto f = facility();
  size_t removed = 0;
  for (const auto& b : binds) {
    // A refused bind must be skipped: its accelerator may be kept for another HUD, and removing it
    // here would take away that HUD's shortcut and its wait.
    if (!b.kept) continue;
    (void)f->remove(b.accel);
    // Comes after remove, since a report arriving before the removal would put the entry back.
    forget_wait(b.accel);
    ++removed;
  }
  if (removed > 0) log(fmt::format("{}: unregistered {} bind(s)", slug, removed));
  return {};
}

Result<std::vector<KeybindFailure>> register_hud_keybinds(std::string_view slug_view,
                                                          std::optional<uint16_t> port_opt) {
  if (auto s = validate_slug(slug_view); !s) return std::move(s).take_error();
  std::string slug(slug_view);
  uint16_t port = port_opt.value_or(kSidecarPort);
  // Old binds go first, so that the HUD's own earlier shortcuts cannot stand in the way of the new
  // ones. It also means that a failed read below leaves the HUD with no shortcuts.
  if (auto s = unregister_hud_keybinds(slug); !s) return std::move(s).take_error();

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
  std::vector<Bind> binds;
  std::vector<std::string> items;
  for (auto& e : *entries) {
    std::string label;
    // Overrides are looked up by action, so one for an action the HUD does not have has no effect.
    if (auto o = overrides.find(e.action); o != overrides.end()) {
      e.bind = o->second.bind;
      label = o->second.label;
    }
    // The failure is filled in ahead with the bind as written, not normalised; reason and error
    // stay empty until something goes wrong.
    Bind b{normalize_accelerator(e.bind),
           false,
           {e.action, e.bind, "", "", label.empty() ? e.bind : label}};
    if (auto p = f->parse(b.accel); !p) {
      log(fmt::format("{}: invalid accelerator '{}' for action '{}': {}", slug, b.accel, e.action,
                      p.error()));
      b.failure.reason = "invalid";
      b.failure.error = p.error();
      binds.push_back(std::move(b));
      continue;
    }
    auto handler = [slug, action = e.action, port](bool pressed) {
      send_keybind_action(pressed, slug, action, port);
    };
    // After the first report, a bind that starts or stops firing says so in the log.
    auto on_wait = [slug, b, first = std::make_shared<bool>(true)](host::ShortcutWait w) {
      set_wait(b.accel, w);
      if (std::exchange(*first, false)) return;
      if (w == host::ShortcutWait::Active)
        log(fmt::format("{}: '{}' (action '{}') works again", slug, b.failure.bind,
                        b.failure.action));
      else
        log(fmt::format("{}: '{}' (action '{}') stopped working: {}", slug, b.failure.bind,
                        b.failure.action, host::shortcut_wait_text(w)));
    };
    auto a = f->add(b.accel, handler, on_wait);
    b.kept = a.ok();
    // Readable at once because add delivers the first report before it returns.
    host::ShortcutWait wait = b.kept ? wait_of(b.accel) : host::ShortcutWait::Active;
    // A waiting bind is logged as failed too, yet stays kept and gets no reason here, since its
    // wait may change later.
    if (!a.ok() || wait != host::ShortcutWait::Active) {
      std::string why = a.ok() ? host::shortcut_wait_text(wait) : a.error();
      log(fmt::format(
          "{}: register '{}' (action '{}') FAILED: {} \u2014 another app may hold this key", slug,
          e.bind, e.action, why));
      if (!a.ok()) {
        b.failure.reason = "refused";
        b.failure.error = why;
      }
    } else {
      // Counts only binds that fire now, so three kept binds with one held elsewhere are logged as
      // "registered 2 bind(s)", while unregistering them later logs 3.
      items.push_back(fmt::format("{}\u2192{}", e.bind, e.action));
    }
    binds.push_back(std::move(b));
  }
  std::string list;
  for (size_t i = 0; i < items.size(); ++i) list += (i == 0 ? ": " : ", ") + items[i];
  log(fmt::format("{}: registered {} bind(s){}", slug, items.size(), list));

  {
    auto& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    reg.by_slug[slug] = std::move(binds);
  }
  // Must stay outside the block above: it takes the same non-recursive lock. The waits are read
  // afresh, so a change since add is already in the answer.
  return hud_keybind_failures(slug);
}

// Copies the binds under the registry's lock and asks the board after letting go of it. The order
// of registration is kept.
std::vector<KeybindFailure> hud_keybind_failures(std::string_view slug) {
  std::vector<Bind> binds;
  {
    auto& reg = registry();
    std::lock_guard<std::mutex> lock(reg.mutex);
    auto it = reg.by_slug.find(slug);
    if (it != reg.by_slug.end()) binds = it->second;
  }
  std::vector<KeybindFailure> out;
  for (const auto& b : binds) {
    if (!b.kept) {
      out.push_back(b.failure);
    } else if (auto w = wait_of(b.accel); w != host::ShortcutWait::Active) {
      out.push_back(waiting(b, w));
    }
  }
  return out;
}

host::Json keybind_failures_json(const std::vector<KeybindFailure>& failures) {
  Json out = Json::array();
  for (const auto& f : failures)
    out.push_back({{"action", f.action},
                   {"bind", f.bind},
                   {"label", f.label},
                   {"reason", f.reason},
                   {"error", f.error}});
  return out;
}

// Includes binds that are waiting for their key, as the facility keeps those too.
std::vector<std::string> registered_hud_keybinds(std::string_view slug) {
  auto& reg = registry();
  std::lock_guard<std::mutex> lock(reg.mutex);
  std::vector<std::string> out;
  if (auto it = reg.by_slug.find(slug); it != reg.by_slug.end())
    for (const auto& b : it->second)
      if (b.kept) out.push_back(b.accel);
  return out;
}

Status pause_shortcuts(bool paused) { return facility()->pause(paused); }

// Accelerators are passed in the order of the binds, so answers can be compared by position to
// find two binds on one key.
std::vector<std::string> bind_keys(const std::vector<std::string>& binds) {
  std::vector<std::string> accels;
  for (const auto& b : binds) accels.push_back(normalize_accelerator(b));
  return facility()->keys(accels);
}

}  // namespace mokrel

// A HUD's keybinds as system-wide shortcuts: read the binds and the operator's overrides,
// register one shortcut per bind, and post the bound action to the sidecar on each press.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <vector>

#include "core/process_modes.hpp"
#include "base/result.hpp"
#include "host/json.hpp"
#include "host/shortcut.hpp"

namespace mokrel {

// The global-shortcut facility (OS seam). `on_event` gets true for a press, false for a
// release; it may be called on any one thread, but never concurrently.
class ShortcutFacility {
 public:
  virtual ~ShortcutFacility() = default;
  virtual Status parse(const std::string& accelerator) = 0;
  // An error keeps nothing. Else the shortcut is kept until removed, and `on_wait` hears
  // whether it fires now: once before add returns, then at every change (a layout change may
  // give it its key, another program may let go of it), from any one thread.
  virtual Status add(const std::string& accelerator, std::function<void(bool pressed)> on_event,
                     std::function<void(host::ShortcutWait)> on_wait) = 0;
  virtual Status remove(const std::string& accelerator) = 0;
  // While paused no shortcut fires and every key reaches the page (the keybind editor waits for
  // a combination); unpaused, every shortcut is grabbed again.
  virtual Status pause(bool paused) = 0;
  // The key each accelerator names on the keyboard now, as the facility tells keys apart:
  // equal answers are one key with the same modifiers; empty for one with no key.
  virtual std::vector<std::string> keys(const std::vector<std::string>& accelerators) = 0;
};

// The facility the keybind commands use; until one is set every registration fails with
// "global shortcuts are not available" (logged per bind).
void set_shortcut_facility(std::shared_ptr<ShortcutFacility> facility);

// "ctrl + Shift + h" -> "CommandOrControl+Shift+h", "Win+F5" -> "Super+F5".
std::string normalize_accelerator(std::string_view bind);

// A bind of a HUD that does not fire: `reason` is "invalid" (the accelerator cannot be read),
// "refused" (the facility took nothing, e.g. another HUD has the key), "noKey" (no key for it
// on the keyboard layout), "held" (another program holds it) or "taken" (a layout change put
// it on the key of a shortcut registered before it); `error` says it in words. The last three
// are tried again at every keyboard change, "held" also every few seconds. `label` is the
// bind's name as the operator's layout gave it when captured, else the bind itself.
struct KeybindFailure {
  std::string action, bind, reason, error, label;
  bool operator==(const KeybindFailure&) const = default;
};

// Registers the HUD's binds and answers those that do not fire, in the order of the file.
Result<std::vector<KeybindFailure>> register_hud_keybinds(std::string_view slug,
                                                          std::optional<uint16_t> port);
Status unregister_hud_keybinds(std::string_view slug);

// Pauses every shortcut of the program while the keybind editor captures, or resumes them.
Status pause_shortcuts(bool paused);

// The key each bind text names on the keyboard now (see ShortcutFacility::keys).
std::vector<std::string> bind_keys(const std::vector<std::string>& binds);

// Shortcuts currently registered for a slug (normalised accelerators), for tests and logs.
std::vector<std::string> registered_hud_keybinds(std::string_view slug);

// The slug's binds that do not fire now (empty while it has none registered).
std::vector<KeybindFailure> hud_keybind_failures(std::string_view slug);
// [{action, bind, reason, error}], as the page reads it.
host::Json keybind_failures_json(const std::vector<KeybindFailure>& failures);

std::string keybind_action_url(uint16_t port, std::string_view slug);
// {"name":<action>,"value":""} without white space.
std::string keybind_action_body(std::string_view action);

// What one registered shortcut does on a key event: presses start a short thread that
// posts the action; releases do nothing. `done` (tests) runs when the thread has finished.
void send_keybind_action(bool pressed, const std::string& slug, const std::string& action,
                         uint16_t port, std::function<void()> done = {});

}  // namespace mokrel

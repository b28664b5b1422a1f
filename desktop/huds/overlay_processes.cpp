/*
 * Starts, replaces and ends the child processes that show HUD overlays and the observer toolkit.
 * Opening goes through resolve_starter and start_child, and the resulting child is kept in the
 * overlay table under its slug or in the single toolkit slot. Each of these stores has its own
 * mutex, which is not recursive, so code that holds one must release it before calling a function
 * that locks it again. An overlay's keybinds are handled after the table lock is released.
 */
#include "huds/overlay_processes.hpp"

#include <fmt/format.h>
#include <signal.h>

#include <cstdio>
#include <map>
#include <mutex>

#include "huds/hud_keybinds.hpp"
#include "huds/hud_paths.hpp"
#include "platform/folders.hpp"

namespace mokrel {
namespace {

std::mutex& starter_mutex() {
  static std::mutex m;
  return m;
}
ChildStarter& starter_slot() {
  static ChildStarter s;
  return s;
}

// The starter in use: the tests' stand-in, else the running executable found now, so that
// a missing executable fails before an earlier child is touched.
Result<ChildStarter> resolve_starter() {
  {
    // The lock covers only the copy of the starter handed back; the child is started later from
    // that copy, without this lock.
    std::lock_guard<std::mutex> lock(starter_mutex());
    if (starter_slot()) return starter_slot();
  }
  auto exe = platform::executable_path();
  if (exe.empty()) return err("current_exe: cannot read /proc/self/exe");
  return ChildStarter([exe](const std::vector<std::string>& args) {
    platform::SpawnOptions opts;
    opts.program = exe.string();
    opts.args = args;
    return platform::spawn(opts);
  });
}

Result<platform::Child> start_child(const ChildStarter& starter,
                                    const std::vector<std::string>& args, const char* what) {
  auto c = starter(args);
  if (!c) return err(fmt::format("spawn {} process: {}", what, c.error()));
  return c;
}

// A child that ended may still be ours to reap; a reaped one reports no pid.
bool still_running(platform::Child& child) {
  // The order matters: an ended child that nobody has waited for still answers signal 0, so
  // try_wait has to look first. Signal 0 delivers nothing and only tests that the process exists.
  if (child.pid() <= 0) return false;
  if (child.try_wait().has_value()) return false;
  return child.pid() > 0 && ::kill(child.pid(), 0) == 0;
}

void end_child(platform::Child& child) {
  // The result is dropped, so callers replace or forget the child even when the kill fails.
  if (child.pid() > 0) (void)child.kill();
}

struct OverlayTable {
  std::mutex mutex;
  // The transparent comparison lets find take a string_view without building a string.
  std::map<std::string, platform::Child, std::less<>> by_slug;
};
OverlayTable& overlays() {
  static OverlayTable t;
  return t;
}

struct ToolkitSlot {
  std::mutex mutex;
  std::optional<platform::Child> child;
};
ToolkitSlot& toolkit() {
  static ToolkitSlot t;
  return t;
}

}  // namespace

void set_child_starter(ChildStarter starter) {
  std::lock_guard<std::mutex> lock(starter_mutex());
  starter_slot() = std::move(starter);
}

std::vector<std::string> overlay_args(std::string_view slug, uint16_t port) {
  return {"--overlay", "--overlay-slug", std::string(slug), "--overlay-port", std::to_string(port)};
}

std::vector<std::string> toolkit_args(uint16_t port) {
  return {"--toolkit", "--toolkit-port", std::to_string(port)};
}

Status open_hud_overlay(std::string_view slug, std::optional<uint16_t> port_opt) {
  if (auto s = validate_slug(slug); !s) return s;
  uint16_t port = port_opt.value_or(kSidecarPort);
  auto starter = resolve_starter();
  if (!starter) return std::move(starter).take_error();
  {
    auto& t = overlays();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Ending the old child and storing the new one happen under one lock, so two concurrent opens
    // of a slug cannot both leave a child behind. When the start below fails, the old overlay is
    // already gone and the slug has no entry.
    if (auto it = t.by_slug.find(slug); it != t.by_slug.end()) {
      platform::Child old = std::move(it->second);
      t.by_slug.erase(it);
      end_child(old);
    }
    auto child = start_child(*starter, overlay_args(slug, port), "overlay");
    if (!child) return std::move(child).take_error();
    t.by_slug.emplace(std::string(slug), std::move(child).value());
  }
  // A failure here is only printed: the overlay is up by now, and the call still succeeds.
  if (auto r = register_hud_keybinds(slug, port); !r)
    std::fprintf(stderr, "[overlay] register keybinds failed: %s\n", r.error().c_str());
  return {};
}

Status close_hud_overlay(std::string_view slug) {
  if (auto s = validate_slug(slug); !s) return s;
  {
    auto& t = overlays();
    std::lock_guard<std::mutex> lock(t.mutex);
    // Finding no child is no reason to return early, because an overlay that ended by itself
    // leaves its keybinds registered until this call.
    if (auto it = t.by_slug.find(slug); it != t.by_slug.end()) {
      platform::Child old = std::move(it->second);
      t.by_slug.erase(it);
      end_child(old);
    }
  }
  (void)unregister_hud_keybinds(slug);
  return {};
}

Result<bool> is_hud_overlay_open(std::string_view slug) {
  if (auto s = validate_slug(slug); !s) return std::move(s).take_error();
  auto& t = overlays();
  std::lock_guard<std::mutex> lock(t.mutex);
  auto it = t.by_slug.find(slug);
  if (it == t.by_slug.end()) return false;
  if (still_running(it->second)) return true;
  // Only the table entry goes; the keybinds stay registered.
  t.by_slug.erase(it);
  return false;
}

Status open_observer_toolkit(std::optional<uint16_t> port) {
  auto& slot = toolkit();
  std::lock_guard<std::mutex> lock(slot.mutex);
  // A running toolkit keeps its port, whatever port this call names.
  if (slot.child && still_running(*slot.child)) return {};
  auto starter = resolve_starter();
  if (!starter) return std::move(starter).take_error();
  auto child = start_child(*starter, toolkit_args(port.value_or(kSidecarPort)), "toolkit");
  if (!child) return std::move(child).take_error();
  slot.child = std::move(child).value();
  return {};
}

Status move_overlays_to_port(uint16_t port) {
  // The slugs are collected first because open_hud_overlay takes the same lock and also changes
  // the table being walked.
  std::vector<std::string> open;
  {
    auto& t = overlays();
    std::lock_guard<std::mutex> lock(t.mutex);
    for (auto& [slug, child] : t.by_slug)
      if (still_running(child)) open.push_back(slug);
  }
  Status first;
  auto keep = [&first](Status s) {
    // `first` stays ok until something fails, and later failures do not replace it.
    if (!s && first) first = std::move(s);
  };
  for (const auto& slug : open) keep(open_hud_overlay(slug, port));
  bool toolkit_ran = false;
  {
    auto& slot = toolkit();
    std::lock_guard<std::mutex> lock(slot.mutex);
    if (slot.child && still_running(*slot.child)) {
      auto child = std::move(*slot.child);
      // The slot must be emptied and its lock released before the reopening below, since
      // open_observer_toolkit locks it again and would return early for a running child.
      slot.child.reset();
      end_child(child);
      toolkit_ran = true;
    }
  }
  if (toolkit_ran) keep(open_observer_toolkit(port));
  return first;
}

void kill_all_overlays() {
  {
    auto& t = overlays();
    std::lock_guard<std::mutex> lock(t.mutex);
    auto taken = std::move(t.by_slug);
    // A moved-from map has no guaranteed content, so the clear makes sure that a second call finds
    // nothing.
    t.by_slug.clear();
    for (auto& [slug, child] : taken) end_child(child);
  }
  auto& slot = toolkit();
  std::lock_guard<std::mutex> lock(slot.mutex);
  if (slot.child) {
    auto child = std::move(*slot.child);
    slot.child.reset();
    end_child(child);
  }
}

}  // namespace mokrel

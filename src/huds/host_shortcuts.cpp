#include "huds/host_shortcuts.hpp"

#include <chrono>
#include <future>
#include <memory>

#include "host/app.hpp"
#include "host/shortcut.hpp"
#include "huds/hud_keybinds.hpp"

namespace mokrel {
namespace {

// Command bodies run on the command thread, while X11 grabs belong to the main thread:
// each change is posted there and its outcome awaited (bounded, so an exiting main loop
// cannot hang a command).
constexpr auto kMainThreadWait = std::chrono::seconds(5);

class HostShortcuts : public ShortcutFacility {
 public:
  explicit HostShortcuts(host::App& app) : app_(app) {}

  Status parse(const std::string& accel) override { return host::parse_shortcut(accel); }

  Status add(const std::string& accel, std::function<void(bool)> on_event) override {
    return on_main([this, accel, on_event = std::move(on_event)]() {
      return host::register_shortcut(app_, accel, [on_event](host::ShortcutState s) {
        on_event(s == host::ShortcutState::Pressed);
      });
    });
  }

  Status remove(const std::string& accel) override {
    return on_main([this, accel]() { return host::unregister_shortcut(app_, accel); });
  }

 private:
  Status on_main(std::function<Status()> fn) {
    auto done = std::make_shared<std::promise<Status>>();
    auto answer = done->get_future();
    app_.post([fn = std::move(fn), done]() { done->set_value(fn()); });
    if (answer.wait_for(kMainThreadWait) != std::future_status::ready)
      return err("the main thread did not answer");
    return answer.get();
  }

  host::App& app_;
};

}  // namespace

void use_host_shortcuts(host::App& app) { set_shortcut_facility(std::make_shared<HostShortcuts>(app)); }

}  // namespace mokrel

#include "huds/host_shortcuts.hpp"

#include <chrono>
#include <memory>
#include <mutex>

#include "host/app.hpp"
#include "host/main_call.hpp"
#include "host/shortcut.hpp"
#include "huds/hud_keybinds.hpp"

namespace mokrel {
namespace {

// Command bodies run on the command thread, while X11 grabs belong to the main thread:
// each change is posted there and its outcome awaited (bounded, so an exiting main loop
// cannot hang a command). A registration the wait gave up on is called off, so no grab
// outlives the failure the keybind log reported.
constexpr auto kMainThreadWait = std::chrono::seconds(5);

class HostShortcuts : public ShortcutFacility {
 public:
  explicit HostShortcuts(host::App& app)
      : app_(app), post_([&app](std::function<void()> fn) { app.post(std::move(fn)); }) {}

  Status parse(const std::string& accel) override { return host::parse_shortcut(accel); }

  Status add(const std::string& accel, std::function<void(bool)> on_event,
             std::function<void(host::ShortcutWait)> on_wait) override {
    return host::add_on_main(
        post_,
        [this, accel, on_event = std::move(on_event), on_wait = std::move(on_wait)]() -> Status {
          auto r = host::register_shortcut(
              app_, accel,
              [on_event](host::ShortcutState s) { on_event(s == host::ShortcutState::Pressed); },
              on_wait);
          if (!r) return std::move(r).take_error();
          on_wait(*r);
          return {};
        },
        [this, accel] { (void)host::unregister_shortcut(app_, accel); }, wait());
  }

  Status remove(const std::string& accel) override {
    return host::remove_on_main(
        post_, [this, accel]() { return host::unregister_shortcut(app_, accel); }, wait());
  }

  // Answers nothing for every accelerator when the main thread does not answer in time.
  std::vector<std::string> keys(const std::vector<std::string>& accels) override {
    auto out = std::make_shared<std::vector<std::string>>(accels.size());
    auto answer = std::make_shared<std::vector<std::string>>();
    std::mutex* m = &mutex_;
    Status s = host::remove_on_main(
        post_,
        [this, accels, answer, m]() -> Status {
          auto keys = host::shortcut_keys(app_, accels);
          std::lock_guard<std::mutex> lock(*m);
          *answer = std::move(keys);
          return {};
        },
        wait());
    std::lock_guard<std::mutex> lock(mutex_);
    if (s && answer->size() == accels.size()) *out = *answer;
    return *out;
  }

  Status pause(bool paused) override {
    return host::remove_on_main(
        post_, [this, paused]() { return host::pause_shortcuts(app_, paused); }, wait());
  }

 private:
  static host::AnswerWait wait() { return host::wait_at_most(kMainThreadWait); }

  host::App& app_;
  host::Post post_;
  std::mutex mutex_;
};

}  // namespace

void use_host_shortcuts(host::App& app) {
  set_shortcut_facility(std::make_shared<HostShortcuts>(app));
}

}  // namespace mokrel

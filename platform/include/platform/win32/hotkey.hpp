// System-wide keyboard shortcuts on Windows (RegisterHotKey), delivered on a thread of their
// own that owns a message queue. Presses only: Windows reports no release of a hotkey.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "base/result.hpp"

namespace mokrel::platform::win32 {

struct HotkeySpec {
  uint32_t modifiers = 0;  // MOD_ALT, MOD_CONTROL, MOD_SHIFT, MOD_WIN
  uint32_t key = 0;        // a virtual-key code, e.g. 'K' or VK_F9
};

class HotkeyThread {
 public:
  // `on_press` runs on the hotkey thread with the id given at registration.
  explicit HotkeyThread(std::function<void(int id)> on_press);
  ~HotkeyThread();
  HotkeyThread(const HotkeyThread&) = delete;
  HotkeyThread& operator=(const HotkeyThread&) = delete;

  // Fails with the system's text, e.g. when another program holds the same combination.
  Status add(int id, HotkeySpec spec);
  Status remove(int id);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace mokrel::platform::win32

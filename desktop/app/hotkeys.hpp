// The program's own hotkeys: system-wide shortcuts that send an event to the page.
#pragma once

namespace mokrel {

struct Hotkey {
  const char* shortcut;
  const char* event;
};

inline constexpr Hotkey kHotkeys[] = {
    {"Alt+R", "mokrel:toggle-swap-sides"},
    {"Alt+Shift+R", "mokrel:replays-play"},
    {"Alt+Shift+S", "mokrel:replays-stop"},
};

}  // namespace mokrel

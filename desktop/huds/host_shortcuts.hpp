// Connects the HUD keybinds to the desktop host's global shortcuts.
#pragma once

namespace host {
class App;
}

namespace mokrel {

// From now on the keybind commands register their shortcuts with `app` (on its main thread).
// `app` must outlive every later keybind command.
void use_host_shortcuts(host::App& app);

}  // namespace mokrel

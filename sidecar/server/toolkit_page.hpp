// The observer-toolkit page served at /hud/toolkit/: a small live view of the game state
// that the sidecar holds, fed by /ws. The page is toolkit_page.html, compiled in at build time.
#pragma once

#include <string_view>

namespace tavrel {

extern const std::string_view kToolkitPage;

}  // namespace tavrel

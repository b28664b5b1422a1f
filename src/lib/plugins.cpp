#include "lib/plugins.hpp"

namespace mokrel {

void register_plugins(host::App& app) { (void)app; }

}  // namespace mokrel

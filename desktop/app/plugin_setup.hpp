#pragma once

#include "host/app.hpp"

namespace mokrel {

// Registers the framework plugins of the main process, in their fixed order.
void register_plugins(host::App& app);

}  // namespace mokrel

// Build-time facts of the application: names, version, identifier, what the page may call.
#pragma once

#include <string>
#include <vector>

#include "host/app.hpp"

namespace mokrel {

// The framework configuration shared by all three modes. `automation` lets WebDriver
// drive the main window (end-to-end tests).
host::AppConfig app_config(bool automation);

// Plugin operations the main window's pages may call ("plugin:<name>|<op>").
const std::vector<std::string>& allowed_plugin_ops();

}  // namespace mokrel

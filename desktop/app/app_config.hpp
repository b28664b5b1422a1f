// Build-time facts of the application: names, version, identifier, what the page may call.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "host/app.hpp"

namespace mokrel {

// The framework configuration shared by all three modes. `automation` lets WebDriver
// drive the main window (end-to-end tests).
host::AppConfig app_config(bool automation);

// The language choice the page keeps in `settings_file` (its member `language`); empty when the
// file is missing or unreadable or keeps none.
std::string kept_language(const std::filesystem::path& settings_file);

// Plugin operations the main window's pages may call ("plugin:<name>|<op>").
const std::vector<std::string>& allowed_plugin_ops();

}  // namespace mokrel

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "host/app.hpp"

namespace mokrel {

// Reads the command line, picks the mode and runs it; returns the process exit status.
int run(const std::vector<std::string>& args);

mokrel::Status setup_overlay(host::App& app, const std::string& slug, uint16_t port);
mokrel::Status setup_toolkit(host::App& app, uint16_t port);

// Overlay and toolkit window settings (pure, so they can be checked without a display).
host::WindowOptions overlay_window(const std::string& slug, uint16_t port,
                                   std::optional<host::MonitorInfo> monitor);
host::WindowOptions toolkit_window(uint16_t port);

// Main mode (main_mode.cpp).
int run_main(const std::vector<std::string>& args);

}  // namespace mokrel

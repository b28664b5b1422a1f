// Opening a web or mail address with the desktop's default handler. Only http, https and
// mailto addresses are opened; the address goes to the launcher as one argument, never
// through a shell.
#pragma once

#include <string>

#include "base/result.hpp"

namespace host::plugins {

// Empty error when `url` may be opened.
mokrel::Status check_url(const std::string& url);

// Checks `url`, then starts `launcher url` detached.
mokrel::Status open_url(const std::string& url, const std::string& launcher = "xdg-open");

}  // namespace host::plugins

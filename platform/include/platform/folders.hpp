// Where the operating system keeps the user's folders. On Windows these are the known
// folders; here they follow the XDG base directories.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace mokrel::platform {

// Roaming application data: $XDG_CONFIG_HOME, else ~/.config.
std::optional<std::filesystem::path> roaming_app_data();
// Local application data: $XDG_DATA_HOME, else ~/.local/share.
std::optional<std::filesystem::path> local_app_data();
// The user's profile folder: $HOME.
std::optional<std::filesystem::path> user_profile();
// The running executable and the folder that holds it.
std::filesystem::path executable_path();
std::filesystem::path executable_dir();
// The program that shows a folder in the desktop's file manager: xdg-open here, Explorer on
// Windows.
const char* file_manager_program();
// Starts it on `folder` without waiting for it. The error is the spawn's.
Status show_folder(const std::filesystem::path& folder);
// Extra roots searched where Windows would try drive letters. Taken from
// $MOKREL_DRIVE_ROOTS (colon-separated); empty when unset.
std::vector<std::filesystem::path> drive_roots();

}  // namespace mokrel::platform

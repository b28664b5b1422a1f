/*
 * Shows the logs folder in the system's viewer; logs_dir creates it first, so there is a folder to
 * open.
 */
#include "services/logs_folder.hpp"

#include <fmt/format.h>

#include "platform/folders.hpp"
#include "services/data_dir.hpp"

namespace mokrel {

Status open_logs_folder() {
  auto logs = logs_dir();
  if (!logs) return std::move(logs).take_error();
  if (auto st = platform::show_folder(*logs); !st)
    return err(fmt::format("spawn explorer: {}", st.error()));
  return {};
}

}  // namespace mokrel

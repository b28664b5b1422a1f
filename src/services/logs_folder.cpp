/*
 * Opens the logs folder in the desktop's file manager through a detached xdg-open, returning an
 * error when the folder cannot be determined or the spawn fails.
 */
#include "services/logs_folder.hpp"

#include <fmt/format.h>

#include "platform/process.hpp"
#include "services/data_dir.hpp"

namespace mokrel {

Status open_logs_folder() {
  auto logs = logs_dir();
  if (!logs) return std::move(logs).take_error();
  platform::SpawnOptions opts;
  opts.program = "xdg-open";  // the desktop's stand-in for explorer
  opts.args = {logs->string()};
  opts.detach = true;
  auto child = platform::spawn(opts);
  if (!child) return err(fmt::format("spawn explorer: {}", child.error()));
  return {};
}

}  // namespace mokrel

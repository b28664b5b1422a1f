/*
 * Hands the folder to the desktop's file manager as a single UTF-8 argument, detached, so success
 * only means the program started.
 */
#include "platform/folders.hpp"
#include "platform/path_utf8.hpp"
#include "platform/process.hpp"

namespace mokrel::platform {

Status show_folder(const std::filesystem::path& folder) {
  SpawnOptions opts;
  opts.program = file_manager_program();
  opts.args = {path_to_utf8(folder)};
  opts.detach = true;
  auto child = spawn(opts);
  if (!child) return std::move(child).take_error();
  return {};
}

}  // namespace mokrel::platform

/*
 * Lets callers write files by UTF-8 path text: both functions convert the path, then pass the
 * platform writer's status back unchanged.
 */
#include "game/file_write.hpp"

#include "platform/atomic_file.hpp"
#include "platform/file_io.hpp"
#include "platform/path_utf8.hpp"

namespace mokrel {

Status write_file_in_place(const std::string& path, std::string_view bytes) {
  return platform::write_file_in_place(platform::path_from_utf8(path), bytes);
}

Status write_file_replacing(const std::string& path, std::string_view bytes) {
  return platform::write_file_atomic(platform::path_from_utf8(path), bytes);
}

}  // namespace mokrel

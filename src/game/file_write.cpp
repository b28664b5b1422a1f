/*
 * Writes a file either through a descriptor opened on it or through the platform's atomic writer.
 */
#include "game/file_write.hpp"

#include <cstring>

#include "platform/atomic_file.hpp"
#include "platform/file_io.hpp"
#include "platform/path_utf8.hpp"

namespace mokrel {

Status write_file_in_place(const std::string& path, std::string_view bytes) {
  auto fd = platform::open_write(platform::path_from_utf8(path));
  if (!fd) return std::move(fd).take_error();
  int e = platform::write_all(*fd, bytes);
  int closed = platform::close_fd(*fd);
  // The descriptor is closed even after a failed write; the write's error wins, and a close error
  // alone still fails the call.
  if (e == 0) e = closed;
  if (e != 0) return err(std::strerror(e));
  return {};
}

Status write_file_replacing(const std::string& path, std::string_view bytes) {
  return platform::write_file_atomic(platform::path_from_utf8(path), bytes);
}

}  // namespace mokrel

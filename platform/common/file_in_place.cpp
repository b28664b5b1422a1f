/*
 * Writes straight into the target file, so a failure midway can leave it incomplete.
 */
#include <cstring>

#include "platform/atomic_file.hpp"
#include "platform/file_io.hpp"

namespace mokrel::platform {

Status write_file_in_place(const std::filesystem::path& p, std::string_view bytes) {
  auto fd = open_write(p);
  if (!fd) return std::move(fd).take_error();
  int e = write_all(*fd, bytes);
  // Closes even after a failed write; the write's own error is the one reported.
  int closed = close_fd(*fd);
  if (e == 0) e = closed;
  if (e != 0) return err(std::strerror(e));
  return {};
}

}  // namespace mokrel::platform

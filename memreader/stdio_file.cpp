/*
 * Reads a caller's stream to its end in 4096-byte pieces and closes it, or writes text and leaves
 * the stream open.
 */
#include "stdio_file.hpp"

namespace plovik {

bool read_and_close(std::FILE* f, std::string& out) {
  if (!f) return false;
  out.clear();
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  std::fclose(f);
  return true;
}

void write_flushed(std::FILE* f, const std::string& text) {
  if (!f) return;
  std::fwrite(text.data(), 1, text.size(), f);
  std::fflush(f);
}

}  // namespace plovik

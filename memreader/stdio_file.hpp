// The C runtime's file streams as both real platforms use them for the offsets file and the
// log; each platform only opens the stream its own way.
#pragma once

#include <cstdio>
#include <string>

namespace plovik {

// Reads the rest of `f` into `out` and closes it; false when `f` is null.
bool read_and_close(std::FILE* f, std::string& out);
// Writes the text and flushes it at once; nothing when `f` is null.
void write_flushed(std::FILE* f, const std::string& text);

}  // namespace plovik

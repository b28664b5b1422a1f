// The pieces of JSON text the reader's messages are made of, appended to a buffer that is
// reused from one message to the next: numbers exactly as printf's %d, %u and %.<n>f print
// them, and string literals.
#pragma once

#include <cstdint>
#include <string>

namespace plovik {

void append_int(std::string& out, int64_t v);
void append_uint(std::string& out, uint64_t v);
// Fixed notation with 0 to 3 decimals, rounded to nearest with ties to even as printf does:
// the same text as printf("%.<decimals>f", v), a negative zero keeping its sign.
void append_fixed(std::string& out, double v, int decimals);
// A NUL-terminated byte string as a JSON string literal.
void append_json_string(std::string& out, const char* text);

}  // namespace plovik

// The memory reader's secret: made anew at every start, written into the reader's offsets
// when it is prepared, and the first line the reader sends on a connection. A sender that
// does not know it (any other local program) is closed before any of its lines count.
#pragma once

#include <string>
#include <string_view>

namespace tavrel {

// 32 random hex digits.
std::string make_reader_secret();

// Whether `line`, a connection's first line, is the secret line {"secret":"<secret>"}. Takes
// as long for every line of a given length, wherever it first differs.
bool is_secret_line(std::string_view line, std::string_view secret);

}  // namespace tavrel

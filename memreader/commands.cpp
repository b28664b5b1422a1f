/*
 * Takes the number out of one stride line: the word must open the line, blanks and one sign may
 * follow, and text after the digits is ignored.
 */
#include "commands.hpp"

namespace plovik {

namespace {
bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
}  // namespace

bool parse_stride(std::string_view line, int& stride) {
  constexpr std::string_view kWord = "stride";
  if (line.substr(0, kWord.size()) != kWord) return false;
  size_t i = kWord.size();
  while (i < line.size() && is_space(line[i])) ++i;
  bool negative = false;
  if (i < line.size() && (line[i] == '+' || line[i] == '-')) {
    negative = line[i] == '-';
    ++i;
  }
  size_t digits = 0;
  long long v = 0;
  for (; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i, ++digits) {
    // Growth stops once v passes 64, so 99999999999999999999 ends as 99 and cannot overflow.
    if (v <= kMaxStride) v = v * 10 + (line[i] - '0');  // beyond the range it stays out of it
  }
  if (digits == 0) return false;
  if (negative) v = -v;
  if (v < kMinStride || v > kMaxStride) return false;
  stride = static_cast<int>(v);
  return true;
}

}  // namespace plovik

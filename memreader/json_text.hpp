// The pieces of JSON text the reader's messages are made of, appended to a buffer that is
// reused from one message to the next: numbers exactly as printf's %d, %u and %.<n>f print
// them, and string literals.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace plovik {

// Writes at the end of a string through a cursor into room made ahead, so that a piece of
// text costs a bounds check and a copy rather than a call into the string. While it writes,
// the string's size covers the room as well; finish() (and the destructor) cuts it back to
// the text written. Nothing else may change the string before then.
class TextWriter {
 public:
  explicit TextWriter(std::string& out) : out_(out), start_(out.size()) { grow(0); }
  ~TextWriter() { finish(); }
  TextWriter(const TextWriter&) = delete;
  TextWriter& operator=(const TextWriter&) = delete;

  // A cursor with room for n more bytes; advance() past what was written there.
  char* room(size_t n) {
    if (static_cast<size_t>(end_ - p_) < n) grow(n);
    return p_;
  }
  void advance(char* to) { p_ = to; }

  void put(char c) { *room(1) = c, ++p_; }
  void put(const char* text, size_t n) {
    std::memcpy(room(n), text, n);
    p_ += n;
  }
  // A literal piece of the message.
  template <size_t N>
  void put(const char (&text)[N]) {
    put(text, N - 1);
  }
  // A comma before every element but the first.
  void put_sep(bool first) {
    if (!first) put(',');
  }
  // Bytes written since the writer began.
  size_t written() const { return static_cast<size_t>(p_ - out_.data()) - start_; }
  void finish() { out_.resize(static_cast<size_t>(p_ - out_.data())); }

 private:
  void grow(size_t n);
  std::string& out_;
  size_t start_;
  char* p_ = nullptr;
  char* end_ = nullptr;
};

void append_int(TextWriter& out, int64_t v);
void append_uint(TextWriter& out, uint64_t v);
// Fixed notation with 0 to 3 decimals, rounded to nearest with ties to even as printf does:
// the same text as printf("%.<decimals>f", v), a negative zero keeping its sign.
void append_fixed(TextWriter& out, double v, int decimals);
// The same for each of `count` values, as a JSON array.
void append_fixed_array(TextWriter& out, const double* v, int count, int decimals);
// A NUL-terminated byte string as a JSON string literal.
void append_json_string(TextWriter& out, const char* text);

// The same at the end of a string.
void append_int(std::string& out, int64_t v);
void append_uint(std::string& out, uint64_t v);
void append_fixed(std::string& out, double v, int decimals);
void append_json_string(std::string& out, const char* text);

}  // namespace plovik

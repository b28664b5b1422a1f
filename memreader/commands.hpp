// Lines the harvester sends back: "stride N" sets the least tick distance between tick
// messages.
#pragma once

#include <string>
#include <string_view>

namespace plovik {

constexpr int kMinStride = 1;
constexpr int kMaxStride = 64;
// Longest unfinished line kept; a longer one is dropped up to its line feed.
constexpr size_t kMaxCommandText = 1024;

// Bytes received that do not yet end in a line feed; kept across connections.
struct CommandText {
  std::string text;
  bool discarding = false;  // inside an overlong line, waiting for its line feed
};

// The number of a "stride %d" line, when the line is one and the number lies in 1..64.
bool parse_stride(std::string_view line, int& stride);

// Appends received bytes and calls on_stride(n) for each complete stride line, in order.
template <class F>
void take_command_bytes(CommandText& c, std::string_view bytes, F&& on_stride) {
  while (!bytes.empty()) {
    size_t lf = bytes.find('\n');
    std::string_view part = bytes.substr(0, lf);
    bytes = lf == std::string_view::npos ? std::string_view() : bytes.substr(lf + 1);
    if (!c.discarding) {
      if (c.text.size() + part.size() > kMaxCommandText) {
        c.text.clear();
        c.discarding = true;
      } else {
        c.text.append(part);
      }
    }
    if (lf == std::string_view::npos) break;
    int n = 0;
    if (!c.discarding && parse_stride(c.text, n)) on_stride(n);
    c.text.clear();
    c.discarding = false;
  }
}

}  // namespace plovik

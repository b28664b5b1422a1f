/*
 * Turns the command line into a mode choice by matching whole, case-sensitive elements; toolkit is
 * tested first and so wins when both mode flags are present, and port text that does not parse
 * falls back to kSidecarPort.
 */
#include "core/process_modes.hpp"

#include <algorithm>
#include <optional>

namespace mokrel {
namespace {

// The element right after the first occurrence of `flag`, if any.
std::optional<std::string> value_of(const std::vector<std::string>& args, const std::string& flag) {
  auto it = std::find(args.begin(), args.end(), flag);
  if (it == args.end() || it + 1 == args.end()) return std::nullopt;
  return *(it + 1);
}

}  // namespace

bool has_flag(const std::vector<std::string>& args, const std::string& flag) {
  return std::find(args.begin(), args.end(), flag) != args.end();
}

uint16_t parse_port(const std::string& text) {
  size_t i = 0;
  if (i < text.size() && text[i] == '+') ++i;
  if (i == text.size()) return kSidecarPort;
  uint32_t v = 0;
  for (; i < text.size(); ++i) {
    char c = text[i];
    if (c < '0' || c > '9') return kSidecarPort;
    v = v * 10 + static_cast<uint32_t>(c - '0');
    // Checked after every digit, so v is at most 65535 before the next one and 65535 * 10 + 9 =
    // 655359 fits in 32 bits, however long the text is.
    if (v > 65535) return kSidecarPort;
  }
  return static_cast<uint16_t>(v);
}

ModeChoice choose_mode(const std::vector<std::string>& args) {
  ModeChoice c;
  if (has_flag(args, "--toolkit")) {
    c.mode = Mode::Toolkit;
    if (auto v = value_of(args, "--toolkit-port")) c.port = parse_port(*v);
  } else if (has_flag(args, "--overlay")) {
    c.mode = Mode::Overlay;
    if (auto v = value_of(args, "--overlay-slug")) c.slug = *v;
    if (auto v = value_of(args, "--overlay-port")) c.port = parse_port(*v);
  }
  return c;
}

}  // namespace mokrel

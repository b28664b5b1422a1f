// The three process modes of mokrel_desktop, chosen from the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace mokrel {

inline constexpr uint16_t kSidecarPort = 9940;

enum class Mode { Main, Overlay, Toolkit };

struct ModeChoice {
  Mode mode = Mode::Main;
  std::string slug;              // overlay only
  uint16_t port = kSidecarPort;  // overlay and toolkit
};

// `args` includes the program path as its first element.
ModeChoice choose_mode(const std::vector<std::string>& args);

// An optional '+', then one or more ASCII digits, value at most 65535; else 9940.
uint16_t parse_port(const std::string& text);

// Whole-element flag test, for flags outside the mode choice (such as --automation).
bool has_flag(const std::vector<std::string>& args, const std::string& flag);

}  // namespace mokrel

// The memory reader's newline-delimited JSON stream: splitting bytes into lines and
// reading the messages we keep.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.hpp"

namespace tavrel {

// Gathers bytes as they arrive and hands out complete lines (without the line feed or a
// trailing carriage return). A line longer than the cap is dropped whole, up to its line
// feed, so a peer that never sends one cannot make us grow without end.
class LineSplitter {
 public:
  explicit LineSplitter(std::size_t max_line = 4 * 1024 * 1024) : max_line_(max_line) {}

  // Calls `on_line` for every line completed by `bytes`.
  void feed(std::string_view bytes, const std::function<void(std::string_view)>& on_line);
  void reset() {
    pending_.clear();
    dropping_ = false;
  }
  std::size_t dropped() const { return dropped_; }

 private:
  std::size_t max_line_;
  std::string pending_;
  bool dropping_ = false;
  std::size_t dropped_ = 0;
};

struct HarvesterHello {
  std::int64_t version = 0;
  std::int64_t game_build = 0;
  std::int64_t offsets_build = 0;
  std::string missing;
};

enum class HarvesterKind { hello, tick, roster, other, invalid };

struct HarvesterMessage {
  HarvesterKind kind = HarvesterKind::invalid;
  HarvesterHello hello;              // for hello
  std::optional<std::int64_t> tick;  // for tick messages, when given
  mokrel::Json body;                 // the whole message, for ticks and rosters
};

// What the first bytes of a connection to the reader port say about its sender. A web page
// can reach the port only with HTTP, whose request line starts with a method token and a
// blank; the reader's lines start with a JSON object.
enum class Opening { need_more, http, reader };
Opening classify_opening(std::string_view first_bytes);

// Reads one line. Anything that is not a JSON object is `invalid`.
HarvesterMessage parse_harvester_line(std::string_view line);

}  // namespace tavrel

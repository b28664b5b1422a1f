// Byte arguments that reached the host on the binary path (a POST to __ipc/<id>/<key>) and
// wait for the message of their call. Each belongs to a window and a call id. The message
// claims its call's uploads; a refused message, a reloading page and time drop them, so no
// upload stays in memory once nothing will claim it.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "host/json.hpp"

namespace host {

class PendingUploads {
 public:
  using Clock = std::chrono::steady_clock;
  // How long an upload waits for its message.
  static constexpr Clock::duration kLifetime = std::chrono::seconds(30);

  // `id_key` is the path after __ipc/, percent-decoded: "<id>/<argument key>". A later
  // upload for the same window, call and key replaces the earlier one.
  void put(const std::string& window, const std::string& id_key, std::vector<uint8_t> bytes,
           Clock::time_point now);
  // Takes every upload of the call out. Arguments of `args` marked {"$blob": ...} get their
  // bytes, by argument key; uploads that no argument names are dropped.
  std::map<std::string, std::vector<uint8_t>> claim(const std::string& window, double id,
                                                    const Json& args);
  // Drops every upload of the call (its message was refused).
  void drop_call(const std::string& window, double id);
  // Drops every upload of the window (its page is loading anew).
  void drop_window(const std::string& window);
  // Drops uploads older than kLifetime; returns when the next one is due, if any remain.
  std::optional<Clock::time_point> expire(Clock::time_point now);

  size_t total_bytes() const;

 private:
  struct Upload {
    std::vector<uint8_t> bytes;
    Clock::time_point due;
  };
  // (window, call id text, argument key)
  std::map<std::tuple<std::string, std::string, std::string>, Upload> uploads_;
};

// The call id as the bridge writes it into the upload path ("7", "12").
std::string call_id_text(double id);

}  // namespace host

// Byte arguments that reached the host on the binary path (a POST to __ipc/<id>/<key>) and
// wait for the message of their call. Each belongs to a window and a call id. The message
// claims its call's uploads; a refused message, a reloading page and time drop them, so no
// upload stays in memory once nothing will claim it.
//
// A large argument comes in pieces, each a POST naming its offset and the whole length, sent
// side by side; the upload is whole once every byte has come. Bodies are read while the main
// loop goes on: between `begin` and `finish` a body is in flight, and whatever drops a stored
// upload cancels the bodies in flight for it too, so their bytes are dropped when they arrive.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "host/json.hpp"
#include "base/result.hpp"

namespace host {

// Where an upload's body goes: the whole argument, or its bytes from `offset` on.
struct UploadPlace {
  size_t offset = 0;
  std::optional<size_t> total;  // none: the body is the whole argument
};

class PendingUploads {
 public:
  using Clock = std::chrono::steady_clock;
  // How long an upload waits for its message (or its next piece).
  static constexpr Clock::duration kLifetime = std::chrono::seconds(30);
  // The longest argument taken in pieces.
  static constexpr size_t kMaxTotal = size_t(1) << 30;

  using Place = UploadPlace;
  // Reads the X-Mokrel-Offset and X-Mokrel-Total headers (both or neither) of a piece.
  static mokrel::Result<Place> parse_place(const char* offset, const char* total);

  // `id_key` is the path after __ipc/, percent-decoded: "<id>/<argument key>". A later
  // whole upload for the same window, call and key replaces the earlier one.
  void put(const std::string& window, const std::string& id_key, std::vector<uint8_t> bytes,
           Clock::time_point now);

  // A body being read; `finish` places it, `abandon` forgets it.
  using Ticket = uint64_t;
  Ticket begin(const std::string& window, const std::string& id_key, Place place = {});
  enum class Landed { Stored, Cancelled, Refused };
  // Places the bytes of a begun body. Cancelled: the upload was dropped meanwhile (or the
  // ticket was finished already). Refused: the piece does not fit the upload (past its end,
  // over another piece, another total), which drops the whole upload.
  Landed finish(Ticket ticket, std::vector<uint8_t> bytes, Clock::time_point now);
  void abandon(Ticket ticket);
  size_t in_flight() const { return in_flight_.size(); }

  // Takes every upload of the call out. Arguments of `args` marked {"$blob": ...} get the
  // bytes of their whole upload, by argument key; uploads that no argument names, and
  // uploads still missing pieces, are dropped.
  std::map<std::string, std::vector<uint8_t>> claim(const std::string& window, double id,
                                                    const Json& args);
  // Drops every upload of the call (its message was refused), stored or in flight.
  void drop_call(const std::string& window, double id);
  // Drops every upload of the window (its page is loading anew or it closed).
  void drop_window(const std::string& window);
  // Drops uploads older than kLifetime; returns when the next one is due, if any remain.
  std::optional<Clock::time_point> expire(Clock::time_point now);

  size_t total_bytes() const;

 private:
  using Key = std::tuple<std::string, std::string, std::string>;  // window, call id text, argument
  struct Upload {
    std::vector<uint8_t> bytes;
    std::optional<size_t> total;      // set for an upload in pieces
    std::map<size_t, size_t> pieces;  // offset → length of the pieces placed so far
    size_t received = 0;
    Clock::time_point due;
    bool whole() const { return !total || received == *total; }
  };
  struct InFlight {
    Key key;
    Place place;
  };
  std::map<Key, Upload> uploads_;
  std::map<Ticket, InFlight> in_flight_;
  Ticket next_ticket_ = 1;
  Landed place_piece(const InFlight& to, std::vector<uint8_t> bytes, Clock::time_point now);
  void cancel_in_flight(const std::string& window, const std::string* id);
};

// The call id as the bridge writes it into the upload path ("7", "12").
std::string call_id_text(double id);

}  // namespace host

/*
 * Keeps uploaded bytes by window, call and argument until the call's message claims them. begin
 * records where a body will go, finish moves it from in_flight_ to uploads_, directly or through
 * place_piece, and claim takes it out. Dropping a call or window must clean both maps, or a body
 * still being read would land after its call was over. expire looks at stored uploads only.
 */
#include "pending_uploads.hpp"

#include <charconv>
#include <cstring>
#include <sstream>

namespace host {

std::string call_id_text(double id) {
  std::ostringstream s;
  // The default of 6 digits would turn 1234567 into "1.23457e+06", which would not match an id
  // written out in the path.
  s.precision(17);
  s << id;
  return s.str();
}

namespace {

// "<id>/<argument key>" split in two; no slash means no key.
std::pair<std::string, std::string> split_id_key(const std::string& id_key) {
  auto slash = id_key.find('/');
  return {id_key.substr(0, slash),
          slash == std::string::npos ? std::string() : id_key.substr(slash + 1)};
}

std::optional<size_t> decimal(const char* text) {
  size_t n = 0;
  const char* end = text + std::strlen(text);
  auto [p, ec] = std::from_chars(text, end, n);
  // Only digits pass: from_chars takes no leading space or sign for a size_t, stopping before the
  // end rejects "1 ", and a number too large sets ec.
  if (ec != std::errc() || p != end || p == text) return std::nullopt;
  return n;
}

}  // namespace

mokrel::Result<PendingUploads::Place> PendingUploads::parse_place(const char* offset,
                                                                  const char* total) {
  if (offset == nullptr && total == nullptr) return Place{};
  if (offset == nullptr || total == nullptr)
    return mokrel::err("a piece names its offset and total");
  auto o = decimal(offset);
  auto t = decimal(total);
  if (!o || !t) return mokrel::err("a piece's offset and total are decimal numbers");
  if (*t > kMaxTotal) return mokrel::err("the argument is too long to upload");
  // This also refuses a total of 0. place_piece relies on offset < total when it subtracts them.
  if (*o >= *t) return mokrel::err("the piece starts past the argument's end");
  return Place{*o, *t};
}

void PendingUploads::put(const std::string& window, const std::string& id_key,
                         std::vector<uint8_t> bytes, Clock::time_point now) {
  (void)finish(begin(window, id_key), std::move(bytes), now);
}

PendingUploads::Ticket PendingUploads::begin(const std::string& window, const std::string& id_key,
                                             Place place) {
  auto [id, key] = split_id_key(id_key);
  Ticket t = next_ticket_++;
  in_flight_[t] = InFlight{{window, std::move(id), std::move(key)}, place};
  return t;
}

PendingUploads::Landed PendingUploads::finish(Ticket ticket, std::vector<uint8_t> bytes,
                                              Clock::time_point now) {
  auto it = in_flight_.find(ticket);
  if (it == in_flight_.end()) return Landed::Cancelled;
  InFlight to = std::move(it->second);
  // Taken out before placing, so a second finish of the ticket finds nothing and gives Cancelled.
  in_flight_.erase(it);
  if (!to.place.total) {
    uploads_[to.key] = Upload{std::move(bytes), std::nullopt, {}, 0, now + kLifetime};
    return Landed::Stored;
  }
  Landed landed = place_piece(to, std::move(bytes), now);
  if (landed == Landed::Refused) {
    // A broken upload is never claimed: drop it and whatever else is coming for it.
    uploads_.erase(to.key);
    for (auto f = in_flight_.begin(); f != in_flight_.end();)
      f = f->second.key == to.key ? in_flight_.erase(f) : std::next(f);
  }
  return landed;
}

PendingUploads::Landed PendingUploads::place_piece(const InFlight& to, std::vector<uint8_t> bytes,
                                                   Clock::time_point now) {
  size_t total = *to.place.total, offset = to.place.offset, n = bytes.size();
  auto [it, fresh] = uploads_.try_emplace(to.key);
  Upload& u = it->second;
  if (!fresh && u.total != total) {
    // What is stored is an earlier whole upload of the same key: this one replaces it.
    if (u.total) return Landed::Refused;
    u = Upload{};
    fresh = true;
  }
  if (fresh) {
    u.total = total;
    // Held, not filled: pieces mostly come in order and are appended, so no part of a large
    // upload is written twice and no single piece pays for clearing the whole.
    u.bytes.reserve(total);
  }
  // Compared with the room left, so that offset + n below cannot overflow.
  if (n == 0 || n > total - offset) return Landed::Refused;
  // Stored pieces never overlap, so only the two neighbours need a look. With four bytes stored at
  // 0, a piece at 3 is refused since 0 + 4 > 3; with a piece stored at 4, five bytes at 0 are
  // refused since 4 < 0 + 5.
  auto next = u.pieces.lower_bound(offset);
  if (next != u.pieces.end() && next->first < offset + n) return Landed::Refused;
  if (next != u.pieces.begin() && std::prev(next)->first + std::prev(next)->second > offset)
    return Landed::Refused;
  if (offset == u.bytes.size()) {
    u.bytes.insert(u.bytes.end(), bytes.begin(), bytes.end());
  } else {
    // A piece ahead of its predecessors, or one filling the gap they left.
    if (offset + n > u.bytes.size()) u.bytes.resize(offset + n);
    std::memcpy(u.bytes.data() + offset, bytes.data(), n);
  }
  u.pieces.emplace(offset, n);
  // Without overlaps this sum reaches the total only when every byte has come, which whole()
  // tests. The length of `bytes` would not do: a last piece landing first already brings it to the
  // total.
  u.received += n;
  u.due = now + kLifetime;
  return Landed::Stored;
}

void PendingUploads::abandon(Ticket ticket) { in_flight_.erase(ticket); }

// Bodies in flight are sorted by ticket, not by key, so the whole map is walked. A null `id` means
// every call of the window.
void PendingUploads::cancel_in_flight(const std::string& window, const std::string* id) {
  for (auto it = in_flight_.begin(); it != in_flight_.end();) {
    const auto& [w, call, key] = it->second.key;
    if (w == window && (id == nullptr || call == *id))
      it = in_flight_.erase(it);
    else
      ++it;
  }
}

std::map<std::string, std::vector<uint8_t>> PendingUploads::claim(const std::string& window,
                                                                  double id, const Json& args) {
  std::map<std::string, std::vector<uint8_t>> out;
  std::string call = call_id_text(id);
  // Keys sort by window, call and then argument, and the empty argument comes first, so the call's
  // uploads are one run from here.
  auto it = uploads_.lower_bound({window, call, std::string()});
  while (it != uploads_.end() && std::get<0>(it->first) == window &&
         std::get<1>(it->first) == call) {
    const std::string& key = std::get<2>(it->first);
    // Only the presence of "$blob" counts; its value is not read, and the argument's own key finds
    // the upload.
    auto arg = args.is_object() ? args.find(key) : args.end();
    if (args.is_object() && arg != args.end() && arg->is_object() && arg->contains("$blob") &&
        it->second.whole())
      out[key] = std::move(it->second.bytes);
    it = uploads_.erase(it);
  }
  cancel_in_flight(window, &call);
  return out;
}

void PendingUploads::drop_call(const std::string& window, double id) {
  (void)claim(window, id, Json());
}

void PendingUploads::drop_window(const std::string& window) {
  cancel_in_flight(window, nullptr);
  auto it = uploads_.lower_bound({window, std::string(), std::string()});
  while (it != uploads_.end() && std::get<0>(it->first) == window) it = uploads_.erase(it);
}

std::optional<PendingUploads::Clock::time_point> PendingUploads::expire(Clock::time_point now) {
  std::optional<Clock::time_point> next;
  for (auto it = uploads_.begin(); it != uploads_.end();) {
    // An upload due exactly at `now` is dropped, so a returned time is always later than `now`.
    if (it->second.due <= now) {
      it = uploads_.erase(it);
      continue;
    }
    if (!next || it->second.due < *next) next = it->second.due;
    ++it;
  }
  return next;
}

size_t PendingUploads::total_bytes() const {
  size_t n = 0;
  // Counts gaps filled with zeros ahead of a piece, but neither reserved room nor bodies in
  // flight.
  for (const auto& [k, u] : uploads_) n += u.bytes.size();
  return n;
}

}  // namespace host

#include "pending_uploads.hpp"

#include <sstream>

namespace host {

std::string call_id_text(double id) {
  std::ostringstream s;
  s.precision(17);
  s << id;
  return s.str();
}

void PendingUploads::put(const std::string& window, const std::string& id_key,
                         std::vector<uint8_t> bytes, Clock::time_point now) {
  auto slash = id_key.find('/');
  std::string id = id_key.substr(0, slash);
  std::string key = slash == std::string::npos ? std::string() : id_key.substr(slash + 1);
  uploads_[{window, id, key}] = Upload{std::move(bytes), now + kLifetime};
}

std::map<std::string, std::vector<uint8_t>> PendingUploads::claim(const std::string& window,
                                                                  double id, const Json& args) {
  std::map<std::string, std::vector<uint8_t>> out;
  std::string call = call_id_text(id);
  auto it = uploads_.lower_bound({window, call, std::string()});
  while (it != uploads_.end() && std::get<0>(it->first) == window &&
         std::get<1>(it->first) == call) {
    const std::string& key = std::get<2>(it->first);
    auto arg = args.is_object() ? args.find(key) : args.end();
    if (args.is_object() && arg != args.end() && arg->is_object() && arg->contains("$blob"))
      out[key] = std::move(it->second.bytes);
    it = uploads_.erase(it);
  }
  return out;
}

void PendingUploads::drop_call(const std::string& window, double id) {
  (void)claim(window, id, Json());
}

void PendingUploads::drop_window(const std::string& window) {
  auto it = uploads_.lower_bound({window, std::string(), std::string()});
  while (it != uploads_.end() && std::get<0>(it->first) == window) it = uploads_.erase(it);
}

std::optional<PendingUploads::Clock::time_point> PendingUploads::expire(Clock::time_point now) {
  std::optional<Clock::time_point> next;
  for (auto it = uploads_.begin(); it != uploads_.end();) {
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
  for (const auto& [k, u] : uploads_) n += u.bytes.size();
  return n;
}

}  // namespace host

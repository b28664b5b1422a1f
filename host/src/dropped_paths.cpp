/*
 * Pairs each window's drop with its page's request, whichever comes first. put answers a waiting
 * request or stores the drop; take answers from the store or leaves the request waiting, so a
 * window never has an entry in both maps. Times come from the caller, who must also run expire
 * when the next deadline is due.
 */
#include "dropped_paths.hpp"

#include <glib.h>
#include <sys/stat.h>

#include <algorithm>

namespace host {

namespace {

Json as_json(const LocalDrop& drop) {
  Json out = {{"files", Json::array()}, {"folders", Json::array()}, {"unreadable", Json::array()}};
  for (const auto& p : drop.files) out["files"].push_back(p);
  for (const auto& p : drop.folders) out["folders"].push_back(p);
  for (const auto& p : drop.unreadable) out["unreadable"].push_back(p);
  return out;
}

}  // namespace

void DroppedPaths::put(const std::string& window, LocalDrop drop, Clock::time_point now) {
  if (auto w = waiting_.find(window); w != waiting_.end()) {
    // The reply is moved out and the entry erased before the answer, so the callback finds the
    // maps already up to date.
    Reply reply = std::move(w->second.reply);
    waiting_.erase(w);
    held_.erase(window);
    reply.resolve(as_json(drop));
    return;
  }
  held_[window] = Held{std::move(drop), now + kLifetime};
}

void DroppedPaths::take(const std::string& window, Reply reply, Clock::time_point now) {
  // A drop put at 0 s is gone at exactly 5 s, the same limit expire uses.
  if (auto h = held_.find(window); h != held_.end() && now < h->second.due) {
    Json list = as_json(h->second.drop);
    held_.erase(h);
    reply.resolve(list);
    return;
  }
  held_.erase(window);
  if (auto w = waiting_.find(window); w != waiting_.end()) w->second.reply.resolve(as_json({}));
  waiting_[window] = Waiting{std::move(reply), now + kWait};
}

void DroppedPaths::drop_window(const std::string& window) {
  held_.erase(window);
  if (auto w = waiting_.find(window); w != waiting_.end()) {
    Reply reply = std::move(w->second.reply);
    waiting_.erase(w);
    reply.resolve(as_json({}));
  }
}

std::optional<DroppedPaths::Clock::time_point> DroppedPaths::expire(Clock::time_point now) {
  std::erase_if(held_, [now](const auto& h) { return now >= h.second.due; });
  // Late replies are answered after the loop, so a callback that changes the map cannot upset the
  // iteration.
  std::vector<Reply> late;
  for (auto it = waiting_.begin(); it != waiting_.end();) {
    if (now >= it->second.due) {
      late.push_back(std::move(it->second.reply));
      it = waiting_.erase(it);
    } else {
      ++it;
    }
  }
  for (auto& r : late) r.resolve(as_json({}));
  // The earliest deadline in either map, or nothing when both are empty: a drop due in 5 s and
  // another window's request due in 800 ms give 800 ms.
  std::optional<Clock::time_point> next;
  for (const auto& [w, h] : held_) next = next ? std::min(*next, h.due) : h.due;
  for (const auto& [w, q] : waiting_) next = next ? std::min(*next, q.due) : q.due;
  return next;
}

LocalDrop local_drop(const std::vector<std::string>& uris) {
  LocalDrop out;
  for (const auto& uri : uris) {
    if (g_ascii_strncasecmp(uri.c_str(), "file:", 5) != 0) continue;
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);
    // A file on another machine ("file://server/...") is not a local file.
    bool local = path != nullptr && (host == nullptr || g_ascii_strcasecmp(host, "localhost") == 0);
    struct stat st {};
    // stat comes first, so a missing path is left out even when its name is not UTF-8.
    if (local && ::stat(path, &st) == 0 && !g_utf8_validate(path, -1, nullptr)) {
      gchar* shown = g_filename_display_basename(path);
      out.unreadable.emplace_back(shown);
      g_free(shown);
    } else if (local && ::stat(path, &st) == 0) {
      // Anything else that exists, such as a socket or a device, is left out.
      if (S_ISREG(st.st_mode)) out.files.emplace_back(path);
      if (S_ISDIR(st.st_mode)) out.folders.emplace_back(path);
    }
    g_free(host);
    g_free(path);
  }
  return out;
}

}  // namespace host

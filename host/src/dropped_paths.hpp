// The local files and folders of the last drop onto each window's web view. The web view hands
// its page no path for a dropped file, so the host takes the drop's URI list from the toolkit
// and holds what it names a few seconds for that window's page, which takes it once. Each drop
// replaces the one before, also a drop that named no local file. The toolkit's data may come
// before or after the page's own drop event: a page that asks first waits briefly.
#pragma once

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "host/reply.hpp"

namespace host {

// What a drop's URI list names on this machine: regular files (links followed) and folders, in
// the list's order.
struct LocalDrop {
  std::vector<std::string> files, folders;
  // Files and folders whose path is no UTF-8, as their names show (the page could not name
  // them back to the host): they are refused by name, never handed on mangled.
  std::vector<std::string> unreadable;
};

class DroppedPaths {
 public:
  using Clock = std::chrono::steady_clock;
  // How long a drop's files wait for the page to take them.
  static constexpr Clock::duration kLifetime = std::chrono::seconds(5);
  // How long a page's request waits for a drop's files to arrive.
  static constexpr Clock::duration kWait = std::chrono::milliseconds(800);

  // A drop on the window, replacing any it held; a request waiting is answered.
  void put(const std::string& window, LocalDrop drop, Clock::time_point now);
  // Answers the window's drop ({"files": [...], "folders": [...], "unreadable": [...]}) and
  // forgets it; with none
  // held, waits up to kWait for a drop and then answers both lists empty. A second request replaces
  // a waiting one, which is answered with both lists empty.
  void take(const std::string& window, Reply reply, Clock::time_point now);
  // The window's page loads anew or the window closed: its files go, a waiting request is
  // answered empty.
  void drop_window(const std::string& window);
  // Forgets files and answers requests whose time is up; returns when the next one is due.
  std::optional<Clock::time_point> expire(Clock::time_point now);

 private:
  struct Held {
    LocalDrop drop;
    Clock::time_point due;
  };
  struct Waiting {
    Reply reply;
    Clock::time_point due;
  };
  std::map<std::string, Held> held_;
  std::map<std::string, Waiting> waiting_;
};

// The regular files (links followed) and folders on this machine that a drop's URI list names;
// only file:// URIs count, anything else is left out.
LocalDrop local_drop(const std::vector<std::string>& uris);

}  // namespace host

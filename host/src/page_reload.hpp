// A page whose web process ended (a crash, or the system taking its memory back) is loaded
// again into the screen it showed, and told so by its address's fragment; a view whose web
// process keeps ending is not reloaded without end.
#pragma once

#include <chrono>
#include <deque>
#include <string>

namespace host {

enum class PageEnd { crashed, out_of_memory, ended_by_host };

// The words of the log line and of the fragment the reloaded page reads.
const char* page_end_name(PageEnd end);

// `uri` with its fragment replaced by the one that tells the page why it was reloaded.
std::string reloaded_uri(const std::string& uri, PageEnd end);

// The ends of one view's web process: reloads are given up once `kLimit` ends came within
// `kSpan`, since a page that takes its process down at every start would do so forever.
class PageEnds {
 public:
  using Clock = std::chrono::steady_clock;
  static constexpr int kLimit = 5;
  static constexpr std::chrono::seconds kSpan{120};
  // Counts an end at `now`; true when the page is to be loaded again.
  bool reload_after(Clock::time_point now);

 private:
  std::deque<Clock::time_point> ends_;
};

}  // namespace host

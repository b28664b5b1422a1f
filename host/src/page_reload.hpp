// A page whose web process ended (a crash, or the system taking its memory back) is loaded
// again into the screen it showed, and told so by its address's fragment; a view whose web
// process keeps ending is not reloaded without end, and its window says so in its own words.
#pragma once

#include <chrono>
#include <deque>
#include <string>
#include <vector>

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

// The language of the window's own words once its page is given up: the first candidate that
// is one of the page's languages as it stands, else the first whose base code is one ("de-AT",
// "ru_RU.UTF-8"), else English. Candidates come in priority order: the operator's choice, then
// the system's locale names.
std::string message_language(const std::vector<std::string>& candidates);

// What the window shows in place of a page given up after `ends` ends: a title, the sentences
// under it, and the button that quits `product`. `language` is one of message_language's.
struct GivenUpText {
  std::string title;
  std::string body;
  std::string quit;
};
GivenUpText given_up_text(const std::string& language, int ends, const std::string& product);

}  // namespace host

#include "page_reload.hpp"

namespace host {

const char* page_end_name(PageEnd end) {
  switch (end) {
    case PageEnd::crashed:
      return "crashed";
    case PageEnd::out_of_memory:
      return "memory";
    case PageEnd::ended_by_host:
      return "ended";
  }
  return "ended";
}

std::string reloaded_uri(const std::string& uri, PageEnd end) {
  std::string base = uri.substr(0, uri.find('#'));
  return base + "#reloaded=" + page_end_name(end);
}

bool PageEnds::reload_after(Clock::time_point now) {
  ends_.push_back(now);
  while (!ends_.empty() && now - ends_.front() > kSpan) ends_.pop_front();
  return static_cast<int>(ends_.size()) < kLimit;
}

}  // namespace host

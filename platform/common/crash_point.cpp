/*
 * Kills the process at a chosen place, so that what an abrupt end leaves behind can be examined.
 * Code calls crash_point with a subject and a point; the call does nothing unless both fit the aim
 * from the environment variable and it is the n-th such call. The kill runs no destructors or exit
 * handlers and flushes no buffers.
 */
#include "platform/crash_point.hpp"

#include <atomic>
#include <cstdlib>
#include <string>

#ifdef _WIN32
#include <windows.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace mokrel::platform {
namespace {

struct Aim {
  std::string subject, point;
  long pass = 0;  // 0: no aim
};

// The variable, read once: "<subject>:<point>@<n>".
const Aim& aim() {
  static const Aim a = [] {
    Aim out;
    const char* v = std::getenv("MOKREL_CRASH_AT");
    if (v == nullptr) return out;
    std::string text = v;
    // Splits at the last colon before the last "@", so a subject may contain colons: "a:b:c@2"
    // gives subject "a:b", point "c", pass 2.
    auto at = text.rfind('@'), colon = text.rfind(':', at);
    if (at == std::string::npos || colon == std::string::npos) return out;
    char* end = nullptr;
    long n = std::strtol(text.c_str() + at + 1, &end, 10);
    // No digits, trailing characters or a number below 1 leave the aim off.
    if (end == text.c_str() + at + 1 || *end != '\0' || n < 1) return out;
    out.subject = text.substr(0, colon);
    out.point = text.substr(colon + 1, at - colon - 1);
    out.pass = n;
    return out;
  }();
  return a;
}

// `pattern` against `text`, a `*` standing for any run of characters.
bool matches(std::string_view pattern, std::string_view text) {
  auto star = pattern.find('*');
  if (star == std::string_view::npos) return pattern == text;
  std::string_view head = pattern.substr(0, star), rest = pattern.substr(star + 1);
  if (text.substr(0, head.size()) != head) return false;
  // Tries each possible length for the star, including none and the whole remaining text.
  for (std::size_t from = head.size(); from <= text.size(); ++from)
    if (matches(rest, text.substr(from))) return true;
  return false;
}

std::atomic<long> g_passes{0};

}  // namespace

void crash_point(std::string_view subject, std::string_view point) {
  const Aim& a = aim();
  if (a.pass == 0 || point != a.point || !matches(a.subject, subject)) return;
  // Only matching calls are counted, across all threads, and exactly one of them gets the number
  // n.
  if (g_passes.fetch_add(1) + 1 != a.pass) return;
#ifdef _WIN32
  ::TerminateProcess(::GetCurrentProcess(), 9);
#else
  ::kill(::getpid(), SIGKILL);
#endif
}

}  // namespace mokrel::platform

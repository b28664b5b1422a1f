#include "host/start_trace.hpp"

#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

namespace host {
namespace {

// The process's start on the boot clock, in milliseconds (the kernel keeps it in clock ticks,
// so it is as fine as one tick); 0 when it cannot be read.
double process_start_ms() {
  std::ifstream in("/proc/self/stat");
  std::string stat((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream rest(stat.substr(close + 2));
  std::string field;
  // After the name: state is field 3; the start time is field 22.
  for (int i = 3; i < 22 && rest >> field; ++i) {
  }
  unsigned long long ticks = 0;
  if (!(rest >> ticks)) return 0;
  return static_cast<double>(ticks) * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double boot_clock_ms() {
  timespec t{};
  clock_gettime(CLOCK_BOOTTIME, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct Trace {
  bool on = std::getenv("MOKREL_TRACE_START") != nullptr;
  double start = on ? process_start_ms() : 0;
};

const Trace& trace() {
  static const Trace t;
  return t;
}

}  // namespace

void start_step(const char* step) {
  const Trace& t = trace();
  if (!t.on) return;
  std::fprintf(stderr, "[start] %7.1f %s\n", boot_clock_ms() - t.start, step);
}

bool start_traced() { return trace().on; }

}  // namespace host

// plovik's message builders and its idle loop pass over images in this process's memory,
// read through the real guarded reads. Allocations are counted per message.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

#include "counting_new.hpp"
#include "linux/linux_platform.hpp"
#include "messages.hpp"
#include "testing/game_image.hpp"
#include "testing/sample_images.hpp"
#include "worker.hpp"

namespace {

using namespace plovik;
using namespace plovik::testing;

// Members are initialised in the order they are declared: img is built from real's memory and
// placement, so real must stay above it.
struct Image {
  explicit Image(bool worst) : real(worst ? 64 << 20 : 8 << 20), img(real.mem, real.place) {
    parse_offsets(img.offsets_text(), off);
    // game points at this object's own os and off, so an Image must stay where it was built and
    // outlive the users of game.
    game = Game{&os, &off, real.place.client_base, real.place.engine_base};
    // The same 1000 that tick_message passes to build_tick_message.
    img.set_tick(1000);
    worst ? add_largest_round(img) : add_typical_round(img);
  }
  LinuxPlatform os;
  RealImageMemory real;
  GameImage img;
  Offsets off;
  Game game;
};

void tick_message(benchmark::State& state, bool worst) {
  Image image(worst);
  // Kept on the heap and shared by all builds of a run, so making it is not part of a message's
  // cost.
  auto scratch = std::make_unique<MessageScratch>();
  std::string out;
  // 64 KiB up front. clear() in build keeps the capacity, so a message that fits causes no growth
  // of the string.
  out.reserve(1 << 16);
  ObserverEntry obs[kMaxObservers];
  auto build = [&] {
    out.clear();
    // n tells the builder how many entries of obs were filled; later entries may hold leftovers of
    // an earlier build.
    int n = collect_observers(image.game, *scratch, image.img.entity_system, obs, kMaxObservers);
    build_tick_message(image.game, *scratch, out, image.img.entity_system, 1000, 0, obs, n);
  };
  build();  // warm-up: buffers reach their size
  long before = allocations_so_far();
  for (auto _ : state) {
    build();
    benchmark::DoNotOptimize(out.data());
  }
  // Counted before the counters are set: adding one to the map allocates.
  long allocations = allocations_so_far() - before;
  state.counters["bytes"] = static_cast<double>(out.size());
  // An average over the run: 3 allocations in 1,000 iterations show as 0.003, so even a rare one
  // is visible.
  state.counters["allocs_per_msg"] =
      static_cast<double>(allocations) / static_cast<double>(state.iterations());
}

void BM_TickTypical(benchmark::State& state) { tick_message(state, false); }
void BM_TickWorst(benchmark::State& state) { tick_message(state, true); }

void BM_Roster(benchmark::State& state) {
  Image image(false);
  std::string out;
  out.reserve(1 << 16);
  // There is no warm-up build here, so whatever the first roster allocates is part of the average.
  long before = allocations_so_far();
  for (auto _ : state) {
    out.clear();
    build_roster(image.game, out, image.img.entity_system);
    benchmark::DoNotOptimize(out.data());
  }
  // The right side of an assignment is evaluated first since C++17, so the count is read before
  // the new map entry allocates.
  state.counters["allocs_per_msg"] =
      static_cast<double>(allocations_so_far() - before) / static_cast<double>(state.iterations());
}

// The real platform without the loop's 1 ms sleep, so that a pass's own work is measured.
class NoSleep final : public Platform {
 public:
  // Held by reference: the wrapped platform must outlive this object.
  LinuxPlatform& real;
  explicit NoSleep(LinuxPlatform& r) : real(r) {}
  bool copy(uint64_t a, void* d, size_t n) override { return real.copy(a, d, n); }
  bool copy_cstring(uint64_t a, char* d, size_t n) override { return real.copy_cstring(a, d, n); }
  uint64_t module_base(const char* n) override { return real.module_base(n); }
  // A fixed answer, so the pass does not depend on how the benchmark itself was started.
  std::string command_line() override { return "-insecure"; }
  std::string module_dir() override { return ""; }
  bool read_file(const std::string& p, std::string& o) override { return real.read_file(p, o); }
  // Refuses the log, and write_log drops its text, so no file output enters the measured time.
  bool open_log(const std::string&) override { return false; }
  void write_log(const std::string&) override {}
  TimeOfDay local_time() override { return {}; }
  uint64_t now_ms() override { return real.now_ms(); }
  void sleep_ms(unsigned) override {}
  int connect_loopback(uint16_t p, unsigned t) override { return real.connect_loopback(p, t); }
  long send_some(int s, const char* d, size_t n, unsigned t) override {
    return real.send_some(s, d, n, t);
  }
  long receive_ready(int s, char* b, size_t n) override { return real.receive_ready(s, b, n); }
  void close_socket(int s) override { real.close_socket(s); }
};

// A connected pass whose tick was already sent: commands polled, observers collected,
// nothing sent.
void BM_IdlePass(benchmark::State& state) {
  // Nothing advances the image's tick after this, which is what keeps the later passes idle.
  Image image(false);
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The port in addr is still zero, so the kernel picks a free one; getsockname then reads it
  // back.
  bind(listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(listener, reinterpret_cast<sockaddr*>(&addr), &len);
  // From here the kernel completes connections by itself, so the worker can connect on this same
  // thread before accept is called.
  listen(listener, 1);

  // Declared before the worker that uses it, so it is destroyed after it.
  NoSleep os(image.os);
  auto w = std::make_unique<Worker>(os);
  parse_offsets(image.img.offsets_text(), w->offsets);
  w->game.client_base = image.real.place.client_base;
  w->game.engine_base = image.real.place.engine_base;
  // The socket address holds the port in network byte order; the worker gets it in host order.
  w->port = ntohs(addr.sin_port);
  connection_pass(*w);  // connects and sends the first tick and roster
  // Takes the connection made by the pass above; without one this call would block.
  int peer = accept(listener, nullptr, nullptr);
  // One more pass before the count starts, so work left over from connecting is not charged to the
  // idle passes.
  connection_pass(*w);
  long before = allocations_so_far();
  for (auto _ : state) connection_pass(*w);
  state.counters["allocs_per_pass"] =
      static_cast<double>(allocations_so_far() - before) / static_cast<double>(state.iterations());
  // A negative socket means that the link dropped on the way, so the passes timed were not all
  // connected ones and the result is marked as an error.
  if (w->link.sock < 0) state.SkipWithError("connection lost");
  close(peer);
  close(listener);
}

BENCHMARK(BM_TickTypical)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TickWorst)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IdlePass)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Roster)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();

// Decoding a 100 MiB `bytes` argument: as a JSON array through the fast path, the same
// through the JSON reader (a DOM value per number), and as a binary payload. Reports MB/s of
// payload and the peak heap use of the decode relative to the payload.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "core/dispatcher.hpp"
#include "host/bytes_arg.hpp"

namespace {

std::atomic<int64_t> g_live{0}, g_peak{0};

void track(int64_t delta) {
  int64_t now = g_live.fetch_add(delta) + delta;
  int64_t peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

}  // namespace

void* operator new(size_t n) {
  void* p = std::malloc(n + 16);
  if (p == nullptr) throw std::bad_alloc();
  *static_cast<size_t*>(p) = n;
  track(static_cast<int64_t>(n));
  return static_cast<char*>(p) + 16;
}
void operator delete(void* p) noexcept {
  if (p == nullptr) return;
  char* base = static_cast<char*>(p) - 16;
  track(-static_cast<int64_t>(*reinterpret_cast<size_t*>(base)));
  std::free(base);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }

namespace {

constexpr size_t kPayload = size_t{100} << 20;

std::vector<uint8_t> payload(size_t n) {
  std::vector<uint8_t> b(n);
  uint32_t x = 7;
  for (auto& v : b) {
    x = x * 1664525u + 1013904223u;
    v = static_cast<uint8_t>(x >> 24);
  }
  return b;
}

std::string message(const std::vector<uint8_t>& bytes) {
  std::string s = R"({"key":"k3y","id":7,"cmd":"save_avatar","args":{"bytes":[)";
  s.reserve(bytes.size() * 4 + 100);
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i) s.push_back(',');
    s += std::to_string(bytes[i]);
  }
  s += R"(],"ext":"png"}})";
  return s;
}

// Runs one decode per iteration, recording the heap peak above what was live before it.
template <class Fn>
void measure(benchmark::State& state, size_t payload_bytes, size_t text_bytes, Fn fn) {
  int64_t worst = 0;
  for (auto _ : state) {
    int64_t base = g_live.load();
    g_peak.store(base);
    auto out = fn();
    benchmark::DoNotOptimize(out);
    worst = std::max(worst, g_peak.load() - base);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(payload_bytes));
  state.counters["text_MB/s"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(text_bytes) / 1e6,
      benchmark::Counter::kIsRate);
  state.counters["peak/payload"] = static_cast<double>(worst) / static_cast<double>(payload_bytes);
}

void BM_JsonArrayFastPath(benchmark::State& state) {
  auto bytes = payload(kPayload);
  std::string text = message(bytes);
  measure(state, bytes.size(), text.size(), [&] {
    auto ex = mokrel::extract_byte_array(text, {"args", "bytes"});
    if (!ex || !ex->bytes || ex->bytes->size() != kPayload) std::abort();
    // The host then parses only what is left of the message.
    auto rest = mokrel::Json::parse(ex->rest);
    return ex->bytes->size() + rest.size();
  });
}

void BM_JsonArrayThroughReader(benchmark::State& state) {
  // A tenth of the payload: a DOM value per number is too large to hold for 100 MiB here.
  auto bytes = payload(kPayload / 10);
  std::string text = message(bytes);
  measure(state, bytes.size(), text.size(), [&] {
    auto j = mokrel::Json::parse(text);
    auto b = mokrel::decode_byte_array(j["args"]["bytes"]);
    if (!b || b->size() != bytes.size()) std::abort();
    return b->size();
  });
}

void BM_BinaryPath(benchmark::State& state) {
  // The binary path hands the request body over as it came; its cost is one copy.
  auto bytes = payload(kPayload);
  measure(state, bytes.size(), bytes.size(), [&] {
    std::vector<uint8_t> blob(bytes.begin(), bytes.end());
    return blob.size();
  });
}

}  // namespace

BENCHMARK(BM_JsonArrayFastPath)->Iterations(3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_JsonArrayThroughReader)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BinaryPath)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

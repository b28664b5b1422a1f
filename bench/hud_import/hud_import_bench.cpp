// Installing a package of about 100 MiB: by path, by bytes, and through the command rows
// (bytes on the binary path), beside the zip module's bare extraction of the same archive.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "huds/hud_commands.hpp"
#include "huds/hud_import.hpp"
#include "lib/dispatcher.hpp"
#include "services/zip/zip_reader.hpp"
#include "services/zip/zip_writer.hpp"

namespace fs = std::filesystem;
using namespace mokrel;

namespace {

fs::path g_root;
fs::path g_package;
std::vector<uint8_t> g_bytes;

void make_package() {
  std::string tmpl = (fs::temp_directory_path() / "mokrel-bench-XXXXXX").string();
  g_root = ::mkdtemp(tmpl.data());
  ::setenv("HOME", (g_root / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
  g_package = g_root / "big.zip";
  auto w = zip::Writer::create(g_package, zip::DosTime{});
  std::mt19937_64 rng(7);
  auto add = [&](const std::string& name, const std::vector<uint8_t>& data) {
    (void)w->start_entry(name);
    (void)w->write_entry(data);
  };
  std::string manifest = R"({"name":"Bench","slug":"bench"})";
  add("manifest.json", {manifest.begin(), manifest.end()});
  add("index.html", {'<', 'p', '>'});
  // Media-like files that do not compress, and text that does.
  for (int i = 0; i < 44; ++i) {
    std::vector<uint8_t> data(2 << 20);
    for (size_t k = 0; k + 8 <= data.size(); k += 8) {
      uint64_t v = rng();
      std::memcpy(&data[k], &v, 8);
    }
    add("media/clip" + std::to_string(i) + ".bin", data);
  }
  std::string line = "body { color: #c026d3; margin: 0 auto; } /* hud */\n";
  std::vector<uint8_t> text;
  while (text.size() < (4 << 20)) text.insert(text.end(), line.begin(), line.end());
  for (int i = 0; i < 8; ++i) add("css/site" + std::to_string(i) + ".css", text);
  (void)w->finish();
  std::ifstream in(g_package, std::ios::binary);
  g_bytes.assign(std::istreambuf_iterator<char>(in), {});
}

void clear_install() {
  std::error_code ec;
  fs::remove_all(g_root / "config" / "mokrel" / "huds" / "bench", ec);
  fs::remove_all(g_root / "bare", ec);
}

void BM_BareExtraction(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    clear_install();
    state.ResumeTiming();
    auto r = zip::Reader::open_file(g_package);
    auto s = zip::extract_all(*r, g_root / "bare");
    if (!s) state.SkipWithError(s.error().c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_bytes.size()));
}

void BM_BareExtractionFromMemory(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    clear_install();
    auto copy = g_bytes;
    state.ResumeTiming();
    auto r = zip::Reader::open_memory(std::move(copy));
    auto s = zip::extract_all(*r, g_root / "bare");
    if (!s) state.SkipWithError(s.error().c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_bytes.size()));
}

void BM_ImportByPath(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    clear_install();
    state.ResumeTiming();
    auto h = import_hud(g_package.string());
    if (!h) state.SkipWithError(h.error().c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_bytes.size()));
}

void BM_ImportByBytes(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    clear_install();
    auto copy = g_bytes;  // the command's own argument
    state.ResumeTiming();
    auto h = import_hud_bytes(std::move(copy));
    if (!h) state.SkipWithError(h.error().c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_bytes.size()));
}

void BM_CommandRowBytes(benchmark::State& state) {
  Dispatcher d;
  add_hud_commands(d);
  CommandContext ctx;
  std::map<std::string, std::vector<uint8_t>> blobs{{"bytes", g_bytes}};
  host::Json args = host::Json::object();
  for (auto _ : state) {
    state.PauseTiming();
    clear_install();
    state.ResumeTiming();
    auto r = d.dispatch({.name = "import_hud_bytes", .args = args, .blobs = &blobs}, ctx);
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_bytes.size()));
}

}  // namespace

BENCHMARK(BM_BareExtraction)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareExtractionFromMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportByPath)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportByBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CommandRowBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  make_package();
  std::printf("package: %zu bytes\n", g_bytes.size());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(g_root, ec);
  return 0;
}

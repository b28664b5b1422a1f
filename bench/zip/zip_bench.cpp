// Extracting a 100 MiB package (text and image-like files, deflate) with our reader, with
// `unzip -q` and with `bsdtar -x`, on the same file in the same run. Prints the ratios.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/process.hpp"
#include "base/zip/zip_reader.hpp"
#include "base/zip/zip_writer.hpp"

namespace fs = std::filesystem;
using namespace mokrel;

namespace {

// The temporary folder that holds the package and whatever is extracted; make_package creates it
// and main removes it.
fs::path g_root;
fs::path g_zip;
std::map<std::string, double> g_best;  // seconds per run, by benchmark

// Alternates 400 KiB of noise with slightly over 200 KiB of style rules until 100 MiB unpacked is
// reached, which takes 341 files: 170 pairs and one last image. The generator starts from a fixed
// number, so the contents are the same in every run.
void make_package() {
  // mkdtemp writes the chosen name over the X's, so it needs a string it may change.
  std::string tmpl = (fs::temp_directory_path() / "mokrel-zipbench-XXXXXX").string();
  g_root = ::mkdtemp(tmpl.data());
  g_zip = g_root / "pkg.zip";
  auto w = zip::Writer::create(g_zip, zip::dos_time_of(0));
  uint64_t total = 0;
  uint32_t x = 1;
  int n = 0;
  while (total < (uint64_t{100} << 20)) {
    std::vector<uint8_t> data;
    std::string name;
    if (n % 2 == 0) {
      // An image: already compressed, so it barely shrinks.
      data.resize(400 << 10);
      for (auto& b : data) {
        x = x * 1664525u + 1013904223u;
        // Takes the top byte, since the low bits of such a generator repeat after short cycles and
        // would let the noise compress.
        b = static_cast<uint8_t>(x >> 24);
      }
      name = "img/pic" + std::to_string(n) + ".png";
    } else {
      std::string text;
      while (text.size() < (200u << 10)) {
        x = x * 1664525u + 1013904223u;
        text += ".hud-panel-" + std::to_string(x % 977) + " { color: #" +
                std::to_string(x % 100000) + "; margin: " + std::to_string(x % 13) + "px; }\n";
      }
      data.assign(text.begin(), text.end());
      name = "css/style" + std::to_string(n) + ".css";
    }
    (void)w->start_entry(name);
    (void)w->write_entry(data);
    total += data.size();
    ++n;
  }
  (void)w->finish();
  std::printf("package: %d files, %.1f MiB unpacked, %.1f MiB zip\n", n, total / 1048576.0,
              fs::file_size(g_zip) / 1048576.0);
}

void note(const char* name, benchmark::State& state, double seconds) {
  // A name seen for the first time gets 0 here, which stands for no time yet.
  auto& best = g_best[name];
  if (best == 0 || seconds < best) best = seconds;
  state.SetIterationTime(seconds);
}

// Runs one extractor per iteration into a folder that does not exist yet. The old output is
// removed before the clock starts, so deleting is not counted. A failed run stops the loop without
// noting a time.
template <class Fn>
void timed(benchmark::State& state, const char* name, Fn run) {
  for (auto _ : state) {
    fs::path out = g_root / "out";
    fs::remove_all(out);
    auto t0 = std::chrono::steady_clock::now();
    bool ok = run(out);
    double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    if (!ok) {
      state.SkipWithError("extraction failed");
      break;
    }
    note(name, state, s);
  }
  fs::remove_all(g_root / "out");
  // Counts the packed size, so the rate shown is zip bytes per second, not unpacked ones.
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(fs::file_size(g_zip)));
}

// Starts argv[0] with the rest as its arguments and waits; only exit code 0 counts as success.
// Starting the process falls inside the measured time.
bool run_tool(std::vector<std::string> argv) {
  platform::SpawnOptions o;
  o.program = argv[0];
  o.args.assign(argv.begin() + 1, argv.end());
  auto c = platform::spawn(o);
  if (!c) return false;
  auto st = c->wait();
  return st.ok() && st->code == 0;
}

void BM_ExtractOurs(benchmark::State& state) {
  timed(state, "ours", [](const fs::path& out) {
    // Opening the archive is timed as well, as the other tools must also open it in each run.
    auto r = zip::Reader::open_file(g_zip);
    return r.ok() && zip::extract_all(*r, out).ok();
  });
}

void BM_ExtractUnzip(benchmark::State& state) {
  if (!platform::find_program("unzip")) return state.SkipWithError("unzip not installed");
  timed(state, "unzip", [](const fs::path& out) {
    // With -o unzip overwrites without asking, so it can never stop at a question.
    return run_tool({"unzip", "-q", "-o", g_zip.string(), "-d", out.string()});
  });
}

void BM_ExtractBsdtar(benchmark::State& state) {
  if (!platform::find_program("bsdtar")) return state.SkipWithError("bsdtar not installed");
  timed(state, "bsdtar", [](const fs::path& out) {
    // bsdtar's -C changes into a folder that must already exist.
    fs::create_directories(out);
    return run_tool({"bsdtar", "-xf", g_zip.string(), "-C", out.string()});
  });
}

}  // namespace

BENCHMARK(BM_ExtractOurs)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractUnzip)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractBsdtar)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

// Has its own main because the package must exist before the benchmarks run and the ratios need
// their best times afterwards.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  make_package();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  double ours = g_best["ours"];
  if (ours > 0) {
    for (const char* peer : {"unzip", "bsdtar"})
      if (g_best[peer] > 0)
        std::printf("best of runs: %s %.0f ms / ours %.0f ms = %.2fx\n", peer, g_best[peer] * 1000,
                    ours * 1000, g_best[peer] / ours);
  }
  fs::remove_all(g_root);
  return 0;
}

// Installing a package of about 100 MiB: by path, by bytes, and through the command rows
// (bytes on the binary path), beside the zip module's bare extraction of the same archive.
// Then the memory of importing a package with one 900 MiB entry of zeros: the peak resident
// size of a fresh process that does only that, beside that process's size before it starts.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "huds/hud_commands.hpp"
#include "huds/huds_test_util.hpp"
#include "huds/hud_import.hpp"
#include "core/dispatcher.hpp"
#include "base/zip/zip_reader.hpp"
#include "zip_test_util.hpp"
#include "base/zip/zip_writer.hpp"

namespace fs = std::filesystem;
using namespace mokrel;

namespace {

fs::path g_root;
fs::path g_package;
// The whole package in memory: the source of the copies for the by-bytes rows, and the size from
// which throughput is worked out for all rows.
std::vector<uint8_t> g_bytes;

void make_package() {
  std::string tmpl = (fs::temp_directory_path() / "mokrel-bench-XXXXXX").string();
  g_root = ::mkdtemp(tmpl.data());
  ::setenv("HOME", (g_root / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
  g_package = g_root / "big.zip";
  auto w = zip::Writer::create(g_package, zip::DosTime{});
  // A fixed seed, so the package has the same contents on each run.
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
    // 2 MiB each, so 44 of them give 88 MiB of random data. The size is a multiple of 8, so the
    // loop below fills it to the end.
    std::vector<uint8_t> data(2 << 20);
    for (size_t k = 0; k + 8 <= data.size(); k += 8) {
      uint64_t v = rng();
      std::memcpy(&data[k], &v, 8);
    }
    add("media/clip" + std::to_string(i) + ".bin", data);
  }
  std::string line = "body { color: #c026d3; margin: 0 auto; } /* hud */\n";
  // Grows by whole lines until it reaches 4 MiB, so it may run over by less than one line. The
  // eight copies add about 32 MiB before compression.
  std::vector<uint8_t> text;
  while (text.size() < (4 << 20)) text.insert(text.end(), line.begin(), line.end());
  for (int i = 0; i < 8; ++i) add("css/site" + std::to_string(i) + ".css", text);
  (void)w->finish();
  // Read back only after finish(), when the archive is complete on disk.
  std::ifstream in(g_package, std::ios::binary);
  g_bytes.assign(std::istreambuf_iterator<char>(in), {});
}

// Removes what either kind of run leaves behind, so each iteration writes into an empty place. The
// error_code overloads keep a failed removal from throwing.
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
    // Opening the archive is inside the timed part, as it is for the import calls that are
    // compared with this row.
    auto r = zip::Reader::open_file(g_package);
    auto s = zip::extract_all(*r, g_root / "bare");
    if (!s) state.SkipWithError(s.error().c_str());
  }
  // Counts packed bytes, as the other rows do, so their rates compare directly although more than
  // this is written to disk.
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_bytes.size()));
}

void BM_BareExtractionFromMemory(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    clear_install();
    // open_memory is given the vector by move, so each iteration needs a new copy. It is made
    // while the timer is paused, which keeps copying some 100 MiB out of the result.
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
  // Built once outside the loop, so registering the commands is not timed.
  Dispatcher d;
  add_hud_commands(d, testing::installed_as_row());
  CommandContext ctx;
  std::map<std::string, std::vector<uint8_t>> blobs;
  // Stays empty: the package travels only in blobs, under the key "bytes".
  host::Json args = host::Json::object();
  for (auto _ : state) {
    state.PauseTiming();
    clear_install();
    blobs["bytes"] = g_bytes;  // the call takes its bytes
    state.ResumeTiming();
    auto r = d.dispatch({.name = "import_hud_bytes", .args = args, .blobs = &blobs}, ctx);
    if (!r) state.SkipWithError(r.error().c_str());
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(g_bytes.size()));
}

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  // The colon check stops a field from matching a longer name that starts the same way. For
  // "VmRSS:   5120 kB", stol skips the blanks, stops at the unit and gives 5120.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0 && line[std::strlen(field)] == ':')
      return std::stol(line.substr(std::strlen(field) + 1));
  return -1;
}

// Child side: import the package and print "idle_kb peak_kb".
int measure_import(const char* package, bool by_bytes) {
  // Taken before the package is touched, so in the by-bytes case the buffer that holds the package
  // counts as memory above idle.
  long idle = status_kb("VmRSS");
  bool ok;
  if (by_bytes) {
    std::ifstream in(package, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    ok = import_hud_bytes(std::move(bytes)).ok();
  } else {
    ok = import_hud(package).ok();
  }
  // VmHWM is the highest resident size of the process so far, so it still shows the peak after the
  // import has released its memory.
  std::printf("%ld %ld\n", idle, status_kb("VmHWM"));
  return ok ? 0 : 1;
}

void report_import_memory() {
  // 900 MiB is 943,718,400 bytes.
  constexpr uint64_t kZeros = uint64_t{900} << 20;
  auto pkg = g_root / "zeros.zip";
  std::string manifest = R"({"name":"Zeros","slug":"zeros"})";
  auto bytes = zip::testing::as_bytes(manifest);
  zip::testing::write_bytes(
      pkg, zip::testing::assemble({{"manifest.json", zip::kStored, bytes, bytes},
                                   {"index.html", zip::kStored, {'<', 'p', '>'}, {'<', 'p', '>'}},
                                   zip::testing::zeros_entry("media/zeros.bin", kZeros)}));
  std::printf(
      "memory: one 900 MiB entry of zeros in a %ju-byte package (goal: peak under 64 MB "
      "above idle)\n",
      static_cast<uintmax_t>(std::filesystem::file_size(pkg)));
  // One child for each way of importing: the peak of a process does not fall again, so a shared
  // process would carry the first figure into the second.
  for (bool by_bytes : {false, true}) {
    int fds[2];
    if (::pipe(fds) != 0) return;
    // The exec replaces the copied address space, so the parent's g_bytes is not part of the
    // child's figures. The environment is inherited, so the child still sees the temporary HOME
    // and XDG_CONFIG_HOME.
    pid_t pid = ::fork();
    // The child's standard output becomes the pipe. If exec fails, exit code 127 makes the parent
    // report a failure.
    if (pid == 0) {
      ::dup2(fds[1], 1);
      ::execl("/proc/self/exe", "bench_hud_import", "--measure-import", pkg.c_str(),
              by_bytes ? "bytes" : "path", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    char buf[128] = {};
    // Waits for the child's line, or for end of file if it dies without printing; that end only
    // comes because the parent has closed its own write end. Reading one byte less than the zeroed
    // buffer keeps the text terminated for sscanf.
    ssize_t n = ::read(fds[0], buf, sizeof buf - 1);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    long idle = 0, peak = 0;
    if (n <= 0 || std::sscanf(buf, "%ld %ld", &idle, &peak) != 2 || status != 0) {
      std::printf("  import by %s: failed\n", by_bytes ? "bytes" : "path");
      continue;
    }
    // The values are in kB, so dividing by 1024 gives MB: 65,536 kB prints as 64.0.
    std::printf("  import by %-5s  idle %6.1f MB  peak %6.1f MB  above idle %6.1f MB\n",
                by_bytes ? "bytes" : "path", idle / 1024.0, peak / 1024.0, (peak - idle) / 1024.0);
    clear_install();
    std::error_code ec;
    // clear_install knows only the "bench" slug, so this package's folder is removed here and the
    // second import also starts without it.
    fs::remove_all(g_root / "config" / "mokrel" / "huds" / "zeros", ec);
  }
}

}  // namespace

// At least two seconds of measuring for each row, since a single iteration handles the whole
// package.
BENCHMARK(BM_BareExtraction)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_BareExtractionFromMemory)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportByPath)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_ImportByBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_CommandRowBytes)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  // Checked before make_package, so the child neither builds a package nor runs the benchmarks and
  // its idle size stays small.
  if (argc == 4 && std::strcmp(argv[1], "--measure-import") == 0)
    return measure_import(argv[2], std::strcmp(argv[3], "bytes") == 0);
  make_package();
  std::printf("package: %zu bytes\n", g_bytes.size());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // Runs while g_root still exists, as it writes its own package there.
  report_import_memory();
  std::error_code ec;
  fs::remove_all(g_root, ec);
  return 0;
}

// A backup of 1,000 players with 1,000 avatars of about 50 KB: the bundle export and import
// beside `zip -qr` and `unzip -q` of the same files.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "services/backup_bundle.hpp"
#include "services/data_dir.hpp"

namespace fs = std::filesystem;
using namespace mokrel;

namespace {

constexpr int kPlayers = 1000;

// Fresh temporary folder that holds the profile, the archives and the unpacked output, so main can
// clean up by removing this one tree.
fs::path g_root;
fs::path g_data;  // the program's data folder, with avatars/
// Passed to the bundle calls and also written to data.json, so the zip command packs the same
// document.
std::string g_json;
std::vector<std::string> g_media;

void write_file(const fs::path& p, const std::vector<uint8_t>& data) {
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary)
      .write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Avatars are compressed images already: bytes that do not compress, 40 to 60 KB each.
void make_profile() {
  // mkdtemp overwrites the six X's in place, so the template has to be a writable string.
  std::string tmpl = (fs::temp_directory_path() / "mokrel-bench-backup-XXXXXX").string();
  g_root = ::mkdtemp(tmpl.data());
  ::setenv("HOME", (g_root / "home").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (g_root / "config").c_str(), 1);
  // Asked only after HOME and XDG_CONFIG_HOME point into g_root, so a folder derived from them
  // lies in the temporary tree and not in the user's own profile.
  g_data = *data_dir();
  // The fixed seed gives the same sizes and bytes on each run, which keeps results comparable.
  std::mt19937_64 rng(11);
  std::string players;
  for (int i = 0; i < kPlayers; ++i) {
    std::vector<uint8_t> img(40000 + rng() % 20000);
    // Whole 8-byte steps only: a tail of up to 7 bytes stays zero. With 40,005 bytes the last
    // write starts at 39,992 and the final 5 bytes are left as they were.
    for (size_t k = 0; k + 8 <= img.size(); k += 8) {
      uint64_t v = rng();
      std::memcpy(&img[k], &v, 8);
    }
    // Adding i to 100000000000 keeps the last group at twelve digits: i = 7 gives 100000000007.
    std::string name =
        "avatars/0193c7a2-0000-7000-8000-" + std::to_string(100000000000 + i) + ".png";
    write_file(g_data / name, img);
    g_media.push_back(name);
    if (i) players += ",\n";
    players += "    {\n      \"id\": \"0193c7a2-0000-7000-8000-" +
               std::to_string(100000000000 + i) + "\",\n      \"nickname\": \"player" +
               std::to_string(i) +
               "\",\n      \"realName\": \"Real Name\",\n      \"country\": \"ua\",\n      "
               "\"avatar\": \"" +
               name + "\",\n      \"steamId\": \"7656119800000" + std::to_string(i) +
               "\",\n      \"teamId\": null,\n      \"extra\": \"\",\n      \"createdAt\": "
               "1734200000000,\n"
               "      \"updatedAt\": 1734200000000\n    }";
  }
  g_json =
      "{\n  \"format\": \"mokrel-backup\",\n  \"version\": 1,\n  \"exportedAt\": 1734200000000,\n  "
      "\"players\": [\n" +
      players + "\n  ],\n  \"teams\": [],\n  \"matches\": []\n}";
  // The temporary stream is flushed and closed at the end of the statement, before a zip child
  // process can read the file.
  std::ofstream(g_data / "data.json") << g_json;
}

int sh(const std::string& cmd) { return std::system(cmd.c_str()); }

fs::path bundle() { return g_root / "mokrel-backup.zip"; }

void BM_ExportBundle(benchmark::State& state) {
  for (auto _ : state) {
    auto st = export_bundle(bundle().string(), g_json, g_media);
    if (!st) state.SkipWithError(st.error().c_str());
  }
  // Throughput counts the size of the finished archive, not of the input files.
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(bundle())));
}

void BM_ZipQr(benchmark::State& state) {
  fs::path out = g_root / "peer.zip";
  for (auto _ : state) {
    // zip updates an archive that already exists; removing it makes each iteration build one from
    // nothing.
    fs::remove(out);
    if (sh("cd '" + g_data.string() + "' && zip -qr '" + out.string() + "' data.json avatars") != 0)
      state.SkipWithError("zip failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(fs::file_size(out)));
}

// Import into a profile without the images: every avatar is restored.
void BM_ImportBundle(benchmark::State& state) {
  // Has to come before the loop, which deletes the avatars. The last import puts them back, and
  // the next export relies on that.
  if (!export_bundle(bundle().string(), g_json, g_media)) state.SkipWithError("export failed");
  for (auto _ : state) {
    state.PauseTiming();
    fs::remove_all(g_data / "avatars");
    state.ResumeTiming();
    auto text = import_bundle(bundle().string(), g_json);
    // Compares lengths only, as a cheap check that the whole document came back.
    if (!text || text->size() != g_json.size()) state.SkipWithError("import failed");
  }
}

void BM_UnzipQ(benchmark::State& state) {
  if (!export_bundle(bundle().string(), g_json, g_media)) state.SkipWithError("export failed");
  fs::path dest = g_root / "peer-out";
  for (auto _ : state) {
    state.PauseTiming();
    // unzip asks before overwriting, which would stall the run, so it gets an empty folder.
    fs::remove_all(dest);
    fs::create_directories(dest);
    state.ResumeTiming();
    if (sh("unzip -q '" + bundle().string() + "' -d '" + dest.string() + "'") != 0)
      state.SkipWithError("unzip failed");
  }
}

}  // namespace

// Wall-clock time, because the zip and unzip rows work in child processes whose CPU time is not
// this process's own.
BENCHMARK(BM_ExportBundle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ZipQr)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportBundle)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_UnzipQ)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  make_profile();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(g_root, ec);
  return 0;
}

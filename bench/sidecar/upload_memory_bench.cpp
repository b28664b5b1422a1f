// The sidecar's peak resident size through large uploads: a pack of 200 MiB (a manifest and
// 100 members of 2 MiB that do not compress) posted to /cinematics/install, and a 200 MiB
// model posted to /ao2/load, each to a sidecar of its own; VmHWM of the process is read before
// and after. `upload_memory_bench [path to a tavrel]` measures another build's sidecar (the
// one before a change) the same way. Prints figures, asserts nothing.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>

#include "base/zip/zip_writer.hpp"
#include "testing/tavrel_test_support.hpp"

namespace {

using namespace tavrel::testing;
namespace fs = std::filesystem;

constexpr std::size_t kMembers = 100, kMemberBytes = std::size_t{2} << 20;

// Peak resident size of `pid` in MiB.
double peak_mib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024;
  return -1;
}

std::string big_pack(const fs::path& dir) {
  fs::path p = dir / "big.pack";
  auto w = mokrel::zip::Writer::create(p, {});
  const std::string manifest =
      R"({"base":[{"name":"t1","side":"T","durMs":1000}],"shots":[],"routes":[]})";
  (void)w->start_entry("pack.json");
  (void)w->write_entry({reinterpret_cast<const std::uint8_t*>(manifest.data()), manifest.size()});
  std::mt19937_64 random(7);
  std::vector<std::uint8_t> member(kMemberBytes);
  for (std::size_t i = 0; i < kMembers; ++i) {
    for (std::size_t at = 0; at + 8 <= member.size(); at += 8) {
      std::uint64_t v = random();
      std::memcpy(member.data() + at, &v, 8);
    }
    (void)w->start_entry("campaths/path" + std::to_string(i) + ".campath");
    (void)w->write_entry(member);
  }
  (void)w->finish();
  return read_bytes(p);
}

void measure(const std::string& program, const std::string& what, const std::string& target,
             const std::string& body) {
  TempDir media;
  Tavrel server(media.path(), {}, program);
  if (!server.ready()) {
    std::printf("%s: the sidecar did not start\n%s", what.c_str(), server.output().c_str());
    return;
  }
  double before = peak_mib(server.pid());
  auto r = http_request(server.port(), http::verb::post, target, body,
                        {{"Origin", "app://localhost"}, {"Content-Type", "application/zip"}});
  double after = peak_mib(server.pid());
  std::printf("%-28s %4zu MiB upload -> %d; peak resident %6.1f MiB before, %6.1f MiB after\n",
              what.c_str(), body.size() >> 20, r.status, before, after);
}

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("MOKREL_BIN_DIR")) setenv("MOKREL_BIN_DIR", SIDECAR_BENCH_BIN_DIR, 0);
  std::string program = argc > 1 ? argv[1] : tavrel_binary().string();
  std::printf("sidecar: %s\n", program.c_str());
  TempDir tmp;
  std::string pack = big_pack(tmp.path());
  measure(program, "pack, /cinematics/install", "/cinematics/install?map=mirage&version=1", pack);
  measure(program, "model, /ao2/load", "/ao2/load", std::string(200 << 20, 'M'));
  return 0;
}

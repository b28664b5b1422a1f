// tavrel: started with no arguments by the main application, runs until killed.
#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "base/sidecar_exit.hpp"
#include "server/config.hpp"
#include "server/server.hpp"

int main() {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  auto config = tavrel::config_from_env();
  if (!config) {
    std::fprintf(stderr, "tavrel: %s\n", config.error().c_str());
    return 2;
  }
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  auto paths = tavrel::server_paths(*config, exe);
  if (paths.store_dir.empty())
    std::printf("MOKREL_MEDIA_DIR not set: settings are kept in memory only\n");

  boost::asio::io_context ioc(1);
  tavrel::Server server(ioc, *config, paths);
  // Only listening can fail a start: its own code, so the program can say so.
  if (auto st = server.start(); !st) {
    std::fprintf(stderr, "tavrel: %s\n", st.error().c_str());
    return mokrel::kSidecarExitCannotListen;
  }
  std::printf("listening on 127.0.0.1:%u, harvester on 127.0.0.1:%u\n", server.port(),
              server.harvester_port());
  std::printf("ready\n");
  boost::asio::signal_set signals(ioc, SIGINT, SIGTERM);
  signals.async_wait([&](auto, int) { ioc.stop(); });
  ioc.run();
  return 0;
}

// The HTTP/WebSocket server of tavrel on 127.0.0.1 and its harvester listener.
// Everything runs on the one io_context thread handed in.
#pragma once

#include <boost/asio/io_context.hpp>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <vector>

#include "server/config.hpp"
#include "base/result.hpp"

namespace tavrel {

struct ServerPaths {
  std::filesystem::path huds_root;  // the data folder's huds
  std::filesystem::path store_dir;  // our own settings, models, packs; empty: memory only
  std::filesystem::path dll_path;   // the memory reader library handed to launches
  // Where the reader's offsets come from, the first that exists: ours in the data folder,
  // then the ones shipped with the program.
  std::vector<std::filesystem::path> offsets_sources;
};

// Where things live for a configuration and the program's own path.
ServerPaths server_paths(const Config& config, const std::filesystem::path& exe);

class Server {
 public:
  Server(boost::asio::io_context& ioc, Config config, ServerPaths paths);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Loads our settings, binds both listeners and starts accepting.
  mokrel::Status start();
  std::uint16_t port() const;
  std::uint16_t harvester_port() const;

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;
};

}  // namespace tavrel

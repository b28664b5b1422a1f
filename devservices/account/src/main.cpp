// mokrel_account: the loopback stand-in for the account service. Prints plain lines and
// runs until killed.
#include <sys/stat.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#include <filesystem>

#include "account_server.hpp"
#include "account_service.hpp"
#include "options.hpp"
#include "platform/folders.hpp"

int main(int argc, char** argv) {
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::filesystem::path default_data;
  if (auto local = mokrel::platform::local_app_data()) default_data = *local / "mokrel-account";
  auto opts = account::parse_options(std::vector<std::string>(argv + 1, argv + argc), default_data,
                                     MOKREL_ACCOUNT_UPDATE_KEY);
  if (!opts) {
    std::fprintf(stderr, "mokrel_account: %s\n%s", opts.error().c_str(), account::kUsage);
    return 2;
  }
  if (opts->help) {
    std::printf("%s", account::kUsage);
    return 0;
  }
  std::error_code ec;
  // A folder made here is the user's alone: the store holds password hashes. A folder given
  // that already exists keeps its own permissions.
  if (std::filesystem::create_directories(opts->data_dir, ec))
    ::chmod(opts->data_dir.c_str(), 0700);
  auto store = account::Store::open(opts->data_dir / "accounts.db");
  if (!store) {
    std::fprintf(stderr, "mokrel_account: %s\n", store.error().c_str());
    return 1;
  }
  account::ServiceOptions so;
  so.data_dir = opts->data_dir;
  so.test_controls = opts->test_controls;
  so.ice_servers = opts->ice_servers;
  if (auto signer = account::UpdateSigner::load(opts->update_key)) {
    so.update_signer = std::move(*signer);
  } else {
    std::printf("updates are not offered: %s\n", signer.error().c_str());
  }
  account::AccountService service(**store, std::move(so));

  boost::asio::io_context ioc(1);
  account::AccountServer server(ioc, service);
  if (auto st = server.start(opts->port); !st) {
    std::fprintf(stderr, "mokrel_account: %s\n", st.error().c_str());
    return 1;
  }
  std::printf("data folder %s\n", opts->data_dir.c_str());
  if (opts->test_controls) std::printf("test controls on\n");
  std::printf("listening on 127.0.0.1:%u\n", server.port());
  std::printf("ready\n");
  boost::asio::signal_set signals(ioc, SIGINT, SIGTERM);
  signals.async_wait([&](auto, int) { ioc.stop(); });
  ioc.run();
  return 0;
}

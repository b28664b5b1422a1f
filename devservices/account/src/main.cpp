// mokrel_account: the loopback stand-in for the account service. Prints its lines marked
// "[account] " (say.hpp) and runs until killed.
#include <sys/stat.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>
#include <cstdio>
#include <filesystem>
#include <string>

#include "account_server.hpp"
#include "account_service.hpp"
#include "options.hpp"
#include "platform/folders.hpp"
#include "say.hpp"

int main(int argc, char** argv) {
  // Line buffering makes each line appear at once even when stdout is a pipe, where it would
  // otherwise wait for a full buffer.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  std::filesystem::path default_data;
  // With no local data folder the default stays empty, and parse_options then insists on --data.
  if (auto local = mokrel::platform::local_app_data()) default_data = *local / "mokrel-account";
  auto opts = account::parse_options(std::vector<std::string>(argv + 1, argv + argc), default_data,
                                     MOKREL_ACCOUNT_UPDATE_KEY);
  if (!opts) {
    account::say_error(opts.error());
    std::fprintf(stderr, "%s", account::kUsage);
    // Exit code 2 means a bad command line; failures to open the store or to listen return 1.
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
    account::say_error(store.error());
    return 1;
  }
  account::ServiceOptions so;
  so.data_dir = opts->data_dir;
  so.test_controls = opts->test_controls;
  so.ice_servers = opts->ice_servers;
  // A key that cannot be loaded is not fatal: the service runs on without a signer.
  if (auto signer = account::UpdateSigner::load(opts->update_key)) {
    so.update_signer = std::move(*signer);
  } else {
    account::say("updates are not offered: " + signer.error());
  }
  // The store, this service and the server are declared in order of use, so they are destroyed in
  // reverse.
  account::AccountService service(**store, std::move(so));

  boost::asio::io_context ioc(1);
  account::AccountServer server(ioc, service);
  if (auto st = server.start(opts->port); !st) {
    account::say_error(st.error());
    return 1;
  }
  account::say("data folder " + opts->data_dir.string());
  if (opts->test_controls) account::say("test controls on");
  // The port is asked of the server because --port 0 leaves the choice to the system.
  account::say("listening on 127.0.0.1:" + std::to_string(server.port()));
  account::say("ready");
  boost::asio::signal_set signals(ioc, SIGINT, SIGTERM);
  // Stopping the context makes run() return, so main ends normally and the destructors run.
  signals.async_wait([&](auto, int) { ioc.stop(); });
  ioc.run();
  return 0;
}

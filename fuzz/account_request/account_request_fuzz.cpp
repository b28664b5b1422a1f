// Requests to the account stand-in: the first line is "METHOD TARGET", the rest the body;
// each request carries a signed-in user's token. Any request gets a reply with a status and,
// for a failure, an {"error": code} body; nothing crashes.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "account_service.hpp"

namespace {

struct World {
  std::unique_ptr<account::Store> store;
  std::unique_ptr<account::AccountService> service;
  std::string token;
  std::int64_t clock = 1'700'000'000'000;

  std::filesystem::path dir = std::filesystem::temp_directory_path() /
                              ("mokrel-account-fuzz-" + std::to_string(::getpid()));

  World() {
    std::filesystem::create_directories(dir);
    store = std::move(account::Store::open(dir / "accounts.db").value());
    account::ServiceOptions o;
    o.data_dir = dir;
    o.test_controls = true;
    o.password_cost = account::minimal_password_cost();
    o.now_ms = [this] { return clock; };
    service = std::make_unique<account::AccountService>(*store, std::move(o));
    sign_up();
  }
  ~World() {
    service.reset();
    store.reset();
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  void sign_up() {
    account::ApiRequest r{
        "POST", "/auth/register", "",
        R"({"email":"fuzz@example.com","handle":"fuzzer","password":"password1"})"};
    auto reply = service->handle(r);
    if (reply.status != 201) {  // there already, perhaps with another password or handle
      service->handle(account::ApiRequest{"POST", "/test/reset"});
      reply = service->handle(r);
    }
    auto j = account::Json::parse(reply.body, nullptr, false);
    token = j.is_object() ? j.value("accessToken", "") : "";
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static World world;
  std::string_view in(reinterpret_cast<const char*>(data), size);
  auto nl = in.find('\n');
  std::string_view line = in.substr(0, nl);
  std::string_view body = nl == std::string_view::npos ? std::string_view() : in.substr(nl + 1);
  auto sp = line.find(' ');
  account::ApiRequest r;
  r.method = std::string(line.substr(0, sp));
  std::string_view target =
      sp == std::string_view::npos ? std::string_view("/") : line.substr(sp + 1);
  auto q = target.find('?');
  r.path = std::string(target.substr(0, q));
  if (q != std::string_view::npos) r.query = std::string(target.substr(q + 1));
  r.body = std::string(body);
  r.authorization = "Bearer " + world.token;
  r.device_id = "fuzz-device";
  r.base_url = "http://127.0.0.1:9950";

  auto reply = world.service->handle(r);
  if (reply.status < 200 || reply.status > 599) __builtin_trap();
  if (reply.status >= 400 && reply.content_type == "application/json") {
    auto j = account::Json::parse(reply.body, nullptr, false);
    if (!j.is_object() || !j.contains("error") || !j["error"].is_string()) __builtin_trap();
  }
  world.clock += 1000;
  // Keep a signed-in user around when a request reset the store or ended the session.
  if (reply.status == 401 || r.path.rfind("/test/", 0) == 0 ||
      r.path.rfind("/auth/logout", 0) == 0 || r.path.rfind("/auth/devices/", 0) == 0 ||
      r.path == "/auth/password/change")
    world.sign_up();
  return 0;
}

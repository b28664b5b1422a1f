// The first check of the stored sign-in, sent by the program as it starts, before its window
// exists. The page's own request could go out only once its script runs, half a second later,
// on a thread busy with the page's start, and the signed-in shell waits for the answer. The
// page takes this answer in place of its first request to /auth/me: the same request (the
// device's headers and the stored access token) sent earlier; a refused token is refreshed by
// the page as before.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include "base/result.hpp"
#include "base/json.hpp"

namespace mokrel {

struct AccountRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
};

// /auth/me at `origin` for the sign-in held by auth.json's object `auth`: nothing unless it
// holds both tokens as non-empty texts (what the page counts as signed in).
std::optional<AccountRequest> first_check_request(const Json& auth, std::string_view origin,
                                                  std::string_view device_id);

// How the request went: the reply's status and body, or why there was none.
struct AccountReply {
  long status = 0;
  std::string body;
};
struct AccountFailure {
  std::string text;
  bool timed_out = false;
};
using AccountFetch =
    std::function<std::variant<AccountReply, AccountFailure>(const AccountRequest&)>;

// Sends the request over HTTP: no redirect followed (the token goes to the service only), the
// page's own time limit, a body of at most 1 MiB.
std::variant<AccountReply, AccountFailure> fetch_account(const AccountRequest& request);

class FirstAccountCheck {
 public:
  FirstAccountCheck() = default;
  ~FirstAccountCheck();  // waits for a request still under way
  FirstAccountCheck(const FirstAccountCheck&) = delete;
  FirstAccountCheck& operator=(const FirstAccountCheck&) = delete;

  // Sends `request` through `fetch` on a thread of its own.
  void start(AccountRequest request, AccountFetch fetch);
  // The answer, waiting for it, once: {url, status, body} or {url, error, timedOut}. Null when
  // no check was started or its answer was taken already (a reloaded page checks itself).
  Json take();

 private:
  std::mutex mutex_;
  std::condition_variable done_;
  bool started_ = false;
  bool taken_ = false;
  std::optional<Json> answer_;
  std::thread thread_;
};

// The program's one check, started by `start_first_account_check`.
FirstAccountCheck& first_account_check();

// Starts the program's check for the sign-in in `auth_file` (a store file), when it holds one.
// A file that cannot be read starts nothing: the page deals with it.
void start_first_account_check(const std::filesystem::path& auth_file, std::string_view origin);

}  // namespace mokrel

// The first check of the stored sign-in, sent by the program as it starts, before its window
// exists. The page's own request could go out only once its script runs, half a second later,
// on a thread busy with the page's start, and the signed-in shell waits for the answer. The
// page takes this answer in place of its first request to /auth/me: the same request (the
// device's headers, the web view's user agent and the stored access token) sent earlier; a
// refused token is refreshed by the page as before.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "base/json.hpp"
#include "base/result.hpp"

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
  enum Kind { Transfer, TimedOut, TooLarge };
  std::string text;
  Kind kind = Transfer;
};
using AccountFetch =
    std::function<std::variant<AccountReply, AccountFailure>(const AccountRequest&)>;

// Sends the request over HTTP with `user_agent`: no redirect followed (the token goes to the
// service only), the page's own time limit, a body of at most 1 MiB.
std::variant<AccountReply, AccountFailure> fetch_account(const AccountRequest& request,
                                                         const std::string& user_agent);

// True for a token that may stand in an Authorization header as it is: the characters of a
// bearer token (letters, digits, "-._~+/", then "=" padding), nothing else; no CR or LF can
// add a header line.
bool is_bearer_token(std::string_view token);

// The page's answer for an outcome: {url, status, body}, {url, error, timedOut}, or null for a
// reply too large to hand over (the page then sends the request itself).
Json answer_of(const AccountRequest& request, std::variant<AccountReply, AccountFailure> outcome);

// The whole check for the stored sign-in `auth`: {stored: false} when it holds none (the page
// then starts signed out without reading the file itself); a token that is not a bearer token
// is not sent at all, and the answer is then a failure, as the page's own request would fail
// on it; else the answer to what `fetch` got.
Json check_stored_sign_in(const Json& auth, std::string_view origin, std::string_view device_id,
                          const AccountFetch& fetch);

// The check for the sign-in in the store file `auth_file`: null when the file cannot be read
// (the page deals with it as before), else the check of what it holds (a missing file holds no
// sign-in). `device` gives the device identifier.
Json check_auth_file(const std::filesystem::path& auth_file, std::string_view origin,
                     const std::function<std::string()>& device, const AccountFetch& fetch);

class FirstAccountCheck {
 public:
  // Runs `check` on a thread of its own; its result is the page's answer (null: the page
  // checks for itself). The thread is not waited for at exit: a hung service keeps no one from
  // quitting.
  void start(std::function<Json()> check);
  // The answer, waiting for it, once. Null when no check was started or its answer was taken
  // already (a reloaded page checks for itself).
  Json take();

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

// The program's one check, started by `start_first_account_check`.
FirstAccountCheck& first_account_check();

// Starts the program's check for the sign-in in `auth_file` (a store file) at `origin`. Only a
// regular file is read, and on the check's thread: one that cannot be read (answer null) is the
// page's to deal with, as before; a missing one holds no sign-in.
void start_first_account_check(std::filesystem::path auth_file, std::string origin,
                               std::string user_agent);

}  // namespace mokrel

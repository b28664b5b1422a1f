/*
 * Sends one GET for /auth/me with the stored access token on a background thread and keeps the
 * result as JSON for a single taker. start_first_account_check hands the program's one
 * FirstAccountCheck a job that reads the store file, builds the request, tests the token, fetches,
 * and shapes the outcome for the page. The file reading and the fetching are passed through in
 * layers, so the decisions can be run without a network. A null answer at any stage leaves the
 * check to the page.
 */
#include "app/first_account_check.hpp"

#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>

#include "plugins/store/store_file.hpp"
#include "plugins/updater/http_get.hpp"
#include "services/device_id.hpp"

namespace mokrel {

namespace {

// The page's limit for an account request (ACCOUNT_TIMEOUT_MS).
constexpr long kAccountTimeoutMs = 10'000;
constexpr uint64_t kMaxReply = 1 << 20;

// The pointer leads into `object`, so it is good only while that object lives unchanged. A missing
// key, a value that is not text and an empty text all give null.
const std::string* non_empty_text(const Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end() || !it->is_string()) return nullptr;
  const auto& text = it->get_ref<const std::string&>();
  return text.empty() ? nullptr : &text;
}

}  // namespace

std::optional<AccountRequest> first_check_request(const Json& auth, std::string_view origin,
                                                  std::string_view device_id) {
  if (!auth.is_object()) return std::nullopt;
  const std::string* access = non_empty_text(auth, "accessToken");
  // The refresh token only has to be there; it is not put in the request.
  if (access == nullptr || non_empty_text(auth, "refreshToken") == nullptr) return std::nullopt;
  std::string base(origin);
  while (!base.empty() && base.back() == '/') base.pop_back();
  AccountRequest r{base + "/auth/me", {{"X-Mokrel-Device", "app"}}};
  if (!device_id.empty()) r.headers.emplace_back("X-Mokrel-Device-Id", std::string(device_id));
  r.headers.emplace_back("Authorization", "Bearer " + *access);
  return r;
}

std::variant<AccountReply, AccountFailure> fetch_account(const AccountRequest& request,
                                                         const std::string& user_agent) {
  host::plugins::HttpGetOptions options;
  // Name and value are joined into a raw header line with no check here, so the token must have
  // passed is_bearer_token before this call.
  for (const auto& [name, value] : request.headers) options.headers.push_back(name + ": " + value);
  options.follow_redirects = false;
  options.timeout_ms = kAccountTimeoutMs;
  // Starts as the general kind, which stands unless http_get reports a more exact one through the
  // pointer.
  host::plugins::HttpFailure failure = host::plugins::HttpFailure::Transfer;
  options.failure = &failure;
  auto reply = host::plugins::http_get(request.url, kMaxReply, user_agent, {}, options);
  if (reply) return AccountReply{reply->status, std::move(reply->body)};
  using host::plugins::HttpFailure;
  return AccountFailure{reply.error(), failure == HttpFailure::TimedOut ? AccountFailure::TimedOut
                                       : failure == HttpFailure::TooLarge
                                           ? AccountFailure::TooLarge
                                           : AccountFailure::Transfer};
}

bool is_bearer_token(std::string_view token) {
  size_t i = 0;
  auto body = [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '+' || c == '/';
  };
  while (i < token.size() && body(token[i])) ++i;
  if (i == 0) return false;
  while (i < token.size() && token[i] == '=') ++i;
  // Only a token used up to its end passes. For "abc==" the index goes to 3, then to 5, the size;
  // for "ab=c" it stops at 3 of 4, as nothing may follow the padding.
  return i == token.size();
}

Json answer_of(const AccountRequest& request, std::variant<AccountReply, AccountFailure> outcome) {
  if (auto* reply = std::get_if<AccountReply>(&outcome))
    return {{"url", request.url}, {"status", reply->status}, {"body", std::move(reply->body)}};
  auto& failure = std::get<AccountFailure>(outcome);
  if (failure.kind == AccountFailure::TooLarge) return nullptr;
  return {{"url", request.url},
          {"error", std::move(failure.text)},
          {"timedOut", failure.kind == AccountFailure::TimedOut}};
}

Json check_stored_sign_in(const Json& auth, std::string_view origin, std::string_view device_id,
                          const AccountFetch& fetch) {
  auto request = first_check_request(auth, origin, device_id);
  if (!request) return {{"stored", false}};
  // Cannot throw here: a request was built, so accessToken is known to be a non-empty text.
  const std::string& access = auth.at("accessToken").get_ref<const std::string&>();
  if (!is_bearer_token(access))
    return answer_of(*request,
                     AccountFailure{"the stored access token is not a bearer token; not sent"});
  return answer_of(*request, fetch(*request));
}

// Held by both the check and its detached thread, so the thread can still store its answer after
// the check object is gone. The mutex guards `answer` and `taken`.
struct FirstAccountCheck::Shared {
  std::mutex mutex;
  std::condition_variable done;
  std::optional<Json> answer;
  bool taken = false;
};

// Only the first call has an effect. shared_ itself is not locked, so start must have returned
// before another thread calls take.
void FirstAccountCheck::start(std::function<Json()> check) {
  if (shared_) return;
  shared_ = std::make_shared<Shared>();
  std::thread([shared = shared_, check = std::move(check)] {
    // Runs without the lock, so a second take can return at once meanwhile. `check` must not
    // throw, as an exception leaving a thread ends the program.
    Json answer = check();
    std::lock_guard lock(shared->mutex);
    shared->answer = std::move(answer);
    shared->done.notify_all();
  }).detach();
}

Json FirstAccountCheck::take() {
  if (!shared_) return nullptr;
  std::unique_lock lock(shared_->mutex);
  if (shared_->taken) return nullptr;
  // Set before the wait, which releases the mutex: a second caller arriving meanwhile gets null
  // and does not wait too.
  shared_->taken = true;
  shared_->done.wait(lock, [this] { return shared_->answer.has_value(); });
  return std::move(*shared_->answer);
}

FirstAccountCheck& first_account_check() {
  static FirstAccountCheck check;
  return check;
}

Json check_auth_file(const std::filesystem::path& auth_file, std::string_view origin,
                     const std::function<std::string()>& device, const AccountFetch& fetch) {
  auto auth = host::plugins::read_store_file(auth_file);
  if (!auth) return nullptr;
  return check_stored_sign_in(*auth, origin, device(), fetch);
}

void start_first_account_check(std::filesystem::path auth_file, std::string origin,
                               std::string user_agent) {
  // The texts are moved into the job because it outlives this call.
  first_account_check().start([auth_file = std::move(auth_file), origin = std::move(origin),
                               user_agent = std::move(user_agent)]() -> Json {
    return check_auth_file(
        auth_file, origin,
        [] {
          auto id = device_id();
          return id ? *id : std::string();
        },
        [&](const AccountRequest& r) { return fetch_account(r, user_agent); });
  });
}

}  // namespace mokrel

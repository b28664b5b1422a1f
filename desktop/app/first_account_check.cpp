#include "app/first_account_check.hpp"

#include "plugins/store/store_file.hpp"
#include "plugins/updater/http_get.hpp"
#include "services/device_id.hpp"

namespace mokrel {

namespace {

// The page's limit for an account request (ACCOUNT_TIMEOUT_MS).
constexpr long kAccountTimeoutMs = 10'000;
constexpr uint64_t kMaxReply = 1 << 20;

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
  if (access == nullptr || non_empty_text(auth, "refreshToken") == nullptr) return std::nullopt;
  std::string base(origin);
  while (!base.empty() && base.back() == '/') base.pop_back();
  AccountRequest r{base + "/auth/me", {{"X-Mokrel-Device", "app"}}};
  if (!device_id.empty()) r.headers.emplace_back("X-Mokrel-Device-Id", std::string(device_id));
  r.headers.emplace_back("Authorization", "Bearer " + *access);
  return r;
}

std::variant<AccountReply, AccountFailure> fetch_account(const AccountRequest& request) {
  host::plugins::HttpGetOptions options;
  for (const auto& [name, value] : request.headers) options.headers.push_back(name + ": " + value);
  options.follow_redirects = false;
  options.timeout_ms = kAccountTimeoutMs;
  bool timed_out = false;
  options.timed_out = &timed_out;
  auto reply = host::plugins::http_get(request.url, kMaxReply, "mokrel", {}, options);
  if (!reply) return AccountFailure{reply.error(), timed_out};
  return AccountReply{reply->status, std::move(reply->body)};
}

FirstAccountCheck::~FirstAccountCheck() {
  if (thread_.joinable()) thread_.join();
}

void FirstAccountCheck::start(AccountRequest request, AccountFetch fetch) {
  std::lock_guard lock(mutex_);
  if (started_) return;
  started_ = true;
  thread_ = std::thread([this, request = std::move(request), fetch = std::move(fetch)] {
    auto outcome = fetch(request);
    Json answer = {{"url", request.url}};
    if (auto* reply = std::get_if<AccountReply>(&outcome)) {
      answer["status"] = reply->status;
      answer["body"] = std::move(reply->body);
    } else {
      auto& failure = std::get<AccountFailure>(outcome);
      answer["error"] = std::move(failure.text);
      answer["timedOut"] = failure.timed_out;
    }
    std::lock_guard done(mutex_);
    answer_ = std::move(answer);
    done_.notify_all();
  });
}

Json FirstAccountCheck::take() {
  std::unique_lock lock(mutex_);
  if (!started_ || taken_) return nullptr;
  taken_ = true;
  done_.wait(lock, [this] { return answer_.has_value(); });
  return std::move(*answer_);
}

FirstAccountCheck& first_account_check() {
  static FirstAccountCheck check;
  return check;
}

void start_first_account_check(const std::filesystem::path& auth_file, std::string_view origin) {
  auto auth = host::plugins::read_store_file(auth_file);
  if (!auth) return;
  auto id = device_id();
  auto request = first_check_request(*auth, origin, id ? *id : std::string());
  if (request) first_account_check().start(std::move(*request), fetch_account);
}

}  // namespace mokrel

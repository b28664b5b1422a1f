/*
 * Performs one blocking GET with libcurl and gathers the body in memory. http_get sets up a handle
 * and a Transfer on its own stack; libcurl hands each piece of the body to on_data, which enforces
 * the size cap and reports progress on the same thread. Any HTTP status counts as a response, so
 * callers check it themselves; an error means the transfer did not complete.
 */
#include "plugins/updater/http_get.hpp"

#include <curl/curl.h>

#include <mutex>

namespace host::plugins {
namespace {

// What on_data needs, passed to it as the user pointer; it lives on http_get's stack, and so must
// not be used after the transfer.
struct Transfer {
  CURL* curl = nullptr;
  std::string body;
  uint64_t max_bytes = 0;
  bool too_big = false;
  bool started = false;
  const HttpProgress* progress = nullptr;
};

size_t on_data(char* p, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  size_t len = size * n;
  // Checked before appending, so the body never exceeds the cap even when the server gave no
  // length or a wrong one.
  if (t->body.size() + len > t->max_bytes) {
    t->too_big = true;
    return 0;  // aborts the transfer
  }
  if (!t->started) {
    t->started = true;
    if (t->progress->started) {
      // Stays -1 when the server sent no length, which is reported as nullopt and not as 0.
      curl_off_t cl = -1;
      curl_easy_getinfo(t->curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &cl);
      t->progress->started(cl >= 0 ? std::optional<uint64_t>(static_cast<uint64_t>(cl))
                                   : std::nullopt);
    }
  }
  t->body.append(p, len);
  if (t->progress->chunk) t->progress->chunk(len);
  return len;
}

}  // namespace

mokrel::Result<HttpResponse> http_get(const std::string& url, uint64_t max_bytes,
                                      const std::string& user_agent, const HttpProgress& progress,
                                      const HttpGetOptions& options) {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
  CURL* curl = curl_easy_init();
  if (!curl) return mokrel::err("download: cannot start a transfer");
  Transfer t;
  t.curl = curl;
  t.max_bytes = max_bytes;
  t.progress = &progress;
  char errbuf[CURL_ERROR_SIZE] = {0};
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, options.follow_redirects ? 1L : 0L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 5L);
  // Keeps libcurl from using signals for timeouts, which is not safe in a program with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, 15L);
  // Gives up after 60 seconds below one byte per second, so a slow but moving download has no
  // overall limit unless timeout_ms sets one.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, 60L);
  curl_easy_setopt(curl, CURLOPT_USERAGENT, user_agent.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);
  if (options.timeout_ms > 0) curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, options.timeout_ms);
  curl_slist* headers = nullptr;
  for (const auto& h : options.headers) headers = curl_slist_append(headers, h.c_str());
  if (headers) curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  curl_slist_free_all(headers);
  // The size check comes first because libcurl reports an abort from on_data only as a write
  // error. The value has meaning only when an error is returned.
  if (options.failure)
    *options.failure = t.too_big                        ? HttpFailure::TooLarge
                       : rc == CURLE_OPERATION_TIMEDOUT ? HttpFailure::TimedOut
                                                        : HttpFailure::Transfer;
  if (t.too_big)
    return mokrel::err(url + ": the reply is larger than " + std::to_string(max_bytes) + " bytes");
  if (rc != CURLE_OK)
    return mokrel::err(url + ": " + (errbuf[0] ? errbuf : curl_easy_strerror(rc)));
  return HttpResponse{status, std::move(t.body)};
}

}  // namespace host::plugins

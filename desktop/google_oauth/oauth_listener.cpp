/*
 * Serves one sign-in callback on a loopback socket. The entry point binds a port, makes a token,
 * starts a detached thread and returns the URL built from port and token. The thread takes
 * connections one after another, cuts the request line out of what it read, classifies it by token
 * and pickup code and answers with an HTML page. A request with the token leads to one event and
 * ends the thread; one without it leaves the wait running until the deadline. Socket, token,
 * emitter and options move into the thread, so they outlive the call that started it.
 */
#include "google_oauth/oauth_listener.hpp"

#include "platform/loopback_socket.hpp"
#include "base/error_codes.hpp"
#include "base/error_json.hpp"
#include "base/html.hpp"
#include "base/utf8.hpp"

#include <fmt/format.h>
#include <sodium.h>

#include <cstdio>
#include <system_error>
#include <thread>

namespace mokrel {
namespace {

constexpr std::string_view kPickupEvent = "mokrel:google-pickup";
constexpr std::string_view kErrorEvent = "mokrel:google-pickup-error";

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Decodes one query value into raw bytes first and repairs UTF-8 only at the end, because one
// character may span several escapes, as in %e2%82%ac. For %2B the digits give 2 * 16 + 11 = 43, a
// literal plus; it is pushed directly, so it does not turn into a blank as a bare plus does. An
// incomplete or non-hex escape stays as written.
std::string decode_component(std::string_view v) {
  std::string bytes;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '%' && i + 2 < v.size()) {
      int hi = hex_value(v[i + 1]), lo = hex_value(v[i + 2]);
      if (hi >= 0 && lo >= 0) {
        bytes.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    bytes.push_back(v[i] == '+' ? ' ' : v[i]);
  }
  return utf8_lossy(bytes);
}

// The second white-space separated piece of the line, if any.
std::optional<std::string_view> request_target(std::string_view line) {
  // Counts pieces, so runs of blanks between method and target do not matter. "GET" alone ends
  // with piece at 1 and yields nothing. The result is a view into `line` and must not outlive it.
  int piece = 0;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_space(line[i])) ++i;
    if (i >= line.size()) break;
    size_t start = i;
    while (i < line.size() && !is_space(line[i])) ++i;
    if (++piece == 2) return line.substr(start, i - start);
  }
  return std::nullopt;
}

// Only the heading colour and the two texts differ between success and failure. The language and
// both texts come from outside, so each passes through html_escape before it joins the markup.
std::string page_html(bool ok, const ListenerPage& texts) {
  std::string h1 = ok ? "h1{margin:0 0 6px;font-size:18px;font-weight:600}"
                      : "h1{margin:0 0 6px;font-size:18px;font-weight:600;color:#ef4444}";
  const std::string& heading = ok ? texts.signed_in : texts.failed;
  const std::string& para = ok ? texts.close_tab : texts.try_again;
  return "<!doctype html>\n"
         "<html lang=\"" +
         html_escape(texts.lang) +
         "\"><head><meta charset=\"utf-8\"><title>mokrel</title>\n"
         "<style>"
         "body{margin:0;min-height:100vh;display:grid;place-items:center;background:#0a0a0a;"
         "color:#e5e5e5;font-family:system-ui,-apple-system,Segoe UI,Roboto,sans-serif;}"
         ".card{background:#141414;border:1px solid #262626;border-radius:14px;padding:36px "
         "32px;max-width:420px;text-align:center;}" +
         h1 + "p{margin:0;font-size:13px;color:#a3a3a3}</style>\n" +
         "</head><body><div class=\"card\"><h1>" + html_escape(heading) + "</h1><p>" +
         html_escape(para) + "</p></div></body></html>";
}

// The error event's payload: the error as a command's rejection carries it.
host::Json error_payload(const char* code, std::string text) {
  return error_json(err(code, std::move(text)));
}

// Letters and hyphens only, 1 to 10 bytes: "pt-BR" passes, while a tag with digits such as
// "es-419" is refused and the default language stays.
bool is_language_tag(const std::string& s) {
  if (s.empty() || s.size() > 10) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-')) return false;
  return true;
}

// Turns 16 random bytes into 32 lowercase hex digits; the 02x format keeps leading zeros, so byte
// 10 becomes "0a" and the length is fixed. The static makes sodium_init run once, before the first
// random bytes are drawn, even if two threads arrive together.
std::string new_token() {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  unsigned char raw[16];
  randombytes_buf(raw, sizeof raw);
  std::string out;
  for (unsigned char b : raw) out += fmt::format("{:02x}", b);
  return out;
}

using Connection = Result<std::optional<platform::LoopbackSocket>>;

// The next connection within `wait`; none when the wait ran out or the failure is one to retry.
Connection next_connection(const platform::LoopbackSocket& listener,
                           std::chrono::milliseconds wait) {
  auto ready = listener.wait_readable(wait);
  if (!ready) return std::move(ready).take_error();
  // An empty optional inside a successful result means "nothing yet", which the caller must keep
  // apart from an error, since only the error ends the listener.
  if (!*ready) return std::optional<platform::LoopbackSocket>();
  return listener.accept();
}

void listener_thread(platform::LoopbackSocket listener, std::string token, EventEmitter emit,
                     ListenerOptions opts) {
  auto emit_safe = [&](std::string_view event, host::Json payload) {
    if (emit) emit(std::string(event), payload);
  };
  // The deadline is fixed once on the steady clock, so neither stray requests nor a change of the
  // system time can extend it.
  auto deadline = std::chrono::steady_clock::now() + opts.expiry;
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      std::fputs("[google-oauth] loopback listener expired\n", stderr);
      emit_safe(kErrorEvent, error_payload(codes::kGoogleExpired, std::string(kListenerExpired)));
      break;
    }
    // Waits for the time left but at most a minute per round; with 10 minutes left it wakes after
    // 60 s, finds no connection and goes back to the deadline check above.
    auto accepted = next_connection(listener, std::min(left, std::chrono::milliseconds(60000)));
    if (accepted && !accepted->has_value()) continue;
    if (!accepted) {
      std::fprintf(stderr, "[google-oauth] loopback accept failed: %s\n", accepted.error().c_str());
      emit_safe(kErrorEvent, error_payload(codes::kGoogleListenerFailed, accepted.error()));
      break;
    }
    platform::LoopbackSocket conn = std::move(**accepted);
    (void)conn.set_receive_timeout(opts.read_timeout);  // without it the read simply blocks longer
    char buf[4096] = {};
    auto n = conn.receive(buf, sizeof buf);
    // A failed or timed-out read counts as zero bytes, which gives an empty line and therefore
    // Foreign.
    auto req = parse_callback(request_line_of(std::string_view(buf, n ? *n : 0)), token);
    (void)conn.send_all(oauth_reply(req.kind == Callback::Code, opts.page));  // may be gone
    conn.close();
    // Anything without this attempt's token is not the browser we are waiting for.
    if (req.kind == Callback::Foreign) continue;
    // An empty pickup value still counts as Code; only an absent one is reported as missing. The
    // browser has its reply by now, so the event follows the page.
    if (req.kind == Callback::Code)
      emit_safe(kPickupEvent, host::Json(req.code));
    else
      emit_safe(kErrorEvent, error_payload(codes::kGoogleMissingPickup, "missing_pickup"));
    break;
  }
  // The port closes before on_exit runs, so whoever is notified there can count on the listening
  // socket being closed.
  listener.close();
  if (opts.on_exit) opts.on_exit();
}

}  // namespace

std::string request_line_of(std::string_view received) {
  std::string text = utf8_lossy(received);
  size_t lf = text.find('\n');
  // Without a line feed all the text received is taken as the request line.
  if (lf == std::string::npos) return text;
  text.resize(lf);
  if (!text.empty() && text.back() == '\r') text.pop_back();
  return text;
}

std::optional<std::string> parse_pickup(std::string_view line) {
  auto target = request_target(line);
  if (!target) return std::nullopt;
  size_t q = target->find('?');
  if (q == std::string_view::npos) return std::nullopt;
  std::string_view query = target->substr(q + 1);
  // A second question mark ends the query: "a=1?pickup=x" is cut to "a=1", so that pickup is not
  // found.
  size_t q2 = query.find('?');
  if (q2 != std::string_view::npos) query = query.substr(0, q2);
  size_t start = 0;
  // The first pair named exactly "pickup" that has an equals sign wins; names are compared
  // undecoded and case-sensitively. The last pair sets amp to the query's size, so start ends one
  // past it and the loop stops.
  while (start <= query.size()) {
    size_t amp = query.find('&', start);
    if (amp == std::string_view::npos) amp = query.size();
    std::string_view pair = query.substr(start, amp - start);
    size_t eq = pair.find('=');
    if (eq != std::string_view::npos && pair.substr(0, eq) == "pickup")
      return decode_component(pair.substr(eq + 1));
    start = amp + 1;
  }
  return std::nullopt;
}

CallbackRequest parse_callback(std::string_view line, std::string_view token) {
  CallbackRequest out;
  auto target = request_target(line);
  if (!target || token.empty()) return out;
  // With no question mark, find returns npos and substr keeps the whole target as the path.
  std::string_view path = target->substr(0, target->find('?'));
  std::string want = "/cb/" + std::string(token);
  // sodium_memcmp reads the same number of bytes from both sides, so the lengths must be equal
  // before it is called. Its running time does not depend on where the bytes differ.
  if (path.size() != want.size() || sodium_memcmp(path.data(), want.data(), want.size()) != 0)
    return out;
  auto code = parse_pickup(line);
  if (!code) {
    out.kind = Callback::MissingCode;
    return out;
  }
  out.kind = Callback::Code;
  out.code = std::move(*code);
  return out;
}

ListenerPage listener_page_from(const host::Json& page) {
  ListenerPage out;
  if (!page.is_object()) return out;
  // Leaves the default in place unless the value is a non-empty, valid UTF-8 string of at most 400
  // bytes; the limit counts bytes, not characters.
  auto take = [&](const char* key, std::string& into) {
    auto it = page.find(key);
    if (it == page.end() || !it->is_string()) return;
    const auto& text = it->get_ref<const std::string&>();
    if (!text.empty() && text.size() <= 400 && is_valid_utf8(text)) into = text;
  };
  take("signedIn", out.signed_in);
  take("closeTab", out.close_tab);
  take("failed", out.failed);
  take("tryAgain", out.try_again);
  // The language goes through a local first because it must also pass the tag check; if it was
  // missing or refused, the empty string fails that check and "en" stays.
  std::string lang;
  take("lang", lang);
  if (is_language_tag(lang)) out.lang = lang;
  return out;
}

// Failure also answers with status 200; only the body tells the two apart. Content-Length is the
// body's size in bytes, which matters once the texts hold non-ASCII letters.
std::string oauth_reply(bool success, const ListenerPage& page) {
  std::string body = page_html(success, page);
  return fmt::format(
      "HTTP/1.1 200 OK\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: {}\r\n"
      "Connection: close\r\n\r\n{}",
      body.size(), body);
}

Result<std::string> start_google_oauth_listener(EventEmitter emit, ListenerOptions opts) {
  auto listener = platform::listen_loopback(16);
  const char* failed = codes::kGoogleListenerFailed;
  if (!listener) return err(failed, fmt::format("bind: {}", listener.error()));
  auto port = listener->local_port();
  if (!port) return err(failed, fmt::format("local_addr: {}", port.error()));
  if (auto blocking = listener->set_blocking(true); !blocking)
    return err(failed, fmt::format("nonblocking: {}", blocking.error()));
  // The socket is already listening here, so a browser that opens the URL before the thread runs
  // waits in the queue. The URL must be built before the token is moved into the thread.
  std::string token = new_token();
  std::string url = fmt::format("http://127.0.0.1:{}/cb/{}", *port, token);
  try {
    std::thread(listener_thread, std::move(listener).value(), std::move(token), std::move(emit),
                std::move(opts))
        .detach();
  } catch (const std::system_error& e) {
    // No thread exists in this case, so neither an event nor on_exit follows; the returned error
    // is the only signal.
    return err(failed, fmt::format("spawn listener: {}", e.what()));
  }
  return url;
}

}  // namespace mokrel

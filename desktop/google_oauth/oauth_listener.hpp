// The one-shot loopback listener that receives the browser's redirect after a Google sign-in
// and hands its pickup code to the page as an event.
#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "host/json.hpp"
#include "base/result.hpp"

namespace mokrel {

// Emits an application-wide event; the real one is App::emit, tests pass their own.
using EventEmitter = std::function<void(const std::string& event, const host::Json& payload)>;

// The text of the error event a listener emits when the browser never called back in time.
inline constexpr std::string_view kListenerExpired =
    "sign-in expired: the browser did not come back in time; start the sign-in again";

// The page the browser shows once it has come back, in the operator's language: the page of
// the program hands its texts over when it starts the sign-in; these stand when it gives none.
struct ListenerPage {
  std::string lang = "en";
  std::string signed_in = "Signed in";
  std::string close_tab = "You can close this tab and return to mokrel.";
  std::string failed = "Sign-in failed";
  std::string try_again = "Missing pickup code. Try again from the mokrel app.";
};

// The texts of a `page` argument ({lang, signedIn, closeTab, failed, tryAgain}): each one
// given as a string of at most 400 bytes replaces its default; `lang` only as a language tag.
ListenerPage listener_page_from(const host::Json& page);

struct ListenerOptions {
  // A listener that has not been called back by then closes with the error event
  // (kListenerExpired).
  std::chrono::milliseconds expiry = std::chrono::minutes(10);
  std::chrono::milliseconds read_timeout = std::chrono::seconds(5);
  std::function<void()> on_exit = {};  // called when the listener thread ends
  ListenerPage page = {};
};

// Binds 127.0.0.1 on a free port, starts the listener thread and returns the callback URL,
// "http://127.0.0.1:{port}/cb/{token}" with a fresh unguessable token. Errors (code
// google.listener_failed): "bind: {0}", "local_addr: {0}", "nonblocking: {0}",
// "spawn listener: {0}". The error event's payload is an error in the page's wire form
// ({error, code}): google.expired, google.missing_pickup or google.listener_failed.
Result<std::string> start_google_oauth_listener(EventEmitter emit, ListenerOptions opts = {});

// The pickup code in a request line's query ("GET /cb?pickup=... HTTP/1.1"), decoded.
std::optional<std::string> parse_pickup(std::string_view request_line);

enum class Callback { Foreign, MissingCode, Code };
struct CallbackRequest {
  Callback kind = Callback::Foreign;
  std::string code;
};
// Classifies a request line: Foreign unless its path is exactly /cb/{token}; then the code,
// or MissingCode.
CallbackRequest parse_callback(std::string_view request_line, std::string_view token);

// The first line of what the browser sent, decoded as UTF-8 with U+FFFD for bad sequences.
std::string request_line_of(std::string_view received);
// The full HTTP reply with the success or failure page.
std::string oauth_reply(bool success, const ListenerPage& page = {});

}  // namespace mokrel

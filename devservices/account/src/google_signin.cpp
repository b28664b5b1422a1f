// The browser half of "Continue with Google", played locally: the start page stands in for
// Google's consent screen and sends the browser back to the program's loopback listener with
// a one-time pickup code, which the program exchanges for tokens.
#include <string>

#include "account_rules.hpp"
#include "account_service.hpp"
#include "say.hpp"
#include "serverkit/replies.hpp"

namespace account {

namespace {

constexpr const char* kStyle =
    "body{font-family:system-ui,sans-serif;background:#111418;color:#e8eaed;display:flex;justify-"
    "content:center;"
    "padding-top:12vh;margin:0}main{background:#1c2026;border:1px solid "
    "#2c323a;border-radius:12px;padding:28px;"
    "width:340px}h1{font-size:18px;margin:0 0 6px}p{color:#9aa3ad;font-size:13px;margin:0 0 18px}"
    "label{display:block;font-size:12px;color:#9aa3ad;margin-bottom:6px}input{width:100%;box-"
    "sizing:border-box;"
    "padding:8px 10px;border-radius:8px;border:1px solid "
    "#2c323a;background:#111418;color:#e8eaed;margin-bottom:14px}"
    "button{width:100%;padding:9px;border-radius:8px;border:0;background:#4c8bf5;color:#fff;font-"
    "weight:600;"
    "cursor:pointer}form+form button{background:transparent;color:#9aa3ad;margin-top:8px}";

ApiReply page(int status, const std::string& title, const std::string& inner) {
  ApiReply r;
  r.status = status;
  r.content_type = "text/html; charset=utf-8";
  r.body = "<!doctype html><html lang=\"en\"><head><meta charset=\"utf-8\"><title>" +
           html_escape(title) + "</title><style>" + kStyle + "</style></head><body><main>" + inner +
           "</main></body></html>";
  return r;
}

ApiReply refusal_page(int status, const std::string& text) {
  return page(status, "Google sign-in",
              "<h1>Google sign-in</h1><p id=\"error\">" + html_escape(text) + "</p>");
}

ApiReply redirect(const std::string& loopback, const std::string& query) {
  ApiReply r;
  r.status = 303;
  r.content_type = "text/plain";
  r.location = loopback + (loopback.find('?') == std::string::npos ? "?" : "&") + query;
  return r;
}

constexpr const char* kDefaultGoogleAccount = "operator@gmail.com";

// Sign-in attempts open at once; a newer one drops the oldest.
constexpr std::int64_t kOpenGoogleAttempts = 64;

}  // namespace

ApiReply AccountService::google_start(const ApiRequest& req) {
  std::string device = serverkit::query_value(req.query, "device");
  std::string loopback = serverkit::query_value(req.query, "loopback");
  if (device != "app") return refusal_page(400, "This sign-in link is not for the mokrel app.");
  if (!valid_loopback_url(loopback))
    return refusal_page(400,
                        "This sign-in link does not lead back to the mokrel app on this computer.");
  // The program opens the start in the operator's browser, a navigation nobody else caused.
  // What a page makes the browser fetch (an image, a frame, a link from a HUD page on this
  // machine, which is the same site) comes as a site's request and is turned away before it
  // counts.
  if (!req.fetch_site.empty() && req.fetch_site != "none" && req.fetch_site != "same-origin")
    return refusal_page(403, "This sign-in was not started from the mokrel app.");
  // A start that names no fetch site may be a page's in a browser that does not say; those
  // are counted. A navigation nobody caused (`none`, or from the start page itself) no page
  // can send, and the operator's own cannot be told from another program's, so counting them
  // would only let that program lock the operator out: they are not counted, and only the
  // newest attempts are kept open, so a flood of them holds no more than that.
  if (req.fetch_site.empty() && anonymous_write_refused(unmarked_google_starts_))
    return refusal_page(
        429, "Too many sign-ins were started. Wait a minute and start again from the mokrel app.");
  std::string attempt = random_token();
  if (!store_.insert_google_attempt(token_hash(attempt), loopback,
                                    now() + opt_.google_attempt_ttl_ms, kOpenGoogleAttempts))
    return refusal_page(500, "The sign-in could not be started.");
  std::string a = html_escape(attempt);
  return page(
      200, "Sign in with Google",
      "<h1>Continue as \xE2\x80\xA6</h1>"
      "<p>Local stand-in for Google: choose the Google account to sign in to mokrel with.</p>"
      "<form id=\"continue\" method=\"post\" action=\"/auth/google/continue\">"
      "<input type=\"hidden\" name=\"attempt\" value=\"" +
          a +
          "\">"
          "<label for=\"email\">Google account</label>"
          "<input id=\"email\" name=\"email\" type=\"email\" value=\"" +
          std::string(kDefaultGoogleAccount) +
          "\" required>"
          "<button type=\"submit\">Continue</button></form>"
          "<form id=\"cancel\" method=\"post\" action=\"/auth/google/cancel\">"
          "<input type=\"hidden\" name=\"attempt\" value=\"" +
          a +
          "\">"
          "<button type=\"submit\">Cancel</button></form>");
}

ApiReply AccountService::google_continue(const ApiRequest& req) {
  std::string attempt_token = serverkit::query_value(req.body, "attempt");
  std::string email = normalise_email(serverkit::query_value(req.body, "email"));
  if (attempt_token.empty())
    return refusal_page(400, "This sign-in has no attempt. Start again from the mokrel app.");
  if (!valid_email(email)) return refusal_page(400, "Enter a valid Google account address.");
  auto attempt = store_.take_google_attempt(token_hash(attempt_token));
  std::int64_t t = now();
  if (!attempt || attempt->expires <= t)
    return refusal_page(
        400, "This sign-in has expired or was already used. Start again from the mokrel app.");

  auto user = store_.user_by_email(email);
  if (user) {
    if (!user->email_verified && !user->password_hash.empty()) {
      // Whoever registered this address with a password never proved it was theirs; the
      // Google owner of the address is its owner, so that registrant's way in ends here.
      if (!store_.set_password_hash(user->id, ""))
        return refusal_page(500, "The sign-in could not be completed.");
      store_.revoke_user_sessions(user->id, 0);
      user->password_hash.clear();
      say("@" + user->handle + ": unverified password removed by a Google sign-in");
    }
    if (!user->google_linked || !user->email_verified) {
      if (!store_.link_google(user->id))
        return refusal_page(500, "The sign-in could not be completed.");
      user->google_linked = user->email_verified = true;
    }
  } else {
    User u;
    u.email = email;
    u.email_verified = true;
    u.google_linked = true;
    u.created_at = t;
    std::string base = handle_from_email(email);
    u.handle = base;
    for (int n = 2; store_.handle_in_use(u.handle); ++n) {
      std::string suffix = "_" + std::to_string(n);
      u.handle = base.substr(0, 24 - suffix.size()) + suffix;
    }
    auto id = store_.insert_user(u);
    if (!id) return refusal_page(500, "The sign-in could not be completed.");
    u.id = *id;
    say("signed up @" + u.handle + " with Google");
    user = std::move(u);
  }
  std::string code = random_token();
  if (!store_.insert_pickup(token_hash(code), user->id, t + opt_.pickup_ttl_ms))
    return refusal_page(500, "The sign-in could not be completed.");
  return redirect(attempt->loopback, "pickup=" + code);
}

ApiReply AccountService::google_cancel(const ApiRequest& req) {
  auto attempt =
      store_.take_google_attempt(token_hash(serverkit::query_value(req.body, "attempt")));
  if (!attempt || attempt->expires <= now())
    return refusal_page(
        400, "This sign-in has expired or was already used. Start again from the mokrel app.");
  return redirect(attempt->loopback, "error=access_denied");
}

ApiReply AccountService::google_exchange(const ApiRequest& req, const Json& body) {
  auto it = body.find("pickupCode");
  if (it == body.end() || !it->is_string() || it->get_ref<const std::string&>().empty())
    return error_reply(400, "invalid_payload");
  // Each code is taken out of the store by its first exchange.
  auto pickup = store_.take_pickup(token_hash(it->get_ref<const std::string&>()));
  if (!pickup) return error_reply(400, "invalid_pickup_code");
  if (pickup->second <= now()) return error_reply(400, "pickup_code_expired");
  auto user = store_.user_by_id(pickup->first);
  if (!user) return error_reply(400, "invalid_pickup_code");
  return sign_in(*user, req, 200);
}

}  // namespace account

// /test/...: controls for end-to-end tests, served only when the stand-in was started with
// --test-controls.
//   POST /test/reset                               every account, session, event and camera room is
//   gone POST /test/expire-access {email}               that user's access tokens stop working POST
//   /test/fail-next {status?, error?, path?}  the next call (under `path`) fails
#include "account_rules.hpp"
#include "account_service.hpp"
#include "serverkit/network_json.hpp"

namespace account {

std::vector<ApiRoute> AccountService::test_routes() {
  return {
      with_body("/test/reset", false, "POST",
                [this](const ApiRequest&, const Json&) {
                  if (!store_.reset()) return error_reply(500, "server_error");
                  login_failures_.clear();
                  signups_.clear();
                  unmarked_google_starts_.clear();
                  reset_requests_.clear();
                  anonymous_events_.clear();
                  fail_next_.reset();
                  relay_.clear();
                  return no_content();
                }),
      with_body("/test/expire-access", false, "POST",
                [this](const ApiRequest&, const Json& body) {
                  auto email = body.find("email");
                  if (email == body.end() || !email->is_string())
                    return error_reply(400, "invalid_payload");
                  auto user = store_.user_by_email(normalise_email(email->get<std::string>()));
                  if (!user) return error_reply(404, "user_not_found");
                  store_.expire_access_tokens(user->id, now());
                  return no_content();
                }),
      with_body("/test/fail-next", false, "POST",
                [this](const ApiRequest&, const Json& body) {
                  FailNext f{500, "test_failure", "/"};
                  if (auto s = body.find("status"); s != body.end()) {
                    if (!s->is_number_integer() || *s < 400 || *s > 599)
                      return error_reply(400, "invalid_payload");
                    f.status = s->get<int>();
                  }
                  if (auto e = body.find("error"); e != body.end()) {
                    if (!e->is_string()) return error_reply(400, "invalid_payload");
                    f.error = e->get<std::string>();
                  }
                  if (auto p = body.find("path"); p != body.end()) {
                    if (!p->is_string() || p->get_ref<const std::string&>().rfind('/', 0) != 0)
                      return error_reply(400, "invalid_payload");
                    f.path_prefix = p->get<std::string>();
                  }
                  fail_next_ = std::move(f);
                  return no_content();
                }),
      // Every control is a POST; one that is none of these is unknown.
      with_body("/test/", true, "POST",
                [](const ApiRequest&, const Json&) { return error_reply(404, "not_found"); }),
  };
}

}  // namespace account

/*
 * Checks a game-state post and picks out the map name and round. The body must parse to a JSON
 * object, then its auth.token must match the expected one, and only then are the map members read,
 * so a refused post carries no map data.
 */
#include "gsi_post.hpp"

#include "host/json.hpp"

namespace tavrel {

bool same_secret(std::string_view a, std::string_view b) {
  // Unequal lengths set diff at the start, so "vinto" against "vintor" fails although all five
  // compared characters match.
  unsigned char diff = a.size() == b.size() ? 0 : 1;
  for (std::size_t i = 0; i < a.size(); ++i)
    diff |= static_cast<unsigned char>(a[i] ^ (i < b.size() ? b[i] : 0));
  return diff == 0;
}

GsiPost read_gsi_post(std::string_view body, std::string_view expected_token) {
  GsiPost p;
  auto j = host::Json::parse(body.begin(), body.end(), nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    p.error = "body is not a JSON object";
    return p;
  }
  const std::string* token = nullptr;
  if (auto a = j.find("auth"); a != j.end() && a->is_object())
    if (auto t = a->find("token"); t != a->end() && t->is_string()) token = &t->get_ref<const std::string&>();
  // The empty check matters because an empty token would otherwise equal an empty expected one.
  if (!token || expected_token.empty() || !same_secret(*token, expected_token)) {
    p.status = 401;
    p.error = "missing or wrong auth token";
    return p;
  }
  if (auto m = j.find("map"); m != j.end() && m->is_object()) {
    if (auto n = m->find("name"); n != m->end() && n->is_string()) p.map_name = n->get<std::string>();
    if (auto r = m->find("round"); r != m->end() && r->is_number_integer()) p.round = r->get<std::int64_t>();
  }
  p.status = 200;
  return p;
}

}  // namespace tavrel

/*
 * Flattens a JSON list of ICE servers into one STUN address and a list of TURN addresses. Each
 * entry may name one URL or several, and every URL of an entry shares that entry's username and
 * credential. Unusable URLs are dropped one by one, so the others in the same entry still count.
 */
#include "plugins/camera/ice_uris.hpp"

#include <cctype>

namespace host::plugins {
namespace {

// The user-info part of an address: everything but the unreserved characters percent-encoded.
std::string userinfo_encoded(const std::string& s) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The unsigned type keeps bytes above 0x7f from becoming negative, which would break both
  // isalnum and the shift used as an index. '@' is 0x40 and comes out as "%40".
  for (unsigned char c : s) {
    if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(hex[c >> 4]);
      out.push_back(hex[c & 15]);
    }
  }
  return out;
}

bool plain_host_part(const std::string& s) {
  if (s.empty()) return false;
  // A '/' or '@' here would shift where the host begins once credentials are put in front.
  for (unsigned char c : s)
    if (c <= ' ' || c == '/' || c == '@' || c == '\\' || c >= 0x7f) return false;
  return true;
}

void add_url(const std::string& url, const Json& entry, IceUris& out) {
  auto colon = url.find(':');
  if (colon == std::string::npos) return;
  std::string scheme = url.substr(0, colon);
  std::string rest = url.substr(colon + 1);
  if (rest.rfind("//", 0) == 0) rest = rest.substr(2);
  if (!plain_host_part(rest)) return;
  if (scheme == "stun" || scheme == "stuns") {
    // The first STUN address wins, and any query after '?' is cut off.
    if (!out.stun) out.stun = "stun://" + rest.substr(0, rest.find('?'));
    return;
  }
  if (scheme != "turn" && scheme != "turns") return;
  const Json* user = entry.contains("username") ? &entry["username"] : nullptr;
  const Json* pass = entry.contains("credential") ? &entry["credential"] : nullptr;
  if (!user || !pass || !user->is_string() || !pass->is_string()) return;
  out.turn.push_back(scheme + "://" + userinfo_encoded(user->get<std::string>()) + ":" +
                     userinfo_encoded(pass->get<std::string>()) + "@" + rest);
}

}  // namespace

IceUris ice_uris(const Json& ice_servers) {
  IceUris out;
  if (!ice_servers.is_array()) return out;
  for (const Json& entry : ice_servers) {
    if (!entry.is_object() || !entry.contains("urls")) continue;
    const Json& urls = entry["urls"];
    if (urls.is_string()) add_url(urls.get<std::string>(), entry, out);
    if (urls.is_array())
      for (const Json& u : urls)
        if (u.is_string()) add_url(u.get<std::string>(), entry, out);
  }
  return out;
}

}  // namespace host::plugins

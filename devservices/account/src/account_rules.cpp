#include "account_rules.hpp"

#include <cctype>

namespace account {

namespace {
bool is_blank(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}
bool all_of(std::string_view s, bool (*ok)(char)) {
  for (char c : s)
    if (!ok(c)) return false;
  return true;
}
bool digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string trim(std::string_view s) {
  while (!s.empty() && is_blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

std::string normalise_email(std::string_view email) {
  std::string out = trim(email);
  for (auto& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

bool valid_email(std::string_view email) {
  if (email.empty() || email.size() > 254) return false;
  for (char c : email)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f) return false;
  auto at = email.find('@');
  if (at == 0 || at == std::string_view::npos || email.find('@', at + 1) != std::string_view::npos)
    return false;
  std::string_view domain = email.substr(at + 1);
  auto dot = domain.find('.');
  return dot != std::string_view::npos && dot != 0 && domain.back() != '.';
}

bool valid_handle(std::string_view handle) {
  return handle.size() >= 3 && handle.size() <= 24 && all_of(handle, [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_';
         });
}

std::string handle_from_email(std::string_view email) {
  std::string out;
  for (char c : email.substr(0, email.find('@'))) {
    if (out.size() == 24) break;
    char l = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    out.push_back(((l >= 'a' && l <= 'z') || digit(l) || l == '_') ? l : '_');
  }
  while (out.size() < 3) out.push_back('_');
  return out;
}

bool valid_loopback_url(std::string_view url) {
  constexpr std::string_view scheme = "http://";
  if (url.size() > 512 || url.substr(0, scheme.size()) != scheme) return false;
  for (char c : url)
    if (static_cast<unsigned char>(c) <= 0x20 || c == 0x7f || c == '#' || c == '\\') return false;
  std::string_view rest = url.substr(scheme.size());
  auto slash = rest.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view authority = rest.substr(0, slash);
  if (authority.find('@') != std::string_view::npos) return false;
  std::string_view host, port;
  if (authority.substr(0, 5) == "[::1]") {
    host = "[::1]";
    if (authority.size() < 7 || authority[5] != ':') return false;
    port = authority.substr(6);
  } else {
    auto colon = authority.find(':');
    if (colon == std::string_view::npos) return false;
    host = authority.substr(0, colon);
    port = authority.substr(colon + 1);
  }
  if (host != "127.0.0.1" && host != "localhost" && host != "[::1]") return false;
  if (port.empty() || port.size() > 5 || !all_of(port, digit)) return false;
  return std::stoul(std::string(port)) >= 1 && std::stoul(std::string(port)) <= 65535;
}

bool valid_name(std::string_view name) {
  return !name.empty() && name.size() <= 64 && all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || digit(c) || c == '_' || c == '-';
  });
}

bool valid_version(std::string_view version) {
  return !version.empty() && version.size() <= 64 &&
         std::isalnum(static_cast<unsigned char>(version[0])) && all_of(version, [](char c) {
           return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '+' ||
                  c == '-';
         });
}

}  // namespace account

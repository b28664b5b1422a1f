/*
 * Decides by scheme whether an address may be opened and hands it to a launcher process. open_url
 * runs check_url first, so a refused address starts nothing.
 */
#include "plugins/opener/url_open.hpp"

#include <algorithm>
#include <cctype>

#include "platform/process.hpp"

namespace host::plugins {

mokrel::Status check_url(const std::string& url) {
  // unsigned char lets UTF-8 bytes from 0x80 up pass; as signed values they would be negative and
  // fail the test for 0x20.
  for (unsigned char c : url)
    if (c <= 0x20 || c == 0x7f) return mokrel::err("not a valid URL: " + url);
  auto colon = url.find(':');
  if (colon == std::string::npos || colon == 0) return mokrel::err("not a valid URL: " + url);
  std::string scheme = url.substr(0, colon);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string rest = url.substr(colon + 1);
  if (scheme == "http" || scheme == "https") {
    if (rest.rfind("//", 0) != 0 || rest.size() == 2 || rest[2] == '/')
      return mokrel::err("not a valid URL: " + url);
    return {};
  }
  if (scheme == "mailto") {
    if (rest.empty()) return mokrel::err("not a valid URL: " + url);
    return {};
  }
  return mokrel::err("opening " + scheme + ": addresses is not allowed");
}

mokrel::Status open_url(const std::string& url, const std::string& launcher) {
  if (auto st = check_url(url); !st) return st;
  mokrel::platform::SpawnOptions opts;
  opts.program = launcher;
  opts.args = {url};
  opts.detach = true;
  auto child = mokrel::platform::spawn(opts);
  if (!child) return mokrel::err("open " + url + ": " + child.error());
  return {};
}

}  // namespace host::plugins

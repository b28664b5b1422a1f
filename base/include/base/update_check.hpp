// The update endpoint's contract. GET {endpoint} with {{target}} and {{current_version}} filled
// in answers 204 when there is nothing newer, or 200 with a JSON object:
//   {"version": "1.2.0", "notes": "…" | null, "pub_date": "…" | null,
//    "url": "<download address>", "signature": "<base64 of the .minisig file text>"}
// where "url" and "signature" may instead sit in "platforms": {"<target>": {"url", "signature"}}.
// The download is the new executable itself, signed with minisign.
#pragma once

#include <optional>
#include <string>

#include "base/result.hpp"

namespace mokrel {

struct UpdateInfo {
  std::string version;
  std::optional<std::string> notes;
  std::optional<std::string> date;
  std::string url;
  std::string signature;  // text of the .minisig file
};

// This build's platform name in the endpoint ("linux-x86_64").
std::string update_target();

std::string fill_endpoint(const std::string& endpoint, const std::string& target,
                          const std::string& current_version);

// < 0, 0, > 0 as `a` is older than, the same as or newer than `b` ("1.10.0" > "1.9.2";
// "1.2.0-beta" < "1.2.0"; a leading "v" is ignored).
int compare_versions(const std::string& a, const std::string& b);

// Nothing when the reply offers no newer version. An HTTP 5xx is the service saying it cannot
// serve now (update.service_unavailable, with the status); any other reply that is no offer is
// update.reply_invalid.
mokrel::Result<std::optional<UpdateInfo>> parse_update_reply(long status, const std::string& body,
                                                             const std::string& current_version,
                                                             const std::string& target);

}  // namespace mokrel

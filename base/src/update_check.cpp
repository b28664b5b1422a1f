/*
 * Decides from an update server's reply whether a newer version exists and where to get it.
 * fill_endpoint() prepares the address to ask; parse_update_reply() then takes the HTTP status and
 * body, compares versions and collects the download address and signature. An empty optional means
 * there is nothing to install, while an error means the reply gave no usable answer. Nothing here
 * does any network access or keeps state between calls.
 */
#include "base/update_check.hpp"

#include <fmt/format.h>

#include <vector>

#include "base/json.hpp"
#include "base/error_codes.hpp"
#include "base/minisign.hpp"

namespace mokrel {
namespace {

// The search resumes after the inserted text, so a value that contains the placeholder is not
// expanded again. from must not be empty, or the loop would never end.
void replace_all(std::string& s, const std::string& from, const std::string& to) {
  for (size_t pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size()))
    s.replace(pos, from.size(), to);
}

struct Parsed {
  std::vector<std::string> parts;  // dot-separated release parts
  std::string pre;                 // after "-", empty for a release
};

// The "+" suffix is cut before the "-" is looked for, so a dash inside it does not start a
// pre-release. "v1.2-beta.2+x" gives parts 1 and 2 and pre "beta.2"; an empty text gives one empty
// part.
Parsed split_version(std::string v) {
  if (!v.empty() && (v[0] == 'v' || v[0] == 'V')) v.erase(0, 1);
  if (auto plus = v.find('+'); plus != std::string::npos) v.resize(plus);
  Parsed p;
  if (auto dash = v.find('-'); dash != std::string::npos) {
    p.pre = v.substr(dash + 1);
    v.resize(dash);
  }
  size_t start = 0;
  for (;;) {
    size_t dot = v.find('.', start);
    p.parts.push_back(v.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return p;
}

// Compares digits as text, so a number of any length cannot overflow.
int compare_part(const std::string& a, const std::string& b) {
  bool na = !a.empty() && a.find_first_not_of("0123456789") == std::string::npos;
  bool nb = !b.empty() && b.find_first_not_of("0123456789") == std::string::npos;
  if (na && nb) {
    // Without leading zeros the longer number is the larger: "10" beats "9". A part of zeros only
    // becomes empty, so "0" equals "00".
    std::string x = a.substr(std::min(a.find_first_not_of('0'), a.size()));
    std::string y = b.substr(std::min(b.find_first_not_of('0'), b.size()));
    if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
    return x.compare(y) < 0 ? -1 : (x == y ? 0 : 1);
  }
  if (na != nb) return na ? -1 : 1;  // numbers sort before words
  return a.compare(b) < 0 ? -1 : (a == b ? 0 : 1);
}

}  // namespace

std::string update_target() {
#if defined(__x86_64__)
  return "linux-x86_64";
#elif defined(__aarch64__)
  return "linux-aarch64";
#else
  return "linux";
#endif
}

// Values are inserted as they are, without URL escaping.
std::string fill_endpoint(const std::string& endpoint, const std::string& target,
                          const std::string& current_version) {
  std::string out = endpoint;
  replace_all(out, "{{target}}", target);
  replace_all(out, "{{current_version}}", current_version);
  return out;
}

int compare_versions(const std::string& a, const std::string& b) {
  Parsed pa = split_version(a), pb = split_version(b);
  size_t n = std::max(pa.parts.size(), pb.parts.size());
  for (size_t i = 0; i < n; ++i) {
    // Missing release parts count as 0, which makes 1.2 equal to 1.2.0.
    std::string x = i < pa.parts.size() ? pa.parts[i] : "0";
    std::string y = i < pb.parts.size() ? pb.parts[i] : "0";
    if (int c = compare_part(x, y)) return c;
  }
  // With equal release parts, a release ranks above its pre-releases.
  if (pa.pre.empty() != pb.pre.empty()) return pa.pre.empty() ? 1 : -1;
  // Reuses the splitter for its dots: beta.2 against beta.10 is settled by 2 < 10. Two releases
  // each give one empty part and compare equal.
  Parsed qa = split_version(pa.pre), qb = split_version(pb.pre);
  size_t m = std::max(qa.parts.size(), qb.parts.size());
  for (size_t i = 0; i < m; ++i) {
    // When one pre-release is the beginning of the other, the shorter is older: beta comes before
    // beta.1.
    if (i >= qa.parts.size()) return -1;
    if (i >= qb.parts.size()) return 1;
    if (int c = compare_part(qa.parts[i], qb.parts[i])) return c;
  }
  return 0;
}

mokrel::Result<std::optional<UpdateInfo>> parse_update_reply(long status, const std::string& body,
                                                             const std::string& current_version,
                                                             const std::string& target) {
  if (status == 204) return std::optional<UpdateInfo>{};
  // Server errors get a code of their own and carry the status, so a caller can tell an outage
  // from a bad reply.
  if (status >= 500 && status <= 599)
    return mokrel::err(codes::kUpdateServiceUnavailable,
                       fmt::format("update check: HTTP {}", status),
                       {{"status", std::to_string(status)}});
  if (status != 200)
    return mokrel::err(codes::kUpdateReplyInvalid, fmt::format("update check: HTTP {}", status));
  // With exceptions turned off, malformed text gives a discarded value, which is tested next.
  Json j = Json::parse(body, nullptr, false);
  if (j.is_discarded() || !j.is_object())
    return mokrel::err(codes::kUpdateReplyInvalid, "update check: the reply is not a JSON object");
  // A field of another type counts as missing.
  auto text = [](const Json& o, const char* k) -> std::optional<std::string> {
    auto it = o.find(k);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  UpdateInfo info;
  auto version = text(j, "version");
  if (!version || version->empty())
    return mokrel::err(codes::kUpdateReplyInvalid, "update check: the reply has no version");
  info.version = *version;
  // Done before the download fields are checked, so a reply without news may leave them out.
  if (compare_versions(info.version, current_version) <= 0) return std::optional<UpdateInfo>{};
  info.notes = text(j, "notes");
  info.date = text(j, "pub_date");
  const Json* src = &j;
  // Once a platforms object is present, address and signature come from the target's entry alone,
  // with no fallback to the top level.
  if (auto p = j.find("platforms"); p != j.end() && p->is_object()) {
    auto t = p->find(target);
    if (t == p->end() || !t->is_object())
      return mokrel::err(codes::kUpdateNoDownload, "update check: no download for " + target);
    src = &*t;
  }
  auto url = text(*src, "url");
  auto sig = text(*src, "signature");
  if (!url || url->empty())
    return mokrel::err(codes::kUpdateReplyInvalid,
                       "update check: the reply has no download address");
  if (!sig || sig->empty())
    return mokrel::err(codes::kUpdateReplyInvalid, "update check: the reply has no signature");
  info.url = *url;
  // The signature travels as base64 of its whole text; info receives the decoded text.
  auto sig_text = base64_decode(*sig);
  if (!sig_text)
    return mokrel::err(codes::kUpdateReplyInvalid, "update check: signature: " + sig_text.error());
  info.signature = *sig_text;
  return std::optional<UpdateInfo>(std::move(info));
}

}  // namespace mokrel

/*
 * Turns the text of manifests and keybind files into checked records, and writes an installed HUD
 * back out as JSON. Both record parsers take the same path: parse_checked reads the text, the kind
 * of the root is tested, then take_text copies the text members one at a time. The first problem
 * ends the parse with an error, so a half-filled record is not returned. Members with unknown
 * names are ignored. The trimming of white space stands apart from the JSON code and decodes UTF-8
 * by itself.
 */
#include "huds/hud_manifest.hpp"

#include "core/dispatcher.hpp"  // json_value_kind

#include <fmt/format.h>

#include "base/error_codes.hpp"

#include <set>

namespace mokrel {
namespace {

using host::Json;

constexpr std::string_view kBom = "\xEF\xBB\xBF";

// nlohmann's messages start with "[json.exception.parse_error.101] "; the rest is the useful part.
std::string reader_text(const std::exception& e) {
  std::string_view w = e.what();
  if (!w.empty() && w.front() == '[') {
    auto close = w.find("] ");
    if (close != std::string_view::npos) w.remove_prefix(close + 2);
  }
  return std::string(w);
}

// Parses `text` as one JSON value. Member names seen twice inside one object whose members
// sit at `key_depth` are reported as a repeated key (nlohmann itself keeps the last one).
Result<Json> parse_checked(std::string_view text, int key_depth) {
  // nlohmann skips a leading byte-order mark without complaint, so it has to be refused before the
  // text reaches the parser.
  if (text.substr(0, kBom.size()) == kBom)
    return err(codes::kJsonInvalid, "expected value at line 1 column 1 (byte-order mark)");
  std::set<std::string> seen;
  std::optional<std::string> repeated;
  auto cb = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (key_depth <= 0) return true;
    // Object starts are reported one level above their keys. With key_depth 2, each array entry
    // starts at depth 1 and clears the set, so two entries may both have an `action`.
    if (event == Json::parse_event_t::object_start && depth == key_depth - 1) seen.clear();
    if (event == Json::parse_event_t::key && depth == key_depth && !repeated) {
      auto k = parsed.get<std::string>();
      if (!seen.insert(k).second) repeated = k;
    }
    // Returning false would make nlohmann drop the value; the callback only watches.
    return true;
  };
  try {
    Json j = Json::parse(text.begin(), text.end(), cb);
    // Tested after the whole text is read, so a syntax error anywhere wins over a repeated key.
    if (repeated)
      return err(codes::kJsonDuplicate, fmt::format("duplicate field `{}`", *repeated),
                 {{"field", *repeated}});
    return j;
  } catch (const std::exception& e) {
    return err(codes::kJsonInvalid, reader_text(e));
  }
}

Error invalid_type(const std::string& key, const Json& v, const char* want) {
  return err(codes::kJsonType,
             fmt::format("invalid type for `{}`: {}, expected {}", key, json_value_kind(v), want),
             {{"field", key}});
}

// Reads an optional text member; absent keeps `out`.
Status take_text(const Json& obj, const char* key, std::string& out, bool required) {
  auto it = obj.find(key);
  // Only a missing key counts as absent. A null is found here and then fails the text check below.
  if (it == obj.end()) {
    if (required)
      return err(codes::kJsonMissing, fmt::format("missing field `{}`", key), {{"field", key}});
    return {};
  }
  if (!it->is_string()) return invalid_type(key, *it, "a string");
  out = it->get<std::string>();
  return {};
}

}  // namespace

// The keys come out in the order of these assignments, which the InstalledHudRecord test compares
// as text. The reply says `primary_color`, while the manifest member is `primaryColor`.
void to_json(host::Json& j, const InstalledHud& h) {
  j = host::Json::object();
  j["slug"] = h.slug;
  j["name"] = h.name;
  j["version"] = h.version;
  j["author"] = h.author;
  j["description"] = h.description;
  j["primary_color"] = h.primary_color;
  j["entry"] = h.entry;
  j["tags"] = h.tags;
  j["size"] = h.size;
  j["install_dir"] = h.install_dir;
}

namespace {

bool is_space_cp(uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// Decodes the code point starting at `i` (lenient: a malformed byte is its own point).
uint32_t decode_at(std::string_view s, size_t i, size_t& len) {
  auto c = static_cast<unsigned char>(s[i]);
  // `n` is the number of bytes after the lead byte. For E3 80 80 it is 2, the mask 0x3F >> 2 keeps
  // 3 from the lead byte, and two shifts by 6 give 0x3000.
  size_t n = c < 0x80 ? 0 : c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
  if (i + n >= s.size()) n = 0;
  // A stray or cut-off byte becomes U+FFFD, which is not a space, so trimming stops there. Passed
  // through as is, a lone 0x85 or 0xA0 would be taken for white space.
  if (c >= 0x80 && n == 0) {
    len = 1;
    return 0xFFFD;
  }
  uint32_t cp = n == 0 ? c : (c & (0x3F >> n));
  for (size_t k = 1; k <= n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  len = n + 1;
  return cp;
}

}  // namespace

std::string_view trim_unicode_space(std::string_view s) {
  size_t len = 0;
  while (!s.empty() && is_space_cp(decode_at(s, 0, len))) s.remove_prefix(len);
  while (!s.empty()) {
    size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    // The decoded point must reach the exact end. In a space followed by a stray 0x80, the walk
    // back lands on the space, whose length 1 falls short of 2, so nothing is cut.
    if (!is_space_cp(decode_at(s, start, len)) || start + len != s.size()) break;
    s.remove_suffix(s.size() - start);
  }
  return s;
}

// Depth 0 turns the repeated-key check off; the last of two equal names is kept.
Result<host::Json> parse_json_text(std::string_view text) { return parse_checked(text, 0); }

Result<Manifest> parse_manifest(std::string_view text) {
  auto parsed = parse_checked(text, 1);
  if (!parsed) return std::move(parsed).take_error();
  const Json& j = *parsed;
  if (!j.is_object())
    return err(codes::kJsonInvalid,
               fmt::format("invalid type: {}, expected struct Manifest", json_value_kind(j)));
  Manifest m;
  struct TextKey {
    const char* key;
    std::string* out;
    bool required;
  };
  // The table order decides which error is reported first: `name` before `slug`, then the optional
  // members. Those that are absent keep the defaults of Manifest.
  for (const TextKey& k :
       {TextKey{"name", &m.name, true}, TextKey{"slug", &m.slug, true},
        TextKey{"version", &m.version, false}, TextKey{"author", &m.author, false},
        TextKey{"description", &m.description, false},
        TextKey{"primaryColor", &m.primary_color, false}, TextKey{"entry", &m.entry, false}}) {
    if (auto s = take_text(j, k.key, *k.out, k.required); !s) return std::move(s).take_error();
  }
  if (auto it = j.find("tags"); it != j.end()) {
    if (!it->is_array()) return invalid_type("tags", *it, "a sequence");
    for (const auto& t : *it) {
      if (!t.is_string()) return invalid_type("tags", t, "a string");
      m.tags.push_back(t.get<std::string>());
    }
  }
  return m;
}

Result<std::vector<KeybindEntry>> parse_keybind_entries(std::string_view text) {
  // Depth 2 is that of the members of the objects inside the root array.
  auto parsed = parse_checked(text, 2);
  if (!parsed) return std::move(parsed).take_error();
  const Json& j = *parsed;
  if (!j.is_array())
    return err(codes::kJsonInvalid,
               fmt::format("invalid type: {}, expected a sequence", json_value_kind(j)));
  std::vector<KeybindEntry> out;
  for (const auto& e : j) {
    if (!e.is_object())
      return err(codes::kJsonInvalid,
                 fmt::format("invalid type: {}, expected struct KeybindEntry", json_value_kind(e)));
    KeybindEntry k;
    if (auto s = take_text(e, "action", k.action, true); !s) return std::move(s).take_error();
    if (auto s = take_text(e, "bind", k.bind, true); !s) return std::move(s).take_error();
    out.push_back(std::move(k));
  }
  return out;
}

}  // namespace mokrel

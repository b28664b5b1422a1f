/*
 * Holds the command table and runs a call against it. A dispatch finds the row, turns the call's
 * blobs and JSON values into typed arguments in the order the row lists them, and hands them to
 * the row's body. The first argument that is missing or of the wrong kind ends the call with an
 * error text, so a body runs only with its full list.
 */
#include "core/dispatcher.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace mokrel {
namespace {

std::string expected(const Json& j, const char* what) {
  return fmt::format("invalid type: {}, expected {}", json_value_kind(j), what);
}

// Sets `why` only when it returns nothing.
std::optional<uint16_t> as_port(const Json& j, std::string& why) {
  if (j.is_number_unsigned() || j.is_number_integer()) {
    // The sign is checked before the unsigned read, where -1 would turn into a huge number. A
    // fraction such as 9942.0 is not an integer here and is refused as a wrong type.
    if (j.is_number_integer() && j.get<int64_t>() < 0) {
      why = fmt::format("invalid value: integer `{}`, expected u16", j.get<int64_t>());
      return std::nullopt;
    }
    uint64_t v = j.get<uint64_t>();
    if (v > 65535) {
      why = fmt::format("invalid value: integer `{}`, expected u16", v);
      return std::nullopt;
    }
    return static_cast<uint16_t>(v);
  }
  why = expected(j, "u16");
  return std::nullopt;
}

}  // namespace

std::string json_value_kind(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return fmt::format("boolean `{}`", j.get<bool>());
    case Json::value_t::string:
      // dump() adds the quotes and escapes, so the text appears as it would in JSON.
      return fmt::format("string {}", j.dump());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return fmt::format("number {}", j.dump());
    case Json::value_t::array:
      return "a sequence";
    case Json::value_t::object:
      return "a map";
    default:
      return "a value";
  }
}

// All or nothing: [1, 256] fails on 256 and returns no bytes, while an empty array gives an empty
// vector.
Result<std::vector<uint8_t>> decode_byte_array(const Json& j) {
  if (!j.is_array()) return err(expected(j, "a sequence"));
  std::vector<uint8_t> out;
  out.reserve(j.size());
  for (const auto& e : j) {
    if (!(e.is_number_unsigned() || e.is_number_integer())) return err(expected(e, "u8"));
    if (e.is_number_integer() && e.get<int64_t>() < 0)
      return err(fmt::format("invalid value: integer `{}`, expected u8", e.get<int64_t>()));
    uint64_t v = e.get<uint64_t>();
    if (v > 255) return err(fmt::format("invalid value: integer `{}`, expected u8", v));
    out.push_back(static_cast<uint8_t>(v));
  }
  return out;
}

// Adding may move the rows in memory, so pointers from find() and views from lane() do not survive
// it.
void Dispatcher::add(CommandRow row) { rows_.push_back(std::move(row)); }

// A later row of the same name replaces an earlier one.
const CommandRow* Dispatcher::find(std::string_view name) const {
  const CommandRow* row = nullptr;
  for (const auto& r : rows_)
    if (r.name == name) row = &r;
  return row;
}

bool Dispatcher::has(std::string_view name) const { return find(name) != nullptr; }

// Empty both for a command without a lane and for an unknown one. The view points into the row.
std::string_view Dispatcher::lane(std::string_view name) const {
  const CommandRow* row = find(name);
  return row ? std::string_view(row->lane) : std::string_view();
}

// Names each lane once, in order of first appearance. Rows that a later one replaced are counted
// too, so a lane may be listed that no call reaches.
std::vector<std::string> Dispatcher::lanes() const {
  std::vector<std::string> out;
  for (const auto& r : rows_)
    if (!r.lane.empty() && std::find(out.begin(), out.end(), r.lane) == out.end())
      out.push_back(r.lane);
  return out;
}

Result<Json> Dispatcher::dispatch(const CommandCall& call, CommandContext& ctx) const {
  const CommandRow* row = find(call.name);
  if (row == nullptr) return err(fmt::format("Command {} not found", call.name));

  const std::string& name = row->name;
  Args args;
  for (const auto& spec : row->args) {
    const std::string& key = spec.key;
    auto invalid = [&](const std::string& why) {
      return err(fmt::format("invalid args `{}` for command `{}`: {}", key, name, why));
    };
    // Checked per argument, so a command that takes none still accepts a bytes payload.
    if (call.raw_payload)
      return err(fmt::format(
          "command {} expected a value for key {} but the IPC call used a bytes payload", name,
          key));
    // A blob wins over a JSON value under the same key; without one, the bytes may still come as
    // an array of numbers below.
    if (spec.kind == ArgKind::Bytes && call.blobs != nullptr) {
      auto it = call.blobs->find(key);
      if (it != call.blobs->end()) {
        // Moves the bytes out of the caller's map, so the same call cannot be dispatched a second
        // time with them.
        args.push(std::move(it->second));
        continue;
      }
    }
    const Json* v = nullptr;
    if (call.args.is_object()) {
      auto it = call.args.find(key);
      if (it != call.args.end()) v = &*it;
    }
    // An explicit null counts as missing, and when the arguments are not an object every key is
    // missing.
    bool absent = v == nullptr || v->is_null();
    bool optional = spec.kind == ArgKind::OptText || spec.kind == ArgKind::OptPort ||
                    spec.kind == ArgKind::OptJson;
    // An empty value of the right type is pushed rather than nothing, so the arguments after it
    // keep their positions.
    if (absent && optional) {
      if (spec.kind == ArgKind::OptText)
        args.push(std::optional<std::string>());
      else if (spec.kind == ArgKind::OptPort)
        args.push(std::optional<uint16_t>());
      else
        args.push(Json());
      continue;
    }
    if (absent) return err(fmt::format("command {} missing required key {}", name, key));

    std::string why;
    switch (spec.kind) {
      case ArgKind::Text:
      case ArgKind::OptText: {
        if (!v->is_string()) return invalid(expected(*v, "a string"));
        if (spec.kind == ArgKind::Text)
          args.push(v->get<std::string>());
        else
          args.push(std::optional<std::string>(v->get<std::string>()));
        break;
      }
      case ArgKind::Port:
      case ArgKind::OptPort: {
        auto p = as_port(*v, why);
        if (!p) return invalid(why);
        if (spec.kind == ArgKind::Port)
          args.push(*p);
        else
          args.push(std::optional<uint16_t>(*p));
        break;
      }
      case ArgKind::Bytes: {
        auto b = decode_byte_array(*v);
        if (!b) return invalid(b.error());
        args.push(std::move(b).value());
        break;
      }
      case ArgKind::Texts: {
        if (!v->is_array()) return invalid(expected(*v, "a sequence"));
        std::vector<std::string> list;
        for (const auto& e : *v) {
          if (!e.is_string()) return invalid(expected(e, "a string"));
          list.push_back(e.get<std::string>());
        }
        args.push(std::move(list));
        break;
      }
      case ArgKind::AnyJson:
      case ArgKind::OptJson: {
        // The row's own check returns a problem text or nothing. An absent optional value has been
        // handled above and does not get here.
        if (spec.check) {
          if (auto problem = spec.check(*v)) return invalid(*problem);
        }
        args.push(*v);
        break;
      }
    }
  }
  // By now each spec has pushed exactly one value.
  return row->body(args, ctx);
}

}  // namespace mokrel

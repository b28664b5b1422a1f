// The one entry point for the page's native commands: finds the row by name, decodes the
// arguments by key in the row's order, calls the body and turns its result into a reply.
#pragma once

#include <concepts>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include "host/json.hpp"
#include "base/result.hpp"

namespace host {
class App;
}

namespace mokrel {

using Json = host::Json;

// What a body may reach besides its arguments. `app` is null in unit tests.
struct CommandContext {
  host::App* app = nullptr;
};

enum class ArgKind { Text, OptText, Port, OptPort, Bytes, Texts, AnyJson, OptJson };

struct ArgSpec {
  std::string key;
  ArgKind kind;
  // For AnyJson and OptJson: an extra shape check; returns the reader's description of the
  // problem.
  std::function<std::optional<std::string>(const Json&)> check = {};
};

namespace arg {
inline ArgSpec text(std::string k) { return {std::move(k), ArgKind::Text}; }
inline ArgSpec opt_text(std::string k) { return {std::move(k), ArgKind::OptText}; }
inline ArgSpec port(std::string k) { return {std::move(k), ArgKind::Port}; }
inline ArgSpec opt_port(std::string k) { return {std::move(k), ArgKind::OptPort}; }
inline ArgSpec bytes(std::string k) { return {std::move(k), ArgKind::Bytes}; }
inline ArgSpec texts(std::string k) { return {std::move(k), ArgKind::Texts}; }
inline ArgSpec json(std::string k,
                    std::function<std::optional<std::string>(const Json&)> check = {}) {
  return {std::move(k), ArgKind::AnyJson, std::move(check)};
}
// A JSON value that may be left out: a missing or null one reaches the body as null.
inline ArgSpec opt_json(std::string k,
                        std::function<std::optional<std::string>(const Json&)> check = {}) {
  return {std::move(k), ArgKind::OptJson, std::move(check)};
}
}  // namespace arg

// Decoded arguments, addressed by their position in the row.
class Args {
 public:
  using Value =
      std::variant<std::monostate, std::string, std::optional<std::string>, uint16_t,
                   std::optional<uint16_t>, std::vector<uint8_t>, std::vector<std::string>, Json>;
  const std::string& text(size_t i) const { return std::get<std::string>(v_.at(i)); }
  const std::optional<std::string>& opt_text(size_t i) const {
    return std::get<std::optional<std::string>>(v_.at(i));
  }
  uint16_t port(size_t i) const { return std::get<uint16_t>(v_.at(i)); }
  std::optional<uint16_t> opt_port(size_t i) const {
    return std::get<std::optional<uint16_t>>(v_.at(i));
  }
  const std::vector<uint8_t>& bytes(size_t i) const {
    return std::get<std::vector<uint8_t>>(v_.at(i));
  }
  // Moves the bytes out, for a body that keeps them (a 100 MB package is not copied).
  std::vector<uint8_t> take_bytes(size_t i) {
    return std::move(std::get<std::vector<uint8_t>>(v_.at(i)));
  }
  const std::vector<std::string>& texts(size_t i) const {
    return std::get<std::vector<std::string>>(v_.at(i));
  }
  const Json& json(size_t i) const { return std::get<Json>(v_.at(i)); }

  void push(Value v) { v_.push_back(std::move(v)); }

 private:
  std::vector<Value> v_;
};

template <class T>
inline constexpr bool kIsResult = false;
template <class T>
inline constexpr bool kIsResult<Result<T>> = true;

// A command's body: called with the decoded arguments, it returns a `Result` of any value the
// JSON type takes, which the reply carries as JSON; a `Status` answers null, an error is the
// reply's error as it is. A body may take its byte arguments out of `Args` (see take_bytes);
// most read them.
class Body {
 public:
  Body() = default;
  template <class F>
  requires std::invocable<F&, Args&, CommandContext&> Body(F body) {
    using R = std::invoke_result_t<F&, Args&, CommandContext&>;
    static_assert(kIsResult<R>, "a command's body returns a Result");
    run_ = [body = std::move(body)](Args& a, CommandContext& ctx) mutable -> Result<Json> {
      R r = body(a, ctx);
      if (!r) return std::move(r).take_error();
      if constexpr (std::is_same_v<R, Status>)
        return Json(nullptr);
      else
        return Json(std::move(r).value());
    };
  }
  Result<Json> operator()(Args& a, CommandContext& ctx) const { return run_(a, ctx); }

 private:
  std::function<Result<Json>(Args&, CommandContext&)> run_;
};

struct CommandRow {
  std::string name;
  std::vector<ArgSpec> args;
  Body body;
  // Empty: the body runs on the command thread with every other such call. A name: it runs
  // on that lane's own thread, in order with the other calls of the same lane only.
  std::string lane = {};
};

// One invocation as the host hands it over.
struct CommandCall {
  std::string_view name;
  const Json& args;
  // Byte arguments that came over the binary path, by key; dispatching moves them out.
  std::map<std::string, std::vector<uint8_t>>* blobs = nullptr;
  // The page sent raw bytes as the whole payload.
  bool raw_payload = false;
};

class Dispatcher {
 public:
  void add(CommandRow row);
  bool has(std::string_view name) const;
  // The lane of the named command's row ("" for none or an unknown name).
  std::string_view lane(std::string_view name) const;
  // Every lane that some row names, each once.
  std::vector<std::string> lanes() const;
  Result<Json> dispatch(const CommandCall& call, CommandContext& ctx) const;

 private:
  const CommandRow* find(std::string_view name) const;
  std::vector<CommandRow> rows_;
};

// How the JSON reader names a value in its errors: "string \"x\"", "number 5", "a map"...
std::string json_value_kind(const Json& j);

// Decodes a JSON array of whole numbers 0..255 into bytes; the error is the reader's text.
Result<std::vector<uint8_t>> decode_byte_array(const Json& j);

}  // namespace mokrel

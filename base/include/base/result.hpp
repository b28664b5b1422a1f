// Value-or-error result used across the native code. An error has a stable code and the
// values that go with it, for the page to say in the operator's language, beside a
// human-readable text for logs and tests; nothing here throws.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace mokrel {

// Named values of an error, filled into its translated sentence ("max" -> "10 MiB").
using ErrorValues = std::vector<std::pair<std::string, std::string>>;

struct Error {
  std::string code;  // one of base/error_codes.hpp; empty: the page says it generically
  std::string text;
  ErrorValues values;

  Error() = default;
  Error(std::string t) : text(std::move(t)) {}
  Error(std::string c, std::string t, ErrorValues v = {})
      : code(std::move(c)), text(std::move(t)), values(std::move(v)) {}
};

inline Error err(std::string text) { return Error{std::move(text)}; }
inline Error err(std::string code, std::string text, ErrorValues values = {}) {
  return Error{std::move(code), std::move(text), std::move(values)};
}
// `e` with its text led by `prefix` ("read manifest: "), its code and values kept.
inline Error err_within(std::string_view prefix, Error e) {
  e.text.insert(0, prefix);
  return e;
}

// `e` with `code` when it carries none yet: a lower layer's own code (a zip cap's) is kept.
inline Error with_code(Error e, std::string code) {
  if (e.code.empty()) e.code = std::move(code);
  return e;
}

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const std::string& error() const { return std::get<1>(v_).text; }
  const Error& failure() const { return std::get<1>(v_); }
  Error take_error() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// Result of an operation without a value.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : e_(std::move(e)) {}
  bool ok() const { return !e_.has_value(); }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return e_->text; }
  const Error& failure() const { return *e_; }
  Error take_error() && { return std::move(*e_); }

 private:
  std::optional<Error> e_;
};

using Status = Result<void>;

}  // namespace mokrel

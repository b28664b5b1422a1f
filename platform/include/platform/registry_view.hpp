// Read access to the string values of the system registry. On Windows this is the registry
// itself; elsewhere an implementation reads whatever stands in for it. Tests use a fake.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace mokrel::platform {

enum class RegistryRoot { CurrentUser, LocalMachine };

class RegistryView {
 public:
  virtual ~RegistryView() = default;
  // The value as text when `key` exists and `name` is a string value under it; trailing
  // NUL characters are dropped. None for a missing key or value, or another type.
  virtual std::optional<std::string> read_string(RegistryRoot root, std::string_view key,
                                                 std::string_view name) const = 0;
};

}  // namespace mokrel::platform

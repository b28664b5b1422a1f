// The Windows registry behind RegistryView. Each read tries the 64-bit view of the key and
// then the 32-bit one (Steam writes under the 32-bit view of HKLM on 64-bit Windows).
#pragma once

#include <string>
#include <string_view>

#include "platform/registry_view.hpp"
#include "base/result.hpp"

namespace mokrel::platform::win32 {

class Win32RegistryView final : public RegistryView {
 public:
  std::optional<std::string> read_string(RegistryRoot root, std::string_view key,
                                         std::string_view name) const override;
};

enum class RegistryBits { View64, View32 };

// Writes a string value (REG_SZ), creating the key. For tests and tools; the program only reads.
Status write_registry_string(RegistryRoot root, std::string_view key, std::string_view name,
                             std::string_view value, RegistryBits bits = RegistryBits::View64);
// Writes a 32-bit number (REG_DWORD), so a test can show that other types read as absent.
Status write_registry_dword(RegistryRoot root, std::string_view key, std::string_view name,
                            uint32_t value, RegistryBits bits = RegistryBits::View64);
// Removes a key with everything under it; a missing key is no error.
Status delete_registry_tree(RegistryRoot root, std::string_view key,
                            RegistryBits bits = RegistryBits::View64);

}  // namespace mokrel::platform::win32

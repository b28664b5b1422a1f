/*
 * Reads and writes registry values and deletes whole keys, in the 64-bit or the 32-bit view. A
 * read tries the 64-bit view and then the 32-bit one, and gives any failure as an absent value.
 * Writes and deletes touch only the view the caller names and return the system's error text. Each
 * function that opens a key closes it before returning.
 */
#include "platform/win32/registry.hpp"

#include <windows.h>

#include <vector>

#include "platform/win32/wide.hpp"

namespace mokrel::platform::win32 {
namespace {

HKEY root_key(RegistryRoot r) {
  return r == RegistryRoot::CurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
}

REGSAM view(RegistryBits b) {
  return b == RegistryBits::View64 ? KEY_WOW64_64KEY : KEY_WOW64_32KEY;
}

std::optional<std::string> read_in_view(RegistryRoot root, const std::wstring& key,
                                        const std::wstring& name, REGSAM bits) {
  HKEY h = nullptr;
  if (::RegOpenKeyExW(root_key(root), key.c_str(), 0, KEY_QUERY_VALUE | bits, &h) != ERROR_SUCCESS)
    return std::nullopt;
  std::optional<std::string> out;
  DWORD type = 0, size = 0;
  LSTATUS st = ::RegQueryValueExW(h, name.c_str(), nullptr, &type, nullptr, &size);
  // The value may grow between the two calls; ask again with the larger size.
  for (int tries = 0; st == ERROR_SUCCESS && tries < 4; ++tries) {
    if (type != REG_SZ && type != REG_EXPAND_SZ) break;
    // Sizes are in bytes. The extra element covers an odd size and keeps the buffer from being
    // empty: "ab" with its NUL is 6 bytes, which gives 4 elements and offers 8 bytes.
    std::vector<wchar_t> buf(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(buf.size() * sizeof(wchar_t));
    st = ::RegQueryValueExW(h, name.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buf.data()),
                            &got);
    // got now holds the size needed. Resetting st keeps the loop going; after four such rounds the
    // value reads as absent.
    if (st == ERROR_MORE_DATA) {
      size = got;
      st = ERROR_SUCCESS;
      continue;
    }
    // The type is checked again because the value may have been replaced since the first query.
    if (st != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) break;
    // Stored strings may end in no NUL or in several, so the length comes from got and the NULs
    // are stripped. Variables in a REG_EXPAND_SZ value are not expanded.
    std::wstring_view w(buf.data(), got / sizeof(wchar_t));
    while (!w.empty() && w.back() == L'\0') w.remove_suffix(1);
    out = from_wide(w);
    break;
  }
  ::RegCloseKey(h);
  return out;
}

Status create_and_set(RegistryRoot root, std::string_view key, std::string_view name, DWORD type,
                      const void* data, DWORD size, RegistryBits bits) {
  HKEY h = nullptr;
  // Opens the key if it exists, else creates it along with any missing parents.
  LSTATUS st = ::RegCreateKeyExW(root_key(root), to_wide(key).c_str(), 0, nullptr, 0,
                                 KEY_SET_VALUE | view(bits), nullptr, &h, nullptr);
  if (st != ERROR_SUCCESS) return err(error_text(static_cast<uint32_t>(st)));
  st = ::RegSetValueExW(h, to_wide(name).c_str(), 0, type, static_cast<const BYTE*>(data), size);
  ::RegCloseKey(h);
  if (st != ERROR_SUCCESS) return err(error_text(static_cast<uint32_t>(st)));
  return {};
}

}  // namespace

std::optional<std::string> Win32RegistryView::read_string(RegistryRoot root, std::string_view key,
                                                          std::string_view name) const {
  std::wstring k = to_wide(key), n = to_wide(name);
  // A value that is present but empty counts as found and stops the search here.
  if (auto v = read_in_view(root, k, n, KEY_WOW64_64KEY)) return v;
  return read_in_view(root, k, n, KEY_WOW64_32KEY);
}

Status write_registry_string(RegistryRoot root, std::string_view key, std::string_view name,
                             std::string_view value, RegistryBits bits) {
  std::wstring w = to_wide(value);
  // The size is in bytes and includes the ending NUL: "ab" gives (2 + 1) * 2 = 6.
  return create_and_set(root, key, name, REG_SZ, w.c_str(),
                        static_cast<DWORD>((w.size() + 1) * sizeof(wchar_t)), bits);
}

Status write_registry_dword(RegistryRoot root, std::string_view key, std::string_view name,
                            uint32_t value, RegistryBits bits) {
  DWORD v = value;
  return create_and_set(root, key, name, REG_DWORD, &v, sizeof v, bits);
}

Status delete_registry_tree(RegistryRoot root, std::string_view key, RegistryBits bits) {
  std::wstring k = to_wide(key);
  HKEY h = nullptr;
  LSTATUS st = ::RegOpenKeyExW(
      root_key(root), k.c_str(), 0,
      DELETE | KEY_ENUMERATE_SUB_KEYS | KEY_QUERY_VALUE | KEY_SET_VALUE | view(bits), &h);
  // A key that is already gone counts as deleted, so the call can be repeated.
  if (st == ERROR_FILE_NOT_FOUND) return {};
  if (st != ERROR_SUCCESS) return err(error_text(static_cast<uint32_t>(st)));
  st = ::RegDeleteTreeW(h, nullptr);  // what is under the key
  ::RegCloseKey(h);
  // RegDeleteTreeW with a null name empties the key but leaves the key itself. This call goes by
  // path from the root again, so it must name the view again.
  if (st == ERROR_SUCCESS) st = ::RegDeleteKeyExW(root_key(root), k.c_str(), view(bits), 0);
  if (st != ERROR_SUCCESS && st != ERROR_FILE_NOT_FOUND)
    return err(error_text(static_cast<uint32_t>(st)));
  return {};
}

}  // namespace mokrel::platform::win32

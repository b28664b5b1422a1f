/*
 * Turns downloaded bytes into a VerifiedPackage once their signature checks out, and writes such a
 * package over the program file; install_package accepts no other type, so the check has to come
 * first.
 */
#include "plugins/updater/update_install.hpp"

#include <sys/stat.h>

#include "base/error_codes.hpp"
#include "platform/atomic_file.hpp"

namespace host::plugins {

mokrel::Result<VerifiedPackage> verify_package(const mokrel::MinisignKey& key,
                                               const std::string& signature_file,
                                               std::string bytes) {
  if (auto st = mokrel::minisign_verify(key, signature_file, bytes); !st)
    return mokrel::err(mokrel::codes::kUpdateSignatureInvalid,
                       "update signature check failed: " + st.error());
  return VerifiedPackage(std::move(bytes));
}

mokrel::Status install_package(const std::filesystem::path& target,
                               const VerifiedPackage& package) {
  // The new program keeps the old one's permissions; it replaces it in one rename.
  struct stat st {};
  // The mask drops the file type and keeps the permissions and the setuid, setgid and sticky bits:
  // 0100755 becomes 0755. When the target cannot be examined, for instance because it does not
  // exist, 0755 is used.
  mode_t mode = ::stat(target.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0755;
  if (auto s = mokrel::platform::write_file_atomic(target, package.bytes(), mode); !s)
    return mokrel::err(mokrel::codes::kUpdateInstallFailed,
                       "install update: " + target.string() + ": " + s.error(),
                       {{"path", target.string()}});
  return {};
}

}  // namespace host::plugins

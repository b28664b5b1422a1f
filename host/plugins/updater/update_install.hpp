// Checking and installing a downloaded update. A package can only be installed after its
// signature verified: VerifiedPackage is made by verify_package alone.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "base/result.hpp"
#include "base/minisign.hpp"

namespace host::plugins {

class VerifiedPackage {
 public:
  const std::string& bytes() const { return bytes_; }

 private:
  explicit VerifiedPackage(std::string bytes) : bytes_(std::move(bytes)) {}
  std::string bytes_;
  friend mokrel::Result<VerifiedPackage> verify_package(const mokrel::MinisignKey&,
                                                        const std::string&, std::string);
};

// The package when `signature_file` (the .minisig text) verifies `bytes` against `key`.
mokrel::Result<VerifiedPackage> verify_package(const mokrel::MinisignKey& key,
                                               const std::string& signature_file,
                                               std::string bytes);

// Replaces the executable at `target` with the package: a temporary file beside it, made
// executable, flushed to disk, then renamed over it. A failure leaves `target` as it was.
mokrel::Status install_package(const std::filesystem::path& target, const VerifiedPackage& package);

}  // namespace host::plugins

// Signs update packages with a development minisign key (an unencrypted secret-key file,
// as `minisign -G -W` writes it), in minisign's prehashed form.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/result.hpp"

namespace account {

// Standard base64 with padding: how the update description carries the signature file.
std::string base64(std::string_view bytes);

class UpdateSigner {
 public:
  static mokrel::Result<UpdateSigner> load(const std::filesystem::path& secret_key_file);
  static mokrel::Result<UpdateSigner> parse(std::string_view secret_key_text);

  // The text of a .minisig file for `message` with the given trusted comment.
  std::string sign(std::string_view message, std::string_view trusted_comment) const;

 private:
  std::array<unsigned char, 8> key_id_{};
  std::array<unsigned char, 64> secret_{};
};

}  // namespace account

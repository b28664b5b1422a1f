#include "features/json_file.hpp"

#include <fstream>
#include <sstream>

namespace tavrel {

std::optional<mokrel::Json> read_json_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return std::nullopt;
  std::stringstream ss;
  ss << in.rdbuf();
  auto j = mokrel::Json::parse(ss.str(), nullptr, false);
  if (j.is_discarded()) return std::nullopt;
  return j;
}

}  // namespace tavrel

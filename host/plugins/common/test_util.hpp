// Test helpers for the plugin cores: a private temporary folder, and a blocking call into a
// worker-backed service.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <future>
#include <string>

#include "host/json.hpp"
#include "base/result.hpp"

namespace host::plugins::plugin_testing {

class TempDir {
 public:
  TempDir() {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mokrel-plugin-XXXXXX").string();
    char* made = ::mkdtemp(tmpl.data());
    root_ = made != nullptr ? std::filesystem::path(made) : std::filesystem::path(tmpl);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(root_, std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(root_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return root_; }
  std::filesystem::path operator/(const std::string& name) const { return root_ / name; }

 private:
  std::filesystem::path root_;
};

// Calls service.call(op, args, done) and waits for the answer.
template <class Service>
mokrel::Result<Json> call_sync(Service& service, std::string op, Json args) {
  std::promise<mokrel::Result<Json>> p;
  auto f = p.get_future();
  service.call(std::move(op), std::move(args),
               [&p](mokrel::Result<Json> r) { p.set_value(std::move(r)); });
  return f.get();
}

}  // namespace host::plugins::plugin_testing

// A schema migration as the SQL plugin applies it.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace host::plugins {

// A forward-only schema change; `sql` may hold several statements and runs as one unit.
struct Migration {
  int64_t version = 0;
  std::string description;
  std::string sql;
};

// Migration lists by database URL ("sqlite:mokrel.db").
using MigrationSets = std::map<std::string, std::vector<Migration>>;

}  // namespace host::plugins

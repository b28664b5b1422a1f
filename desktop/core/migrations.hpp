// The schema of mokrel.db: its migrations, in version order, for the SQL plugin.
#pragma once

#include <vector>

#include "plugins/sql/migration.hpp"

namespace mokrel {

// The database URL the page loads.
inline constexpr const char* kDatabaseUrl = "sqlite:mokrel.db";

// The 11 migrations of mokrel.db. A released migration's SQL text never changes: the plugin
// refuses a database whose recorded checksum differs.
std::vector<host::plugins::Migration> migrations();

// The migration sets handed to the SQL plugin: mokrel.db with migrations().
host::plugins::MigrationSets migration_sets();

}  // namespace mokrel

#include "core/migrations.hpp"

namespace mokrel {

// migrations() is generated at build time from desktop/core/migrations/ (embed_migrations.cmake).

host::plugins::MigrationSets migration_sets() { return {{kDatabaseUrl, migrations()}}; }

}  // namespace mokrel

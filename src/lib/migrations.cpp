#include "lib/migrations.hpp"

namespace mokrel {

// migrations() is generated at build time from src/lib/migrations/ (embed_migrations.cmake).

host::plugins::MigrationSets migration_sets() { return {{kDatabaseUrl, migrations()}}; }

}  // namespace mokrel

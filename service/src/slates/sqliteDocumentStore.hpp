// Where a slate's document lives in the service's SQLite storage: table `slate_updates` (migration
// module "slates"), one compacted state plus the updates appended since.
#pragma once

#include <memory>
#include <string>

#include "db/database.hpp"
#include "slates/slateRoom.hpp"

namespace zelto::slates {

// Registers the table's migrations (call before `db.migrate()`).
void addDocumentStoreMigrations(db::Database& db);

// The store of one slate (`sessionId`, a code session's id).
std::unique_ptr<DocumentStore> makeSqliteDocumentStore(db::Database& db, std::string sessionId);

}  // namespace zelto::slates

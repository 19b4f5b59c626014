#pragma once
// Database helpers for tests: a fresh tessivo.db in each test's data folder.
#include "tests/support/entorno.h"

namespace tessivo::pruebas {

// Fixture: its own data folder with a new tessivo.db opened (init_db) as the
// current database, so that session_scope() reaches it.
class ConBase : public ConDatos {
protected:
    void SetUp() override;
};

}  // namespace tessivo::pruebas

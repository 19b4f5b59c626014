/*
 * Runs the data-folder setup before init_db, so the new database is created in that folder.
 */
#include "tests/support/datos_prueba.h"

#include "app/data/db.h"

namespace tessivo::pruebas {

void ConBase::SetUp() {
    ConDatos::SetUp();
    init_db();
}

}  // namespace tessivo::pruebas

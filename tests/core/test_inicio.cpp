#include "app/config.h"
#include "app/core/inicio.h"
#include "app/data/db.h"
#include "tests/support/entorno.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>
#include <QFileInfo>

using namespace tessivo;

TEST(Inicio, PrimeraVezInstalaLoDeFabricaYLaSegundaNada) {
    pruebas::CarpetaDatosTemporal datos;
    const ResultadoInicio primera = preparar_datos();
    EXPECT_EQ(primera.plantillas_sembradas, 8);
    EXPECT_TRUE(primera.firma_instalada);
    EXPECT_TRUE(primera.aviso_instalado);
    EXPECT_TRUE(QFileInfo::exists(db_path()));

    // Another process holds the write lock (a long import): with nothing due,
    // the second start neither migrates nor seeds, so it does not wait for it.
    init_db(":memory:");
    SQLite::Database escritor(db_path().toStdString(), SQLite::OPEN_READWRITE);
    escritor.exec("BEGIN IMMEDIATE");
    ResultadoInicio segunda;
    EXPECT_NO_THROW(segunda = preparar_datos());
    escritor.exec("ROLLBACK");
    EXPECT_EQ(segunda.plantillas_sembradas, 0);
    EXPECT_FALSE(segunda.firma_instalada);
    EXPECT_FALSE(segunda.aviso_instalado);
}

TEST(Inicio, BaseQueNoSePuedeAbrirEsUnError) {
    pruebas::CarpetaDatosTemporal datos;
    // A folder where the database file should be cannot be opened as one.
    ASSERT_TRUE(QDir().mkpath(db_path()));
    EXPECT_THROW(preparar_datos(), ErrorTessivo);
}

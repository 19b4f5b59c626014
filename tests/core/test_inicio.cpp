#include "app/config.h"
#include "app/core/firma.h"
#include "app/core/inicio.h"
#include "app/data/db.h"
#include "app/log.h"
#include "tests/support/entorno.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>
#include <QFile>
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

// A file where the signature folder should be: the start goes on without the
// image, says why in the log, and tries again once the folder can be made.
TEST(Inicio, FirmaQueNoSePuedeInstalarNoImpideArrancarYSeReintenta) {
    pruebas::CarpetaDatosTemporal datos;
    QFile estorbo(datos.ruta(QStringLiteral("firma")));
    ASSERT_TRUE(estorbo.open(QIODevice::WriteOnly));
    estorbo.close();
    const QString log_ruta = log::configurar_log(false);

    ResultadoInicio primera;
    ASSERT_NO_THROW(primera = preparar_datos());
    log::cerrar_log();
    EXPECT_EQ(primera.plantillas_sembradas, 8);
    EXPECT_FALSE(primera.firma_instalada);
    EXPECT_TRUE(primera.aviso_instalado);
    QFile log_archivo(log_ruta);
    ASSERT_TRUE(log_archivo.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(log_archivo.readAll());
    EXPECT_TRUE(texto.contains(QStringLiteral("WARNING main: No se pudo instalar la firma de pie de pagina")))
        << texto.toStdString();

    ASSERT_TRUE(estorbo.remove());
    const ResultadoInicio segunda = preparar_datos();
    EXPECT_TRUE(segunda.firma_instalada);
    EXPECT_TRUE(FirmaService().cargar().disponible());
    EXPECT_FALSE(preparar_datos().firma_instalada);
}

TEST(Inicio, BaseQueNoSePuedeAbrirEsUnError) {
    pruebas::CarpetaDatosTemporal datos;
    // A folder where the database file should be cannot be opened as one.
    ASSERT_TRUE(QDir().mkpath(db_path()));
    EXPECT_THROW(preparar_datos(), ErrorTessivo);
}

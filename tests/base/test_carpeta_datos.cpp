/*
 * Tests where the program keeps its data and how it writes its log. The folder tests change
 * TESSIVO_HOME, LOCALAPPDATA and HOME inside this process and unset or restore them at the end,
 * because data_home() reads them again on each call. The log tests work in a temporary data
 * folder. Each one calls configurar_log, logs some lines, calls cerrar_log, and then reads the
 * monthly file back. One test fixes the clock with fijar_reloj and clears it afterwards, so that
 * its lines cross a month boundary.
 */
#include "app/config.h"
#include "app/log.h"
#include "tests/support/entorno.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

using namespace tessivo;

// A TESSIVO_HOME whose parent folders don't exist yet: data_home() gives it back unchanged and
// creates every level, and both the database and the exports folder end up inside it.
TEST(CarpetaDatos, TessivoHomeInexistenteSeCrea) {
    QTemporaryDir base;
    const QString destino = base.filePath("a/b/datos");
    qputenv("TESSIVO_HOME", destino.toUtf8());
    EXPECT_EQ(data_home(), destino);
    EXPECT_TRUE(QFileInfo(destino).isDir());
    EXPECT_EQ(db_path(), destino + "/tessivo.db");
    EXPECT_TRUE(QFileInfo(exports_dir()).isDir());
    // Deleting a sub-folder while running: the next call re-creates it.
    QDir(exports_dir()).removeRecursively();
    EXPECT_TRUE(QFileInfo(exports_dir()).isDir());
    // Unsetting it here lets the later tests in this process fall back to the other variables.
    qunsetenv("TESSIVO_HOME");
}

// An empty TESSIVO_HOME counts as unset. LOCALAPPDATA decides first; once it is removed, the home
// folder decides. Each of them gets a Tessivo sub-folder.
TEST(CarpetaDatos, SinTessivoHomeUsaLocalAppDataOHome) {
    QTemporaryDir base;
    qputenv("TESSIVO_HOME", "");
    qputenv("LOCALAPPDATA", base.path().toUtf8());
    EXPECT_EQ(data_home(), base.filePath("Tessivo"));
    qunsetenv("LOCALAPPDATA");
    // HOME is saved and put back afterwards so that later tests see the real home folder.
    const QByteArray home = qgetenv("HOME");
    qputenv("HOME", base.path().toUtf8());
    // The expectation goes through QDir::homePath, which reads HOME on Unix, so here it points at
    // base.
    EXPECT_EQ(data_home(), QDir(QDir::homePath()).filePath("Tessivo"));
    qputenv("HOME", home);
    qunsetenv("TESSIVO_HOME");
}

// resources_dir() must name a folder that exists; if it doesn't, the path is printed with the
// failure.
TEST(CarpetaDatos, RecursosJuntoAlEjecutable) {
    EXPECT_TRUE(QFileInfo(resources_dir()).isDir()) << resources_dir().toStdString();
}

// Two configure, log and close runs in the same month append to one file. Each run writes 3 lines,
// because the warning's newline adds a bare second line, so the file holds 6 in all.
TEST(Log, FormatoYAnexadoMensual) {
    pruebas::CarpetaDatosTemporal datos;
    for (int corrida = 0; corrida < 2; ++corrida) {
        const QString ruta = log::configurar_log(false);
        EXPECT_EQ(QFileInfo(ruta).fileName(),
                  QStringLiteral("tessivo_%1.log").arg(QDate::currentDate().toString("yyyyMM")));
        log::info("main", QStringLiteral("Aplicacion iniciada"));
        log::warning("tessivo.smtp", QStringLiteral("línea uno\nlínea dos"));
        log::cerrar_log();
    }
    QFile f(QDir(logs_dir()).filePath(QStringLiteral("tessivo_%1.log").arg(QDate::currentDate().toString("yyyyMM"))));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QStringList lineas = QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lineas.size(), 6);
    // The timestamp has milliseconds after a comma, and INFO is followed by four spaces so that it
    // lines up with WARNING.
    const QRegularExpression formato(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} INFO    main: Aplicacion iniciada$)");
    EXPECT_TRUE(formato.match(lineas[0]).hasMatch()) << lineas[0].toStdString();
    EXPECT_TRUE(lineas[1].endsWith(" WARNING tessivo.smtp: línea uno"));
    // The continuation of a multi-line message is written with no timestamp and no level.
    EXPECT_EQ(lineas[2], "línea dos");
    EXPECT_TRUE(formato.match(lineas[3]).hasMatch());
}

namespace {
// Returns the file's lines without the empty ones. A file that can't be opened gives an empty
// list, so a missing month file fails the comparison instead of the read.
QStringList lineas_de(const QString& ruta) {
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll()).split('\n', Qt::SkipEmptyParts);
}
}  // namespace

// A program still open at midnight of the last day of the month: its first
// line of the new month opens the new month's file. Level names are padded
// to seven characters and never cut.
TEST(Log, LaPrimeraLineaDeUnMesNuevoVaAlArchivoDeEseMes) {
    pruebas::CarpetaDatosTemporal datos;
    QDateTime ahora(QDate(2026, 7, 31), QTime(23, 59, 59, 900));
    // The lambda captures ahora by reference, so assigning to ahora later moves the log's clock
    // without configuring the log again.
    log::fijar_reloj([&ahora] { return ahora; });
    const QString julio = log::configurar_log(false);
    EXPECT_EQ(QFileInfo(julio).fileName(), QStringLiteral("tessivo_202607.log"));
    log::info("main", QStringLiteral("ultima de julio"));
    // Five milliseconds into August: the next line must go to the August file, even though
    // configurar_log ran in July.
    ahora = QDateTime(QDate(2026, 8, 1), QTime(0, 0, 0, 5));
    log::critical("main", QStringLiteral("primera de agosto"));
    log::warning("tessivo.smtp", QStringLiteral("segunda de agosto"));
    log::cerrar_log();
    // Passing an empty function clears the fixed clock before other tests write to the log.
    log::fijar_reloj({});

    // The July file holds only its own line; both August lines went to the new file.
    EXPECT_EQ(lineas_de(julio), QStringList{QStringLiteral("2026-07-31 23:59:59,900 INFO    main: ultima de julio")});
    EXPECT_EQ(lineas_de(QDir(logs_dir()).filePath(QStringLiteral("tessivo_202608.log"))),
              (QStringList{QStringLiteral("2026-08-01 00:00:00,005 CRITICAL main: primera de agosto"),
                           QStringLiteral("2026-08-01 00:00:00,005 WARNING tessivo.smtp: segunda de agosto")}));
}

// tessivo-cli leer, run as the built program.
#include "tests/support/entorno.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/procesos.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <sys/stat.h>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// Runs the leer word of the command-line program on generated and real PDFs and parses what it
// prints. In the default mode each PDF yields one compact JSON object per line on standard output,
// while --texto prints the extracted text instead. objetos turns that output back into objects.
// The tests check folder recursion, which files are picked up, the fields of each record, and the
// exit codes 0, 1 and 2 for success, a failed file and a bad command line.
struct Corrida {
    int codigo = -1;
    QByteArray salida, errores;
};

// Output is kept as UTF-8 bytes so tests can search the raw JSON lines.
Corrida correr(const QStringList& args) {
    const Resultado r = tessivo_cli(QStringList{QStringLiteral("leer")} + args);
    return {r.codigo, r.salida.toUtf8(), r.errores.toUtf8()};
}

// Blank lines are skipped, including the one after the final newline. A line that is not valid
// JSON fails the test and still adds an empty object, so the count matches the number of lines.
QList<QJsonObject> objetos(const QByteArray& salida) {
    QList<QJsonObject> r;
    for (const QByteArray& l : salida.split('\n')) {
        if (l.isEmpty()) continue;
        QJsonParseError e;
        const QJsonDocument d = QJsonDocument::fromJson(l, &e);
        EXPECT_EQ(e.error, QJsonParseError::NoError) << l.toStdString();
        r << d.object();
    }
    return r;
}

}  // namespace

class CliLeer : public ConDatos {
protected:
    // Holds the input PDFs apart from the fixture's data folder and is removed when the test ends.
    QTemporaryDir m_dir;
};

// The folder is searched recursively, and the .PDF extension matches regardless of case, while
// notas.txt is ignored. So exactly the two PDFs come back, with the top-level CSF first.
TEST_F(CliLeer, CarpetaRecursivaUnaLineaJsonPorPdf) {
    QDir(m_dir.path()).mkpath(QStringLiteral("sub/mas"));
    escribir_opinion_imss(m_dir.filePath(QStringLiteral("sub/mas/IMSS.PDF")), QStringLiteral("ORL0505057K2"),
                          QDate(2026, 7, 12));
    escribir_csf(m_dir.filePath(QStringLiteral("a_csf.pdf")), QStringLiteral("MOVL820314JT5"), QDate(2026, 7, 1));
    QFile otro(m_dir.filePath(QStringLiteral("sub/notas.txt")));
    ASSERT_TRUE(otro.open(QIODevice::WriteOnly));
    otro.write("no es pdf");
    otro.close();

    const Corrida c = correr({m_dir.path()});
    ASSERT_EQ(c.codigo, 0) << c.errores.toStdString();
    const auto objs = objetos(c.salida);
    ASSERT_EQ(objs.size(), 2) << c.salida.toStdString();
    // Compact output: one line, no spaces after separators.
    EXPECT_FALSE(c.salida.split('\n').first().contains("\": "));

    const QJsonObject& csf = objs[0];
    const QStringList claves{"archivo",        "tipo",   "rfc",        "razon_social", "fecha_emision",
                             "fecha_vigencia", "folio",  "sentido",    "paginas",      "origen_rfc",
                             "confianza",      "avisos", "hash_sha256"};
    // Every field is present on each record even when it has no value, as fecha_vigencia shows by
    // being null for a CSF.
    for (const QString& k : claves) EXPECT_TRUE(csf.contains(k)) << k.toStdString();
    EXPECT_EQ(csf[QStringLiteral("tipo")].toString(), QStringLiteral("CSF"));
    EXPECT_EQ(csf[QStringLiteral("rfc")].toString(), QStringLiteral("MOVL820314JT5"));
    EXPECT_EQ(csf[QStringLiteral("fecha_emision")].toString(), QStringLiteral("2026-07-01"));
    EXPECT_TRUE(csf[QStringLiteral("fecha_vigencia")].isNull());
    EXPECT_EQ(csf[QStringLiteral("paginas")].toInt(), 3);
    EXPECT_DOUBLE_EQ(csf[QStringLiteral("confianza")].toDouble(), 1.0);
    // A SHA-256 digest is 32 bytes, which is 64 hex characters.
    EXPECT_EQ(csf[QStringLiteral("hash_sha256")].toString().size(), 64);

    const QJsonObject& imss = objs[1];
    EXPECT_EQ(imss[QStringLiteral("tipo")].toString(), QStringLiteral("OPINION_IMSS"));
    EXPECT_EQ(imss[QStringLiteral("fecha_vigencia")].toString(), QStringLiteral("2026-07-12"));
    EXPECT_EQ(imss[QStringLiteral("avisos")].toArray().first().toString(),
              QStringLiteral("22 trabajadores activos ante el IMSS."));
}

TEST_F(CliLeer, TextoYErrores) {
    const QString r = m_dir.filePath(QStringLiteral("Situación.pdf"));
    escribir_pdf_lineas(r, {{QStringLiteral("Razón Social: ORLESA")}});
    // --texto prints the PDF's text line followed by a newline, not a JSON record.
    const Corrida t = correr({QStringLiteral("--texto"), r});
    ASSERT_EQ(t.codigo, 0);
    EXPECT_EQ(QString::fromUtf8(t.salida), QStringLiteral("Razón Social: ORLESA\n"));

    // A damaged PDF still gives its record; a missing file is an error.
    const QString danado = m_dir.filePath(QStringLiteral("danado.pdf"));
    QFile f(danado);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("%PDF-1.4 roto");
    f.close();
    // In JSON mode a damaged PDF does not fail the run: the exit stays 0 and the error travels
    // inside its record. The same file under --texto exits 1.
    const Corrida d = correr({danado});
    EXPECT_EQ(d.codigo, 0);
    EXPECT_TRUE(d.salida.contains("No se pudo leer el PDF: "));

    const Corrida m = correr({m_dir.filePath(QStringLiteral("no-existe.pdf"))});
    EXPECT_EQ(m.codigo, 1);
    EXPECT_TRUE(m.errores.contains("No existe")) << m.errores.toStdString();
    const Corrida tx = correr({QStringLiteral("--texto"), danado});
    EXPECT_EQ(tx.codigo, 1);
    EXPECT_TRUE(tx.errores.startsWith("No se pudo leer")) << tx.errores.toStdString();

    // No path, or an unknown option, is a usage error with exit 2.
    EXPECT_EQ(correr({}).codigo, 2);
    EXPECT_EQ(correr({QStringLiteral("--nada"), r}).codigo, 2);
}

// A FIFO or a link to a device named "*.pdf" would block or never end: each
// is reported and skipped, inside a folder or named on the command line.
TEST_F(CliLeer, ArchivosEspecialesSeReportanSinColgarse) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "FIFOs, devices and symbolic links like these exist only on POSIX systems";
#else
    escribir_pdf_lineas(m_dir.filePath(QStringLiteral("a.pdf")), {{QStringLiteral("Hola")}});
    const QString tuberia = m_dir.filePath(QStringLiteral("tuberia.pdf"));
    // A FIFO named like a PDF would block a reader waiting for a writer, and the link to
    // /dev/urandom never reaches an end.
    ASSERT_EQ(::mkfifo(QFile::encodeName(tuberia).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/urandom"), m_dir.filePath(QStringLiteral("azar.pdf"))));
    // The folder holds both special files, so scanning it reports two in either mode, while naming
    // the FIFO alone reports one. Any such file makes the exit code 1.
    for (const QStringList& args :
         {QStringList{m_dir.path()}, QStringList{QStringLiteral("--texto"), m_dir.path()}, QStringList{tuberia}}) {
        const Corrida c = correr(args);
        EXPECT_EQ(c.codigo, 1) << args.join(QLatin1Char(' ')).toStdString();
        EXPECT_TRUE(c.errores.contains(": No es un archivo normal")) << c.errores.toStdString();
        if (args.first() != tuberia) {
            EXPECT_EQ(c.errores.count("No es un archivo normal"), 2) << c.errores.toStdString();
        }
    }
    // The ordinary a.pdf still gets its record even though the special files were skipped.
    EXPECT_EQ(objetos(correr({m_dir.path()}).salida).size(), 1);
#endif
}

TEST_F(CliLeer, DocumentosRealesYPapelesQueSoloLosMencionan) {
    // Skips the test when the real fixture files are not available.
    TESSIVO_REQUIERE_FIXTURES_REALES();
    const QDir dir(dir_fixtures_reales());
    const Corrida c = correr({dir.filePath(QStringLiteral("no_documento_aviso_privacidad.pdf")),
                              dir.filePath(QStringLiteral("no_documento_prospecto_colocacion.pdf")),
                              dir.filePath(QStringLiteral("opinion_sat_uqr9105241r5_2026-07-02.pdf"))});
    ASSERT_EQ(c.codigo, 0) << c.errores.toStdString();
    const QList<QByteArray> lineas = c.salida.split('\n');
    const auto objs = objetos(c.salida);
    ASSERT_EQ(objs.size(), 3) << c.salida.toStdString();
    // Both non-documents only mention INFONAVIT, so they come out as DESCONOCIDO with that
    // warning. The raw line check also confirms the compact spelling of the field.
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(lineas[i].contains("\"tipo\":\"DESCONOCIDO\"")) << lineas[i].toStdString();
        EXPECT_EQ(objs[i][QStringLiteral("avisos")].toArray().first().toString(),
                  QStringLiteral("El texto menciona INFONAVIT pero no tiene la forma del documento; "
                                 "se trata como desconocido."));
    }
    EXPECT_EQ(objs[2][QStringLiteral("tipo")].toString(), QStringLiteral("OPINION_SAT"));
    EXPECT_EQ(objs[2][QStringLiteral("razon_social")].toString(),
              QStringLiteral("UNIVERSIDAD AUTONOMA DEL ESTADO DE QUINTANA ROO SIN TIPO DE SOCIEDAD"));
}

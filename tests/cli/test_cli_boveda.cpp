// tessivo-cli emparejar and boveda, run as a separate process on real PDFs
// with their own data folder and home.
#include "tests/support/entorno.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/procesos.h"

#include <gtest/gtest.h>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <nlohmann/json.hpp>

using namespace tessivo;
using namespace tessivo::pruebas;
using Json = nlohmann::json;

namespace {

// What one CLI run leaves: its exit code, its stdout parsed as JSON, and its stderr. codigo starts
// at -1, and json stays null when stdout is blank.
struct Salida {
    int codigo = -1;
    Json json;
    QString err;
};

// The source PDFs live under the temporary data folder's pdfs folder and the vault under its
// boveda folder. Every run points TESSIVO_HOME and HOME at that data folder, so the CLI's cache
// and settings stay inside the test.
class CliBoveda : public ConDatos {
protected:
    // Creates the PDFs folder before any test writes into it.
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(pdfs())); }
    QString pdfs() const { return m_datos.ruta(QStringLiteral("pdfs")); }
    QString raiz() const { return m_datos.ruta(QStringLiteral("boveda")); }

    Salida correr(const QStringList& args) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSIVO_HOME"), m_datos.ruta());
        env.insert(QStringLiteral("HOME"), m_datos.ruta());
        const Resultado r = tessivo_cli(args, env);
        Salida s;
        s.codigo = r.codigo;
        s.err = r.errores;
        // Parsing with exceptions off turns text that isn't JSON into a discarded value instead of
        // a throw, so the expectations fail instead of the test aborting.
        if (!r.salida.trimmed().isEmpty()) s.json = Json::parse(r.salida.toStdString(), nullptr, false);
        return s;
    }

    // Builds the same environment correr uses, for tests that start the CLI themselves through
    // QProcess or unshare.
    QProcessEnvironment entorno() const {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSIVO_HOME"), m_datos.ruta());
        env.insert(QStringLiteral("HOME"), m_datos.ruta());
        return env;
    }

    // SHA-256 of every file under `carpeta`, hidden ones included.
    static QStringList hashes_bajo(const QString& carpeta) {
        QStringList r;
        // Hidden and system files are listed too, so a leftover temporary file in the vault shows
        // up as an extra hash.
        QDirIterator it(carpeta, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
        while (it.hasNext()) r << sha256(it.next());
        // Sorting lets two lists be compared as multisets, whatever order the walk returned.
        r.sort();
        return r;
    }
    static QString sha256(const QString& ruta) {
        QFile f(ruta);
        // An unreadable file yields a marker that can't equal any hash, so the comparison fails
        // with the path in view.
        if (!f.open(QIODevice::ReadOnly)) return QStringLiteral("ilegible:") + ruta;
        return QString::fromLatin1(QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256).toHex());
    }
    // `n` certificates of one RFC and month, each with its own folio.
    QStringList certificados(const QString& carpeta, const QString& prefijo, int n, int inicio = 0) const {
        QDir().mkpath(carpeta);
        QStringList hashes;
        for (int i = 0; i < n; ++i) {
            OpcionesCsf o;
            // Folios are 11 digits, zero-padded, counting from inicio. Callers start 1000 apart
            // per round and 500 apart per run, so with 20 certificates per call every folio
            // differs.
            o.folio = QStringLiteral("%1").arg(inicio + i, 11, 10, QLatin1Char('0'));
            o.paginas = 1;
            const QString ruta = QDir(carpeta).filePath(QStringLiteral("%1%2.pdf").arg(prefijo, QString::number(i)));
            // Every certificate has the same RFC and date, so in the vault they all compete for
            // the same name.
            escribir_csf(ruta, QStringLiteral("ORL0505057K2"), QDate(2026, 7, 1), o);
            hashes << sha256(ruta);
        }
        return hashes;
    }
};

TEST_F(CliBoveda, EmparejarUsaLaCacheDeLaCarpetaDeDatos) {
    const QString orl = QStringLiteral("ORL0505057K2");
    escribir_csf(QDir(pdfs()).filePath(QStringLiteral("a.pdf")), orl, QDate(2026, 7, 1));
    escribir_csf(QDir(pdfs()).filePath(QStringLiteral("b.pdf")), QStringLiteral("MOVL820314JT5"), QDate(2026, 7, 2));

    // The RFC is passed in lower case and the result is keyed in upper case, so the filter matches
    // regardless of case.
    const Salida s1 =
        correr({QStringLiteral("emparejar"), QStringLiteral("--rfc"), QStringLiteral("orl0505057k2"), pdfs()});
    ASSERT_EQ(s1.codigo, 0) << s1.err.toStdString();
    // Progress counts files as they finish, in whatever order the readers end.
    EXPECT_TRUE(s1.err.contains(QStringLiteral("[2/2] b.pdf")) || s1.err.contains(QStringLiteral("[2/2] a.pdf")))
        << s1.err.toStdString();
    EXPECT_EQ(s1.json["leidos_de_cache"], 0);
    EXPECT_EQ(s1.json["por_rfc"]["ORL0505057K2"]["CSF"]["archivo"], "a.pdf");
    EXPECT_EQ(s1.json["por_rfc"]["ORL0505057K2"]["CSF"]["fecha_emision"], "2026-07-01");
    // The other RFC is not among the recipients, so its PDF lands in no_emparejados with that
    // warning last.
    ASSERT_EQ(s1.json["no_emparejados"].size(), 1u);
    EXPECT_EQ(s1.json["no_emparejados"][0]["avisos"].back(), "El RFC no está entre los destinatarios de esta corrida.");

    // The second run finds both readings in the data folder's cache; with --sin-cache both PDFs
    // are read again.
    EXPECT_EQ(correr({QStringLiteral("emparejar"), pdfs()}).json["leidos_de_cache"], 2);
    EXPECT_EQ(correr({QStringLiteral("emparejar"), QStringLiteral("--sin-cache"), pdfs()}).json["leidos_de_cache"], 0);
    // Leaving out the folder is a usage error and gives code 2.
    EXPECT_EQ(correr({QStringLiteral("emparejar")}).codigo, 2);
}

// Importing with --mover removes the source. Classifying then finds the one document already in
// place and saves nothing. The inventory lists it by RFC and month folder, under its standard
// name.
TEST_F(CliBoveda, ImportarClasificarEInventario) {
    escribir_opinion_sat(QDir(pdfs()).filePath(QStringLiteral("op.pdf")), QStringLiteral("ORL0505057K2"),
                         QDate(2026, 7, 15));
    const Salida imp = correr({QStringLiteral("boveda"), QStringLiteral("importar"), QStringLiteral("--mover"),
                               QStringLiteral("--raiz"), raiz(), pdfs()});
    ASSERT_EQ(imp.codigo, 0) << imp.err.toStdString();
    EXPECT_EQ(imp.json["resumen"], "1 documento(s) guardados, 1 RFC.");
    EXPECT_EQ(imp.json["por_tipo"]["OPINION_SAT"], 1);
    EXPECT_FALSE(QFileInfo::exists(QDir(pdfs()).filePath(QStringLiteral("op.pdf"))));
    // The import left its reading in the data folder's cache: matching the
    // vault's folder opens no PDF.
    const Salida emp = correr({QStringLiteral("emparejar"), QDir(raiz()).filePath(QStringLiteral("ORL0505057K2"))});
    ASSERT_EQ(emp.codigo, 0) << emp.err.toStdString();
    EXPECT_EQ(emp.json["leidos_de_cache"], 1);

    const Salida cla =
        correr({QStringLiteral("boveda"), QStringLiteral("clasificar"), QStringLiteral("--raiz"), raiz()});
    ASSERT_EQ(cla.codigo, 0) << cla.err.toStdString();
    EXPECT_EQ(cla.json["guardados"], 0);
    EXPECT_EQ(cla.json["leidos"], 1);

    const Salida inv =
        correr({QStringLiteral("boveda"), QStringLiteral("inventario"), QStringLiteral("--raiz"), raiz()});
    ASSERT_EQ(inv.codigo, 0) << inv.err.toStdString();
    EXPECT_EQ(inv.json["inventario"]["ORL0505057K2"]["2026-07 JULIO"][0], "Opinion de Cumplimiento 32-D (SAT).pdf");
    EXPECT_EQ(inv.json["estadisticas"]["documentos"], 1);
    EXPECT_TRUE(inv.json["sueltos"].empty());

    // ordenar is not a boveda subcommand, so the run ends with code 2.
    EXPECT_EQ(correr({QStringLiteral("boveda"), QStringLiteral("ordenar")}).codigo, 2);
}

// Two runs moving different certificates of one RFC, month and kind into one
// vault at the same time compete for the same names round after round: no
// document may be lost or overwritten, every one is there exactly once.
TEST_F(CliBoveda, DosImportacionesSimultaneasNoPierdenDocumentos) {
    // Six rounds of 20 certificates per process: 240 in all.
    constexpr int RONDAS = 6, POR_RONDA = 20;
    QStringList esperados;
    int guardados = 0;
    for (int ronda = 0; ronda < RONDAS; ++ronda) {
        const QString a = m_datos.ruta(QStringLiteral("a%1").arg(ronda));
        const QString b = m_datos.ruta(QStringLiteral("b%1").arg(ronda));
        esperados << certificados(a, QStringLiteral("a"), POR_RONDA, ronda * 1000);
        esperados << certificados(b, QStringLiteral("b"), POR_RONDA, ronda * 1000 + 500);
        QProcess pa, pb;
        // Both processes start before either one is waited on, so their imports overlap.
        for (auto [p, carpeta] : {std::pair{&pa, a}, std::pair{&pb, b}}) {
            p->setProcessEnvironment(entorno());
            p->start(dir_binarios() + QStringLiteral("/bin/tessivo-cli"),
                     {QStringLiteral("boveda"), QStringLiteral("importar"), QStringLiteral("--mover"),
                      QStringLiteral("--raiz"), raiz(), carpeta});
        }
        for (QProcess* p : {&pa, &pb}) {
            ASSERT_TRUE(p->waitForFinished(120000));
            ASSERT_EQ(p->exitCode(), 0) << p->readAllStandardError().toStdString();
            const Json j = Json::parse(p->readAllStandardOutput().toStdString());
            // No certificate may be skipped; each one has to be saved.
            EXPECT_TRUE(j["omitidos"].empty()) << j["omitidos"].dump();
            guardados += j["guardados"].get<int>();
        }
    }
    esperados.sort();
    // 240 were saved across the runs, and the vault's hashes match the sources' one for one:
    // nothing lost, doubled or overwritten by the other run.
    EXPECT_EQ(guardados, RONDAS * POR_RONDA * 2);
    EXPECT_EQ(hashes_bajo(raiz()), esperados);
}

// A vault on a disk that fills up: each write that fails leaves nothing
// behind (no empty PDF under a vault name, no temporary file), is reported
// with the system's reason, and its source stays where it was.
TEST_F(CliBoveda, DiscoLlenoNoDejaArchivosVaciosNiPierdeElOrigen) {
    // An unshare that can create a mount namespace is required. Running true inside one checks for
    // it, and without it the test is skipped.
    const QString unshare = QStandardPaths::findExecutable(QStringLiteral("unshare"));
    if (unshare.isEmpty() || ejecutar(unshare, {QStringLiteral("-m"), QStringLiteral("true")}).codigo != 0)
        GTEST_SKIP() << "Hace falta poder montar un tmpfs (root y unshare).";
    QStringList hashes;
    // Four RFCs times twelve months gives 48 certificates to fill the small tmpfs.
    const char* rfcs[] = {"ORL0505057K2", "MOVL820314JT5", "TRA0908214M1", "GOMA7501013Q1"};
    int k = 0;
    for (const char* rfc : rfcs)
        for (int mes = 1; mes <= 12; ++mes) {
            const QString ruta = QDir(pdfs()).filePath(QStringLiteral("d%1.pdf").arg(k++));
            escribir_csf(ruta, QString::fromLatin1(rfc), QDate(2026, mes, 3));
            hashes << sha256(ruta);
        }
    hashes.sort();
    // The vault is a 96 KB tmpfs mounted in a mount namespace of its own; what
    // it holds is listed before the namespace (and the tmpfs) goes away.
    const QString montaje = m_datos.ruta(QStringLiteral("montaje"));
    const QString listado = m_datos.ruta(QStringLiteral("listado.txt"));
    const QString salida = m_datos.ruta(QStringLiteral("salida.json"));
    QDir().mkpath(montaje);
    // A single shell inside the namespace does the work. It mounts the tmpfs and runs the import
    // without --mover, so the sources are copied. It saves the import's exit code to a side file,
    // since the shell's own status is that of its last command. Then it lists the sha256 of every
    // file left in the vault. The paths arrive as $1 to $5.
    const Resultado r = ejecutar(
        unshare,
        {QStringLiteral("-m"), QStringLiteral("sh"), QStringLiteral("-c"),
         QStringLiteral("mount -t tmpfs -o size=96k tmpfs \"$1\" && \"$2\" boveda importar --raiz "
                        "\"$1\" \"$3\" > \"$4\"; echo $? > \"$4.codigo\"; cd \"$1\" && find . -type f "
                        "-exec sha256sum {} + > \"$5\""),
         QStringLiteral("sh"), montaje, dir_binarios() + QStringLiteral("/bin/tessivo-cli"), pdfs(), salida, listado},
        {}, entorno());
    ASSERT_EQ(r.codigo, 0) << r.errores.toStdString();
    QFile codigo(salida + QStringLiteral(".codigo")), j(salida), l(listado);
    ASSERT_TRUE(codigo.open(QIODevice::ReadOnly) && j.open(QIODevice::ReadOnly) && l.open(QIODevice::ReadOnly));
    // The import exits 0 even though some of its writes failed.
    EXPECT_EQ(codigo.readAll().trimmed(), "0");
    const Json resultado = Json::parse(j.readAll().toStdString());

    const int guardados = resultado["guardados"];
    EXPECT_GT(guardados, 0);
    // If nothing was skipped, the tmpfs never filled and the checks below prove nothing.
    ASSERT_FALSE(resultado["omitidos"].empty()) << "el tmpfs no se lleno";
    for (const auto& o : resultado["omitidos"])
        EXPECT_EQ(o["motivo"], "No se pudo guardar: no queda espacio en el disco") << o.dump();
    // Each source is either saved or skipped: 48 in total.
    EXPECT_EQ(guardados + int(resultado["omitidos"].size()), k);
    EXPECT_TRUE(resultado["conflictos"].empty());

    // Only whole documents in the vault, each one of the sources.
    const QStringList lineas = QString::fromUtf8(l.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    // The vault holds exactly as many files as were saved, so no empty PDF or temporary file is
    // left.
    EXPECT_EQ(lineas.size(), guardados) << lineas.join(QLatin1Char('\n')).toStdString();
    for (const QString& linea : lineas) {
        // A sha256sum line starts with the hash, so its first space-separated field is looked up
        // among the sources' hashes.
        EXPECT_TRUE(hashes.contains(linea.section(QLatin1Char(' '), 0, 0))) << linea.toStdString();
        // Every file carries the CSF's vault name, so no temporary name survives.
        EXPECT_TRUE(linea.endsWith(QLatin1String("Constancia de Situacion Fiscal (SAT).pdf"))) << linea.toStdString();
    }
    // Copies: every source is still there, untouched.
    EXPECT_EQ(hashes_bajo(pdfs()), hashes);
}

}  // namespace

// The document vault on real PDFs, a real folder tree and a real database.
#include "app/core/boveda.h"
#include "app/core/destinatarios.h"
#include "app/core/matching.h"
#include "app/core/validacion.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/texto/texto.h"
#include "tests/support/entorno.h"
#include "tests/support/pdf_fixture.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QStorageInfo>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// Two distinct RFCs used as document owners. A test also uses MOVL as a misleading file-name
// prefix on a document whose content belongs to ORL.
const QString ORL = QStringLiteral("ORL0505057K2");
const QString MOVL = QStringLiteral("MOVL820314JT5");
// The title under which a certificate is filed: every expected path builds its file name from it
// plus ".pdf", or " (2).pdf" for a second, different copy.
const QString CSF = QStringLiteral("Constancia de Situacion Fiscal (SAT)");

// A temporary HOME so that nothing touches the real home folder.
class HomeTemporal {
public:
    // m_dir is declared first, so it already exists when HOME is pointed at it. The destructor
    // restores the saved value before the folder is removed, so code that builds paths from HOME
    // stays inside this test.
    HomeTemporal() : m_anterior(qgetenv("HOME")) { qputenv("HOME", m_dir.path().toUtf8()); }
    ~HomeTemporal() { qputenv("HOME", m_anterior); }
    QString ruta() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_anterior;
};

// Fixture for vault tests. m_datos comes from ConDatos. Each test gets a fresh database, an empty
// downloads folder as the import source, and a vault root that is not created up front.
class Boveda : public ConDatos {
protected:
    void SetUp() override {
        init_db();
        // ASSERT in SetUp aborts the test, so no test body runs without a source folder to import
        // from.
        ASSERT_TRUE(QDir().mkpath(origen()));
    }
    QString origen() const { return m_datos.ruta(QStringLiteral("descargas")); }
    QString raiz() const { return m_datos.ruta(QStringLiteral("boveda")); }
    QString en(const QString& nombre) const { return QDir(origen()).filePath(nombre); }
    QString archivado(const QString& rel) const { return QDir(raiz()).filePath(rel); }
    // Lists every entry under the vault root, folders and hidden entries included, relative to the
    // root and sorted. Comparing it to an expected list catches stray folders and leftover hidden
    // files as well as misplaced documents. A root that does not exist gives an empty list.
    QStringList arbol() const {
        QStringList r;
        QDirIterator it(raiz(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) r << QDir(raiz()).relativeFilePath(it.next());
        r.sort();
        return r;
    }

    HomeTemporal m_home;
};

// Import copies by default. Importing the same content again only counts a duplicate. Moving a
// duplicate still removes the source. Different content for the same RFC and month is filed under
// a numbered name and reported as a conflict.
TEST_F(Boveda, ImportarCopiaDuplicadoMoverYConflicto) {
    const QString pdf = en(QStringLiteral("descarga.pdf"));
    escribir_csf(pdf, ORL, QDate(2026, 7, 1));
    // Opening in Append mode without writing leaves the content unchanged and lets setFileTime set
    // an old modification time. The filed copy must keep that time (checked below).
    const QDateTime antigua(QDate(2025, 1, 2), QTime(3, 4, 5));
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_TRUE(f.setFileTime(antigua, QFileDevice::FileModificationTime));
    }
    BovedaService b(raiz());

    const auto r1 = b.importar({origen()});
    // Path shape: RFC folder, then a "YYYY-MM MONTH" folder from the emission date (2026-07-01
    // gives "2026-07 JULIO"), then the kind's title.
    const QString destino = archivado(ORL + QStringLiteral("/2026-07 JULIO/") + CSF + QStringLiteral(".pdf"));
    EXPECT_EQ(r1.guardados, 1);
    EXPECT_TRUE(r1.hubo_cambios());
    EXPECT_EQ(r1.leidos, 1);
    EXPECT_EQ(r1.por_tipo.at(TipoDoc::CSF), 1);
    EXPECT_EQ(r1.rfcs, std::set<QString>{ORL});
    EXPECT_EQ(r1.resumen(), QStringLiteral("1 documento(s) guardados, 1 RFC."));
    ASSERT_TRUE(QFileInfo::exists(destino));
    EXPECT_TRUE(QFileInfo::exists(pdf));  // copied, not moved
    EXPECT_EQ(QFileInfo(destino).lastModified(), antigua);
    EXPECT_EQ(hash_archivo(destino), hash_archivo(pdf));

    // A single file path is accepted as well as a folder. Identical content already in the vault
    // is counted as a duplicate, nothing is written, and the RFC set stays empty, so the summary
    // has no RFC part.
    const auto r2 = b.importar({pdf});
    EXPECT_EQ(r2.guardados, 0);
    EXPECT_EQ(r2.duplicados, 1);
    EXPECT_FALSE(r2.hubo_cambios());
    EXPECT_EQ(r2.resumen(), QStringLiteral("0 documento(s) guardados, 1 ya estaban."));

    // With mover set, a duplicate source is deleted even though nothing new is written.
    const auto r3 = b.importar({pdf}, /*mover=*/true);
    EXPECT_EQ(r3.duplicados, 1);
    EXPECT_FALSE(QFileInfo::exists(pdf));

    // Only the folio differs, which changes the content. Same RFC and month give the same
    // canonical name, so the new one gets " (2)" and a conflict naming the kind, RFC and month.
    OpcionesCsf otra;
    otra.folio = QStringLiteral("11111111111");
    const QString segunda = en(QStringLiteral("otra.pdf"));
    escribir_csf(segunda, ORL, QDate(2026, 7, 20), otra);
    const auto r4 = b.importar({segunda}, true);
    const QString numerada = archivado(ORL + QStringLiteral("/2026-07 JULIO/") + CSF + QStringLiteral(" (2).pdf"));
    EXPECT_EQ(r4.guardados, 1);
    ASSERT_EQ(r4.conflictos.size(), 1);
    EXPECT_EQ(r4.conflictos[0].first, numerada);
    EXPECT_EQ(r4.conflictos[0].second,
              QStringLiteral("Ya había otro Constancia de Situacion Fiscal (SAT) de ORL0505057K2 en "
                             "2026-07 JULIO con distinto contenido."));
    EXPECT_TRUE(QFileInfo::exists(numerada));
    EXPECT_FALSE(QFileInfo::exists(segunda));
    EXPECT_EQ(r4.resumen(), QStringLiteral("1 documento(s) guardados, 1 con nombre repetido, 1 RFC."));
}

// The file name suggests MOVL but the text says ORL. The document is filed under ORL, and the
// disagreement becomes one warning keyed by the source file name.
TEST_F(Boveda, RfcDelContenidoGanaYElDesacuerdoQuedaEnAvisos) {
    escribir_opinion_imss(en(MOVL + QStringLiteral("_imss.pdf")), ORL, QDate(2026, 9, 3));
    const auto r = BovedaService(raiz()).importar({origen()});
    EXPECT_EQ(r.guardados, 1);
    EXPECT_TRUE(
        QFileInfo::exists(archivado(ORL + QStringLiteral("/2026-09 SEPTIEMBRE/Opinion de Cumplimiento (IMSS).pdf"))));
    ASSERT_EQ(r.avisos.size(), 1);
    EXPECT_EQ(r.avisos[0].first, MOVL + QStringLiteral("_imss.pdf"));
    EXPECT_TRUE(r.avisos[0].second.contains(QStringLiteral("pero el documento es de ORL0505057K2")));
}

// Three rejected reasons. An unrecognised kind. A PDF with no text, whose name alone, though it
// carries CSF and an RFC, is not enough to date it. A title with no RFC. All three count as read.
TEST_F(Boveda, RechazosConSuMotivo) {
    escribir_pdf_lineas(en(QStringLiteral("declaracion.pdf")),
                        {{QStringLiteral("DECLARACION PROVISIONAL DE PAGOS"), QStringLiteral("Total a pagar 1,234")}});
    escribir_pdf_sin_texto(en(QStringLiteral("CSF_") + ORL + QStringLiteral(".pdf")));
    escribir_pdf_lineas(en(QStringLiteral("constancia.pdf")), {{QStringLiteral("CONSTANCIA")}});
    const auto r = BovedaService(raiz()).importar({origen()});
    EXPECT_EQ(r.guardados, 0);
    EXPECT_EQ(r.leidos, 3);
    std::map<QString, QString> motivos;
    // Keyed by file name so each reason can be looked up regardless of the folder the reported
    // path includes.
    for (const auto& o : r.omitidos) motivos[QFileInfo(o.ruta).fileName()] = o.motivo;
    EXPECT_EQ(motivos[QStringLiteral("declaracion.pdf")],
              QStringLiteral("No es una constancia ni una opinión de cumplimiento"));
    EXPECT_EQ(motivos[QStringLiteral("CSF_") + ORL + QStringLiteral(".pdf")],
              QStringLiteral("No se pudo leer la fecha de emisión"));
    EXPECT_EQ(motivos[QStringLiteral("constancia.pdf")], QStringLiteral("No se pudo leer el RFC"));
    EXPECT_EQ(r.resumen(), QStringLiteral("0 documento(s) guardados, 3 descartados."));
    // Rejected files leave nothing behind: not even RFC or month folders appear.
    EXPECT_TRUE(arbol().isEmpty());
}

TEST_F(Boveda, LoQueSoloMencionaLosDocumentosNoSeArchiva) {
    escribir_csf(en(QStringLiteral("descarga (1).pdf")), ORL, QDate(2026, 7, 1));
    escribir_opinion_imss(en(QStringLiteral("descarga (2).pdf")), ORL, QDate(2026, 7, 12));
    // Each impostor written is expected among the omitted entries with the same reason, so the
    // omitted count equals the impostor count.
    const QList<Impostor> papeles = impostores(ORL);
    for (const Impostor& i : papeles) escribir_impostor(origen(), i);

    const auto r = BovedaService(raiz()).importar({origen()});
    EXPECT_EQ(r.guardados, 2);
    ASSERT_EQ(r.omitidos.size(), papeles.size());
    for (const auto& o : r.omitidos)
        EXPECT_EQ(o.motivo, QStringLiteral("No es una constancia ni una opinión de cumplimiento"))
            << o.ruta.toStdString();
    const QString mes = ORL + QStringLiteral("/2026-07 JULIO");
    // Only the two genuine documents and their two folders end up in the vault.
    EXPECT_EQ(arbol(), (QStringList{ORL, mes, mes + QStringLiteral("/") + CSF + QStringLiteral(".pdf"),
                                    mes + QStringLiteral("/Opinion de Cumplimiento (IMSS).pdf")}));
}

// An already ordered vault is left untouched by re-filing, but every document is still read
// (leidos 3). Loose files elsewhere under the root are filed, and stray and empty folders are
// removed.
TEST_F(Boveda, ReclasificarDejaEnSuSitioLoOrdenadoYArchivaLoSuelto) {
    BovedaService b(raiz());
    escribir_csf(en(QStringLiteral("a.pdf")), ORL, QDate(2026, 7, 1));
    OpcionesCsf otra;
    otra.folio = QStringLiteral("22222222222");
    escribir_csf(en(QStringLiteral("b.pdf")), ORL, QDate(2026, 7, 2), otra);
    escribir_opinion_sat(en(QStringLiteral("c.pdf")), MOVL, QDate(2026, 8, 5));
    ASSERT_EQ(b.importar({origen()}).guardados, 3);
    // Snapshot after import: ORL July holds CSF and CSF (2), MOVL August holds the SAT opinion.
    const QStringList ordenado = arbol();

    // Twice: the numbered copy must not wander between numbers.
    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        const auto r = b.reclasificar();
        EXPECT_EQ(r.guardados, 0);
        EXPECT_EQ(r.leidos, 3);
        EXPECT_TRUE(r.conflictos.isEmpty());
        EXPECT_EQ(r.resumen(), QStringLiteral("0 documento(s) guardados."));
        EXPECT_EQ(arbol(), ordenado);
    }

    // Loose files: one in the root, one in a stray folder; an empty folder too.
    escribir_opinion_imss(archivado(QStringLiteral("suelto.pdf")), MOVL, QDate(2026, 8, 9));
    ASSERT_TRUE(QDir().mkpath(archivado(QStringLiteral("varios/viejos/2025"))));
    ASSERT_TRUE(QFile::copy(en(QStringLiteral("c.pdf")), archivado(QStringLiteral("varios/viejos/2025/c.pdf"))));
    ASSERT_TRUE(QDir().mkpath(archivado(QStringLiteral("vacia/mas"))));
    EXPECT_EQ(b.sueltos(), (QStringList{archivado(QStringLiteral("suelto.pdf")),
                                        archivado(QStringLiteral("varios/viejos/2025/c.pdf"))}));

    // The loose IMSS opinion is new and filed. The stray copy of c.pdf matches the MOVL SAT
    // opinion already filed, so it is a duplicate. Afterwards no loose files remain, the emptied
    // folders are gone, and the root survives.
    const auto r = b.reclasificar();
    EXPECT_EQ(r.guardados, 1);
    EXPECT_EQ(r.duplicados, 1);
    EXPECT_TRUE(b.sueltos().isEmpty());
    EXPECT_TRUE(
        QFileInfo::exists(archivado(MOVL + QStringLiteral("/2026-08 AGOSTO/Opinion de Cumplimiento (IMSS).pdf"))));
    EXPECT_FALSE(QFileInfo::exists(archivado(QStringLiteral("varios"))));
    EXPECT_FALSE(QFileInfo::exists(archivado(QStringLiteral("vacia"))));
    EXPECT_TRUE(QFileInfo(raiz()).isDir());

    // inventario maps RFC to month label to file names. " (2).pdf" sorts before ".pdf" because a
    // space sorts before a dot.
    const auto inv = b.inventario();
    EXPECT_EQ(inv.at(ORL).at(QStringLiteral("2026-07 JULIO")),
              (QStringList{CSF + QStringLiteral(" (2).pdf"), CSF + QStringLiteral(".pdf")}));
    EXPECT_EQ(inv.at(MOVL).size(), 1u);
    // Four documents: two ORL certificates plus MOVL's SAT and IMSS opinions. Two periods: ORL
    // July and MOVL August.
    const auto est = b.estadisticas();
    EXPECT_EQ(est.at(QStringLiteral("rfcs")), 2);
    EXPECT_EQ(est.at(QStringLiteral("periodos")), 2);
    EXPECT_EQ(est.at(QStringLiteral("documentos")), 4);
    EXPECT_GT(est.at(QStringLiteral("bytes")), 0);

    // The lower-case RFC and ORL give one folder, not two. With a date, only the existing month
    // folder for that date is returned: July 31 gives July, and June, which has no folder, gives
    // nothing. Without a date, the RFC folder itself is returned.
    EXPECT_EQ(b.carpetas_de({QStringLiteral("orl0505057k2"), ORL}, QDate(2026, 7, 31)),
              QStringList{archivado(ORL + QStringLiteral("/2026-07 JULIO"))});
    EXPECT_TRUE(b.carpetas_de({ORL}, QDate(2026, 6, 1)).isEmpty());
    EXPECT_EQ(b.carpetas_de({MOVL}), QStringList{archivado(MOVL)});
    // Anything that is not an RFC never becomes a path.
    EXPECT_TRUE(b.carpetas_de({QStringLiteral(".."), QStringLiteral("../") + ORL}).isEmpty());
}

TEST_F(Boveda, MoverEntreSistemasDeArchivosCopiaYBorra) {
    // /dev/shm is usually a separate in-memory file system. The test is skipped when it cannot be
    // used or shares a device with the data folder, since then a move would not cross file
    // systems.
    QTemporaryDir otro_fs(QStringLiteral("/dev/shm/tessivo-XXXXXX"));
    if (!otro_fs.isValid() || QStorageInfo(otro_fs.path()).device() == QStorageInfo(m_datos.ruta()).device())
        GTEST_SKIP() << "No hay otro sistema de archivos disponible.";
    const QString pdf = otro_fs.filePath(QStringLiteral("op.pdf"));
    escribir_opinion_sat(pdf, ORL, QDate(2026, 7, 15));
    const QDateTime antigua(QDate(2025, 5, 6), QTime(7, 8, 9));
    {
        QFile f(pdf);
        ASSERT_TRUE(f.open(QIODevice::Append));
        ASSERT_TRUE(f.setFileTime(antigua, QFileDevice::FileModificationTime));
    }
    // A move across devices must still end with the source gone and the vault copy keeping the
    // original modification time.
    const auto r = BovedaService(raiz()).importar({pdf}, true);
    EXPECT_EQ(r.guardados, 1);
    EXPECT_TRUE(r.omitidos.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(pdf));
    const QString destino = archivado(ORL + QStringLiteral("/2026-07 JULIO/Opinion de Cumplimiento 32-D (SAT).pdf"));
    ASSERT_TRUE(QFileInfo::exists(destino));
    EXPECT_EQ(QFileInfo(destino).lastModified(), antigua);
}

// Hostile entries among the downloads: each is skipped with its reason, never
// opened when it is not a regular file, and the run goes on to the good one.
TEST_F(Boveda, ArchivosEspecialesIlegiblesYEnlacesNoDetienenLaImportacion) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "FIFOs, devices and symbolic links like these exist only on POSIX systems";
#else
    // One good certificate in the downloads folder, and one valid certificate outside it that is
    // reachable only through the symbolic link enlace.pdf.
    escribir_csf(en(QStringLiteral("buena.pdf")), ORL, QDate(2026, 7, 1));
    OpcionesCsf otra;
    otra.folio = QStringLiteral("22222222222");
    const QString fuera = m_datos.ruta(QStringLiteral("fuera.pdf"));
    escribir_csf(fuera, MOVL, QDate(2026, 7, 2), otra);
    // A FIFO named like a PDF: opening it for reading would block, so it must be rejected by type
    // before any read.
    ASSERT_EQ(::mkfifo(QFile::encodeName(en(QStringLiteral("tuberia.pdf"))).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), en(QStringLiteral("ceros.pdf"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/urandom"), en(QStringLiteral("azar.pdf"))));
    // A regular file by its type whose every read fails.
    ASSERT_TRUE(QFile::link(QStringLiteral("/proc/self/mem"), en(QStringLiteral("ilegible.pdf"))));
    ASSERT_TRUE(QFile::link(fuera, en(QStringLiteral("enlace.pdf"))));
    // A name whose bytes are not UTF-8.
    const QByteArray crudo = QFile::encodeName(origen()) + "/\xff\xfe.pdf";
    const int fd = ::open(crudo.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);

    // Import with mover set. The expected reasons follow, matched by prefix because a reason may
    // carry detail after it. The non-UTF-8 entry is looked up by the name Qt gives it back.
    const auto r = BovedaService(raiz()).importar({origen()}, /*mover=*/true);
    std::map<QString, QString> motivos;
    for (const auto& o : r.omitidos) motivos[QFileInfo(o.ruta).fileName()] = o.motivo;
    const struct {
        const char* archivo;
        const char* motivo;
    } casos[] = {
        {"tuberia.pdf", "No es un archivo normal"},
        {"ceros.pdf", "No es un archivo normal"},
        {"azar.pdf", "No es un archivo normal"},
        {"ilegible.pdf", "No se pudo leer el archivo"},
        {"\xef\xbf\xbd\xef\xbf\xbd.pdf", "El nombre del archivo tiene caracteres que el sistema no pudo leer"},
    };
    for (const auto& c : casos) {
        const QString archivo = QString::fromUtf8(c.archivo);
        ASSERT_TRUE(motivos.count(archivo)) << c.archivo;
        EXPECT_TRUE(motivos[archivo].startsWith(QString::fromUtf8(c.motivo))) << motivos[archivo].toStdString();
    }
    // Exactly these five are omitted. The good file and the link's target are both filed, one per
    // RFC.
    EXPECT_EQ(r.omitidos.size(), qsizetype(std::size(casos)));
    EXPECT_EQ(r.guardados, 2);
    EXPECT_EQ(r.rfcs, (std::set<QString>{ORL, MOVL}));

    // The link's target is filed as a file of its own; the link goes, the target stays.
    const QString del_enlace = archivado(MOVL + QStringLiteral("/2026-07 JULIO/") + CSF + QStringLiteral(".pdf"));
    // The vault holds a real file with the target's bytes, not a link. The link in the downloads
    // folder is gone, and the outside target is still a regular file.
    EXPECT_FALSE(QFileInfo(del_enlace).isSymLink());
    EXPECT_EQ(hash_archivo(del_enlace), hash_archivo(fuera));
    EXPECT_FALSE(QFileInfo(en(QStringLiteral("enlace.pdf"))).isSymLink());
    EXPECT_TRUE(QFileInfo(fuera).isFile());
    // Nothing but the two documents reached the vault: no temporary files either.
    QStringList esperado{MOVL,
                         MOVL + QStringLiteral("/2026-07 JULIO"),
                         QDir(raiz()).relativeFilePath(del_enlace),
                         ORL,
                         ORL + QStringLiteral("/2026-07 JULIO"),
                         ORL + QStringLiteral("/2026-07 JULIO/") + CSF + QStringLiteral(".pdf")};
    // Sorted because arbol() returns a sorted list.
    esperado.sort();
    EXPECT_EQ(arbol(), esperado);
    ::unlink(crudo.constData());  // the temporary folder's own cleanup cannot name it
#endif
}

// Re-filing never puts a link in the vault: a link dropped into the root is
// replaced by its target's content.
TEST_F(Boveda, ClasificarArchivaElContenidoDeUnEnlace) {
#ifdef Q_OS_WIN
    // The #endif follows the skip, so the body still compiles on Windows. GTEST_SKIP returns
    // before it runs.
    GTEST_SKIP() << "QFile::link hace en Windows un acceso directo (.lnk), no un enlace";
#endif
    const QString fuera = m_datos.ruta(QStringLiteral("fuera.pdf"));
    escribir_csf(fuera, ORL, QDate(2026, 7, 1));
    // The root is created by hand so the link can be dropped into it before any import.
    ASSERT_TRUE(QDir().mkpath(raiz()));
    ASSERT_TRUE(QFile::link(fuera, archivado(QStringLiteral("suelto.pdf"))));
    const auto r = BovedaService(raiz()).reclasificar();
    EXPECT_EQ(r.guardados, 1);
    const QString destino = archivado(ORL + QStringLiteral("/2026-07 JULIO/") + CSF + QStringLiteral(".pdf"));
    EXPECT_TRUE(QFileInfo(destino).isFile());
    EXPECT_FALSE(QFileInfo(destino).isSymLink());
    EXPECT_FALSE(QFileInfo(archivado(QStringLiteral("suelto.pdf"))).isSymLink());
    EXPECT_TRUE(QFileInfo(fuera).isFile());
}

// Three certificates in three different months. With one worker, the cancel callback turns true
// after the first progress call. The run reports cancellation with exactly that one file read and
// filed.
TEST_F(Boveda, CancelarDetieneAntesDelSiguiente) {
    for (int i = 0; i < 3; ++i) escribir_csf(en(QStringLiteral("d%1.pdf").arg(i)), ORL, QDate(2026, 7 + i, 1));
    int llamadas = 0;
    // One worker: the cancel is heard before the very next file.
    BovedaService b(raiz());
    b.fijar_hilos(1);
    const auto r = b.importar(
        {origen()}, false, true, [&](int, int, const QString&) { ++llamadas; }, [&] { return llamadas >= 1; });
    EXPECT_TRUE(r.cancelado);
    EXPECT_EQ(r.leidos, 1);
    EXPECT_EQ(r.guardados, 1);
}

// With several workers each finishes the file in hand; what is filed is the
// beginning of the list, as it would be by a run that stopped there.
TEST_F(Boveda, CancelarConVariosHilosArchivaElPrincipioDeLaLista) {
    // Twelve pages per file make each reading slow enough for the cancel to land mid-run. Each
    // file's date is one month later than the previous one, so each gets its own month folder and
    // the filed prefix is visible in the tree.
    constexpr int N = 24;
    constexpr int HILOS = 4;
    OpcionesCsf o;
    o.paginas = 12;
    for (int i = 0; i < N; ++i)
        escribir_csf(en(QStringLiteral("d%1.pdf").arg(i, 2, 10, QLatin1Char('0'))), ORL, QDate(2026, 1, 1).addMonths(i),
                     o);
    int llamadas = 0;
    int al_cancelar = -1;
    BovedaService b(raiz());
    b.fijar_hilos(HILOS);
    const auto r = b.importar(
        {origen()}, false, true, [&](int, int, const QString&) { ++llamadas; },
        [&] {
            // Latches the progress count seen at the first cancel check after two deliveries. From
            // then on cancellation stays requested.
            if (llamadas >= 2 && al_cancelar < 0) al_cancelar = llamadas;
            return al_cancelar >= 0;
        });
    // Progress is reported once per file read, and every file read is also filed (checked below).
    EXPECT_EQ(llamadas, r.leidos);
    if (al_cancelar < 0) {
        // A busy machine let the workers finish everything before the cancel was asked.
        EXPECT_FALSE(r.cancelado);
        EXPECT_EQ(r.leidos, N);
        return;
    }
    EXPECT_TRUE(r.cancelado);
    EXPECT_GE(r.leidos, 1);
    // The cancel is asked between deliveries; what the workers finished while
    // the calling thread was filing is filed too, the rest of the list is not.
    EXPECT_LT(r.leidos, N);
    EXPECT_EQ(r.guardados, r.leidos);
    QStringList esperado;
    for (int i = 0; i < r.leidos; ++i) {
        // Expected tree for the first leidos files in list order: the RFC folder, each month
        // folder, and one certificate in each. removeDuplicates drops the RFC folder that repeats
        // for every month.
        const QString mes = ORL + u'/' + etiqueta_mes(QDate(2026, 1, 1).addMonths(i));
        esperado << mes.section(u'/', 0, 0) << mes << mes + u'/' + CSF + QStringLiteral(".pdf");
    }
    esperado.removeDuplicates();
    esperado.sort();
    EXPECT_EQ(arbol(), esperado);
}

// The same folder filed by four workers and by one: the same tree, the same
// numbered names for the same contents, the same report.
TEST_F(Boveda, VariosHilosYUnoArchivanIgual) {
    // Three different certificates of one RFC and month: their numbers follow the list's order.
    for (int i = 0; i < 3; ++i) {
        OpcionesCsf o;
        o.folio = QString::number(100 + i);
        escribir_csf(en(QStringLiteral("c%1.pdf").arg(i)), ORL, QDate(2026, 7, 1 + i), o);
    }
    // Eight documents cycling over the first four attachable kinds, even indices for MOVL and odd
    // for ORL, each in its own month from March on.
    for (int i = 0; i < 8; ++i)
        escribir_documento(en(QStringLiteral("d%1.pdf").arg(i)), TIPOS_ADJUNTABLES[size_t(i % 4)], i % 2 ? ORL : MOVL,
                           QDate(2026, 3 + i, 2));
    // An identical copy, so one of the two is a duplicate in both runs.
    ASSERT_TRUE(QFile::copy(en(QStringLiteral("d1.pdf")), en(QStringLiteral("d1 copia.pdf"))));
    escribir_documento(en(QStringLiteral("grande.pdf")), TipoDoc::OPINION_SAT, MOVL, QDate(2026, 9, 9), 120);
    // The named-after-MOVL, content-ORL case again, so the warnings list is compared too.
    escribir_opinion_imss(en(MOVL + QStringLiteral("_imss.pdf")), ORL, QDate(2026, 9, 3));
    {
        QFile f(en(QStringLiteral("falso.pdf")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no es un pdf");
    }
#ifndef Q_OS_WIN  // Windows has no FIFOs
    ASSERT_EQ(::mkfifo(QFile::encodeName(en(QStringLiteral("tuberia.pdf"))).constData(), 0600), 0);
#endif
    for (const Impostor& i : impostores(ORL)) escribir_impostor(origen(), i);

    // Flattens a run into comparable text: counts, summary, conflicts, omitted entries, warnings,
    // per-kind counts, RFCs, then every filed file with its hash, sorted. Conflict paths are made
    // relative because the two roots differ. Omitted and warning entries name source files, which
    // are the same in both runs.
    const auto archivar = [&](const QString& destino, int hilos) {
        BovedaService b(destino);
        b.fijar_hilos(hilos);
        const auto r = b.importar({origen()});
        const QDir d(destino);
        QStringList linea{QString::number(r.guardados), QString::number(r.duplicados), QString::number(r.leidos),
                          r.resumen()};
        for (const auto& [ruta, motivo] : r.conflictos) linea << d.relativeFilePath(ruta) + u'#' + motivo;
        for (const auto& o : r.omitidos) linea << o.ruta + u'#' + o.motivo;
        for (const auto& [archivo, aviso] : r.avisos) linea << archivo + u'#' + aviso;
        for (const auto& [tipo, n] : r.por_tipo) linea << texto(tipo) + u'=' + QString::number(n);
        for (const QString& rfc : r.rfcs) linea << rfc;
        QDirIterator it(destino, QDir::Files, QDirIterator::Subdirectories);
        QStringList archivos;
        while (it.hasNext()) {
            const QString ruta = it.next();
            archivos << d.relativeFilePath(ruta) + u'=' + hash_archivo(ruta);
        }
        archivos.sort();
        return linea + archivos;
    };
    const QStringList uno = archivar(m_datos.ruta(QStringLiteral("uno")), 1);
    const QStringList varios = archivar(m_datos.ruta(QStringLiteral("varios")), 4);
    EXPECT_EQ(varios, uno);
    // Proves the run actually reached a third numbered name, so the equality above covered
    // numbering.
    EXPECT_TRUE(uno.filter(QStringLiteral(" (3).pdf")).size() >= 1) << uno.join(u'\n').toStdString();
}

// Overrides ruta_preferida to return a path that cannot be created, forcing preparar onto its
// fallback.
class BovedaPreferidaImposible : public BovedaService {
public:
    using BovedaService::BovedaService;
    QString bloqueada;

protected:
    QString ruta_preferida() const override { return bloqueada; }
};

TEST_F(Boveda, RaizAlternativaYErroresDeLaRaiz) {
    // Default location on this system, nothing stored yet.
#ifdef Q_OS_WIN
    EXPECT_EQ(BovedaService().ruta(), QStringLiteral("C:\\Documentos Fiscales"));
#else
    // With nothing stored, the default root is "Documentos Fiscales" under HOME, which the fixture
    // points at a temporary folder.
    EXPECT_EQ(BovedaService().ruta(), QDir(m_home.ruta()).filePath(QStringLiteral("Documentos Fiscales")));
#endif

    // A preferred location under a regular file cannot be created.
    const QString archivo = m_datos.ruta(QStringLiteral("soy-un-archivo"));
    {
        QFile f(archivo);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // The fallback is then the user's own folder, which a test can redirect
    // only where HOME names it (Windows asks the system for the profile).
#ifndef Q_OS_WIN
    BovedaPreferidaImposible b;
    b.bloqueada = archivo + QStringLiteral("/Documentos Fiscales");
    const QString alternativa = QDir(m_home.ruta()).filePath(QStringLiteral("Documentos Fiscales"));
    // preparar creates and returns the fallback under HOME. It also stores it under the
    // "boveda.ruta" setting, so a newly built BovedaService picks it up as its root.
    EXPECT_EQ(b.preparar(), alternativa);
    EXPECT_TRUE(QFileInfo(alternativa).isDir());
    EXPECT_EQ(b.ruta(), alternativa);
    const QString guardada =
        session_lectura([](Sesion& s) { return ConfigRepo(s).obtener(QStringLiteral("boveda.ruta")); });
    EXPECT_EQ(guardada, alternativa);
    EXPECT_EQ(BovedaService().ruta(), alternativa);
#endif

    // Any other root that cannot be created is an error for the user.
    BovedaService otra(archivo + QStringLiteral("/boveda"));
    // try/catch instead of EXPECT_THROW so the message can be checked. Reaching FAIL means nothing
    // was thrown.
    try {
        otra.preparar();
        FAIL() << "se esperaba ErrorBoveda";
    } catch (const ErrorBoveda& e) {
        // The message names the folder, then the cause after ": ", then advice separated by a
        // blank line.
        EXPECT_TRUE(e.mensaje().startsWith(QStringLiteral("No se pudo crear la carpeta ") + archivo +
                                           QStringLiteral("/boveda: ")));
        EXPECT_TRUE(e.mensaje().endsWith(QStringLiteral("\n\nElija otra ubicación desde la pantalla de la bóveda.")));
    }
    // fijar_ruta also refuses a root it cannot create. Reading an uncreatable root is not an
    // error: inventario returns nothing.
    EXPECT_THROW(otra.fijar_ruta(archivo + QStringLiteral("/x")), ErrorBoveda);
    EXPECT_TRUE(otra.inventario().empty());  // a missing root is an empty vault
}

namespace {

// Every field a reading gives, to compare two readings of the same file.
QString lectura(const DocumentoParseado& d) {
    // Absent values print as "-" so two readings compare field by field as one string, including
    // the RFC's source and warnings.
    auto fecha = [](const std::optional<QDate>& f) { return f ? f->toString(Qt::ISODate) : QStringLiteral("-"); };
    return QStringList{d.ruta,
                       d.hash_sha256,
                       texto(d.tipo),
                       d.rfc.value_or(QStringLiteral("-")),
                       d.razon_social.value_or(QStringLiteral("-")),
                       fecha(d.fecha_emision),
                       fecha(d.fecha_vigencia),
                       d.folio.value_or(QStringLiteral("-")),
                       texto(d.sentido),
                       QString::number(d.paginas),
                       texto(d.origen_rfc),
                       d.avisos.join(QLatin1Char('|'))}
        .join(QStringLiteral(" / "));
}

QStringList lecturas(const ResultadoEmparejamiento& r) {
    QStringList l;
    for (const DocumentoParseado& d : r.todos) l << lectura(d);
    return l;
}

}  // namespace

// What the vault files is left in the parse cache as it reads at its place
// there: reading the month's folders afterwards opens no PDF and gives what a
// fresh reading of those files gives, without the hints of the names the
// files arrived with.
TEST_F(Boveda, LoArchivadoQuedaEnLaCacheComoSeLeeEnLaBoveda) {
    // The file name points to MOVL while the text says ORL, which produces the one warning. The
    // cache must not keep that hint once the file sits in the vault under ORL.
    escribir_csf(en(MOVL + QStringLiteral("_csf.pdf")), ORL, QDate(2026, 7, 1));  // named after another client
    escribir_opinion_sat(en(QStringLiteral("sat.pdf")), ORL, QDate(2026, 7, 3));
    escribir_opinion_imss(en(QStringLiteral("imss.pdf")), MOVL, QDate(2026, 7, 9));
    // Refused at import, so it never enters the vault or the cache.
    escribir_pdf_sin_texto(en(QStringLiteral("escaneado.pdf")));  // refused, so not the vault's
    BovedaService b(raiz());
    const auto r = b.importar({origen()});
    ASSERT_EQ(r.guardados, 3);
    ASSERT_EQ(r.avisos.size(), 1);

    const QStringList julio = b.carpetas_de({ORL, MOVL}, QDate(2026, 7, 1));
    ASSERT_EQ(julio.size(), 2);
    // Reads July's folders for both RFCs. All three documents come from the parse cache filled
    // during import, and must equal what a fresh reading of the same files gives (next lines).
    auto desde_cache = [&] { return MatchingService(true).emparejar(julio, true, {ORL, MOVL}); };
    const ResultadoEmparejamiento leido = desde_cache();
    EXPECT_EQ(leido.todos.size(), 3);
    EXPECT_EQ(leido.leidos_de_cache, 3);
    const QStringList fresco = lecturas(MatchingService(false).emparejar(julio, true, {ORL, MOVL}));
    EXPECT_EQ(lecturas(leido), fresco);
    // Once filed under the RFC in its text, no reading keeps the warning about the name it arrived
    // with.
    for (const DocumentoParseado& d : leido.todos) EXPECT_FALSE(d.avisos.join(' ').contains("pero el documento es de"));
    // The name reported is the vault's own name, not the downloaded one.
    EXPECT_EQ(leido.documento(ORL, TipoDoc::CSF)->nombre_archivo(), CSF + QStringLiteral(".pdf"));

    // A vault filled before (or by hand): re-filing leaves what is in place
    // in the cache; importing what is already there does the same.
    session_scope([](Sesion& s) { DocumentoRepo(s).limpiar(); });
    EXPECT_EQ(b.reclasificar().guardados, 0);
    EXPECT_EQ(desde_cache().leidos_de_cache, 3);
    session_scope([](Sesion& s) { DocumentoRepo(s).limpiar(); });
    EXPECT_EQ(b.importar({origen()}).duplicados, 3);
    EXPECT_EQ(lecturas(desde_cache()), fresco);
}

// For each kind the batch's month lacks, the newest one of that RFC from the
// earlier months, recognised by its own text; its age colours it as usual.
TEST_F(Boveda, LoQueFaltaEnElMesSeTomaDelMesAnteriorMasReciente) {
    // propio has only a September certificate of its own. ajeno's certificate is planted in
    // propio's folder.
    const QString propio = QStringLiteral("LOPE800101AB1"), ajeno = QStringLiteral("MARL750505QW3");
    auto csf = [&](const QString& nombre, const QString& rfc, const QDate& fecha, const QString& folio) {
        OpcionesCsf o;
        o.folio = folio;
        escribir_csf(en(nombre), rfc, fecha, o);
    };
    // ORL has a November SAT opinion and certificates from September, October 10, October 20 and
    // December. Only the October 20 one, newest before November, should fill ORL's missing
    // certificate. December is after the batch month and is never considered.
    escribir_opinion_sat(en(QStringLiteral("orl_sat_nov.pdf")), ORL, QDate(2026, 11, 5));
    csf(QStringLiteral("orl_csf_oct_10.pdf"), ORL, QDate(2026, 10, 10), QStringLiteral("10000000001"));
    csf(QStringLiteral("orl_csf_oct_20.pdf"), ORL, QDate(2026, 10, 20), QStringLiteral("10000000002"));
    csf(QStringLiteral("orl_csf_sep.pdf"), ORL, QDate(2026, 9, 15), QStringLiteral("10000000003"));
    csf(QStringLiteral("orl_csf_dic.pdf"), ORL, QDate(2026, 12, 2), QStringLiteral("10000000004"));  // later
    escribir_opinion_sat(en(QStringLiteral("movl_sat_sep.pdf")), MOVL, QDate(2026, 9, 25));
    csf(QStringLiteral("movl_csf_ago.pdf"), MOVL, QDate(2026, 8, 3), QStringLiteral("10000000005"));
    csf(QStringLiteral("propio_sep.pdf"), propio, QDate(2026, 9, 1), QStringLiteral("10000000006"));
    BovedaService b(raiz());
    // Eight documents filed. The two October certificates differ by folio, so both are kept, one
    // under a numbered name.
    ASSERT_EQ(b.importar({origen()}).guardados, 8);
    // In this client's October folder, under the vault's name, someone
    // else's certificate: its text decides, so it is never taken.
    const QString octubre = archivado(propio + QStringLiteral("/2026-10 OCTUBRE"));
    ASSERT_TRUE(QDir().mkpath(octubre));
    escribir_csf(QDir(octubre).filePath(CSF + QStringLiteral(".pdf")), ajeno, QDate(2026, 10, 28));

    const QDate noviembre(2026, 11, 1);
    // Only months before November that have a folder for ORL, newest first.
    EXPECT_EQ(b.meses_anteriores(ORL, noviembre),
              (QStringList{archivado(ORL + QStringLiteral("/2026-10 OCTUBRE")),
                           archivado(ORL + QStringLiteral("/2026-09 SEPTIEMBRE"))}));
    // Two clients share ORL's RFC.
    const QStringList rfcs{ORL, MOVL, propio, ORL};
    const std::vector<TipoDoc> tipos{TipoDoc::CSF, TipoDoc::OPINION_SAT};
    const MatchingService matching;
    // The November batch holds only ORL's SAT opinion, so every other kind for each RFC is
    // missing.
    ResultadoEmparejamiento r = matching.emparejar(b.carpetas_de(rfcs, noviembre), true, rfcs);
    ASSERT_EQ(r.todos.size(), 1);
    // Four filled from earlier months: ORL's certificate, MOVL's opinion and certificate, and
    // propio's September certificate. propio has no opinion anywhere, so it stays missing. ORL
    // repeated in rfcs is filled once.
    EXPECT_EQ(b.completar_con_meses_anteriores(r, rfcs, noviembre, tipos, matching), 4);

    struct Esperado {
        QString rfc;
        TipoDoc tipo;
        std::optional<QDate> emision;  // absent: still missing
        std::optional<QDate> mes;      // absent: from the batch's month
    };
    const Esperado esperados[] = {
        {ORL, TipoDoc::OPINION_SAT, QDate(2026, 11, 5), std::nullopt},
        {ORL, TipoDoc::CSF, QDate(2026, 10, 20), QDate(2026, 10, 1)},
        {MOVL, TipoDoc::OPINION_SAT, QDate(2026, 9, 25), QDate(2026, 9, 1)},
        {MOVL, TipoDoc::CSF, QDate(2026, 8, 3), QDate(2026, 8, 1)},
        {propio, TipoDoc::CSF, QDate(2026, 9, 1), QDate(2026, 9, 1)},
        {propio, TipoDoc::OPINION_SAT, std::nullopt, std::nullopt},
    };
    for (const Esperado& e : esperados) {
        SCOPED_TRACE((e.rfc + QLatin1Char(' ') + texto(e.tipo)).toStdString());
        const auto d = r.documento(e.rfc, e.tipo);
        ASSERT_EQ(d.has_value(), e.emision.has_value());
        if (d) {
            EXPECT_EQ(d->fecha_emision, e.emision);
            EXPECT_EQ(d->rfc, e.rfc);
        }
        EXPECT_EQ(r.mes_anterior(e.rfc, e.tipo), e.mes);
    }
    EXPECT_FALSE(r.rfcs().count(ajeno));
    // One from the batch plus the four taken from earlier months.
    EXPECT_EQ(r.todos.size(), 5);
    EXPECT_EQ(r.leidos_de_cache, 5);  // everything was filed, so everything came from the cache
    // Nothing is missing any more: a second pass takes nothing.
    EXPECT_EQ(b.completar_con_meses_anteriores(r, {ORL, MOVL}, noviembre, tipos, matching), 0);

    // Step 5: the age decides the colour as for any other document, and the
    // reason says where it comes from.
    std::vector<Destinatario> destinatarios;
    for (const QString& rfc : rfcs) {
        Destinatario d;
        d.rfc = rfc;
        d.razon_social = QStringLiteral("Cliente ") + rfc;
        d.correos = {QStringLiteral("a@b.mx")};
        destinatarios.push_back(d);
    }
    // Validation date November 20, 2026. October 20 to November 20 is 31 days, November 5 is 15
    // days, and September 25 is 56 days. Documents taken from an earlier month get " | De <month
    // year>" appended to their reason.
    const auto filas = ValidationService(Ajustes{}, QDate(2026, 11, 20)).construir_filas(destinatarios, r, tipos);
    ASSERT_EQ(filas.size(), 4u);
    const EstadoDocumento& csf_orl = filas[0].documentos.at(TipoDoc::CSF);
    EXPECT_EQ(csf_orl.semaforo, Semaforo::VERDE);
    EXPECT_EQ(csf_orl.motivo, QStringLiteral("31 días de antigüedad | De octubre 2026"));
    EXPECT_EQ(csf_orl.mes_anterior, QDate(2026, 10, 1));
    EXPECT_EQ(filas[0].documentos.at(TipoDoc::OPINION_SAT).motivo, QStringLiteral("15 días de antigüedad"));
    EXPECT_EQ(filas[3].documentos.at(TipoDoc::CSF).motivo, csf_orl.motivo);
    const EstadoDocumento& sat_movl = filas[1].documentos.at(TipoDoc::OPINION_SAT);
    // 56 days exceeds the SAT opinion's limit of 30 under default Ajustes, so it is red. The
    // certificate at 31 days stays green.
    EXPECT_EQ(sat_movl.semaforo, Semaforo::ROJO);
    EXPECT_EQ(sat_movl.motivo, QStringLiteral("56 días de antigüedad (límite 30) | De septiembre 2026"));
    // propio's opinion was found nowhere, so its row shows no document.
    EXPECT_EQ(filas[2].documentos.at(TipoDoc::OPINION_SAT).motivo, QStringLiteral("Sin documento"));
}

TEST(EtiquetaMes, OrdenCronologico) {
    // The zero-padded month number makes string order follow chronological order even across the
    // September/October change.
    EXPECT_EQ(etiqueta_mes(2026, 7), QStringLiteral("2026-07 JULIO"));
    EXPECT_EQ(etiqueta_mes(QDate(2026, 9, 30)), QStringLiteral("2026-09 SEPTIEMBRE"));
    EXPECT_LT(etiqueta_mes(2026, 9), etiqueta_mes(2026, 10));
    ResultadoBoveda r;
    // An empty result gives only the saved count. Each other part appears only when its count is
    // nonzero, in the order shown.
    EXPECT_EQ(r.resumen(), QStringLiteral("0 documento(s) guardados."));
    r.guardados = 12;
    r.duplicados = 3;
    r.omitidos.append({QStringLiteral("x.pdf"), QStringLiteral("y")});
    for (int i = 0; i < 9; ++i) r.rfcs.insert(QString::number(i));
    EXPECT_EQ(r.resumen(), QStringLiteral("12 documento(s) guardados, 3 ya estaban, 1 descartados, 9 RFC."));
}

}  // namespace

// Matching documents to RFCs: listing, the parse cache and the choice of the
// best document per RFC and kind, on real PDFs and a real database file.
#include "app/core/matching.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/parsing/clasificador.h"
#include "tests/support/entorno.h"
#include "tests/support/pdf_fixture.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// RFCs of 12 and 13 characters; some tests look them up in lower case.
const QString ORL = QStringLiteral("ORL0505057K2");
const QString MOVL = QStringLiteral("MOVL820314JT5");

class Emparejamiento : public ConDatos {
protected:
    // The database is initialised and the pdfs folder made inside the data folder, and a failure
    // here stops the test.
    void SetUp() override {
        init_db();
        ASSERT_TRUE(QDir().mkpath(dir()));
    }
    QString dir() const { return m_datos.ruta(QStringLiteral("pdfs")); }
    QString en(const QString& nombre) const { return QDir(dir()).filePath(nombre); }
    // Writes a single byte, which is no PDF; it is used where only a file's name or presence
    // matters, or to plant an unreadable file.
    static void tocar(const QString& ruta) {
        QDir().mkpath(QFileInfo(ruta).absolutePath());
        QFile f(ruta);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("x");
    }
    static QStringList nombres(const QList<DocumentoParseado>& docs) {
        QStringList r;
        for (const auto& d : docs) r << d.nombre_archivo();
        return r;
    }
    static bool tiene_aviso(const DocumentoParseado& d, const QString& texto) { return d.avisos.contains(texto); }
};

// Every field of a reading, in one line.
QString en_linea(const DocumentoParseado& d) {
    const auto o = [](const std::optional<QString>& v) { return v.value_or(QStringLiteral("-")); };
    const auto f = [](const std::optional<QDate>& v) { return v ? v->toString(Qt::ISODate) : QStringLiteral("-"); };
    // Joins every field with ';', absent values as "-" and warnings with '|', so whole readings
    // compare as one string and a mismatch prints in full.
    return QStringList{d.ruta,
                       d.hash_sha256,
                       texto(d.tipo),
                       o(d.rfc),
                       o(d.razon_social),
                       f(d.fecha_emision),
                       f(d.fecha_vigencia),
                       o(d.folio),
                       texto(d.sentido),
                       QString::number(d.paginas),
                       texto(d.origen_rfc),
                       d.avisos.join(u'|')}
        .join(u';');
}

// Only the POSIX-only test uses it; Windows builds skip that one.
[[maybe_unused]] QStringList en_lineas(const QList<DocumentoParseado>& docs) {
    QStringList r;
    for (const auto& d : docs) r << en_linea(d);
    return r;
}

// The cache rows in the order they were written, without their timestamp.
QStringList filas_de_cache() {
    return session_lectura([](Sesion& s) {
        QStringList r;
        // The columns are listed explicitly to leave out the timestamp, NULL is written out so it
        // differs from an empty string, and rowid gives insertion order.
        SQLite::Statement q(s.conexion(),
                            "SELECT hash_sha256, ruta_origen, nombre_archivo, tipo, rfc, razon_social, fecha_emision, "
                            "fecha_vigencia, folio, sentido, paginas, origen_rfc, avisos_json FROM documento "
                            "ORDER BY rowid");
        while (q.executeStep()) {
            QStringList campos;
            for (int c = 0; c < q.getColumnCount(); ++c)
                campos << (q.getColumn(c).isNull() ? QStringLiteral("NULL")
                                                   : QString::fromUtf8(q.getColumn(c).getString()));
            r << campos.join(u';');
        }
        return r;
    });
}

TEST_F(Emparejamiento, ListarPdfsRecorreCarpetasYArchivosUnaVezCadaUno) {
    tocar(en(QStringLiteral("b.pdf")));
    tocar(en(QStringLiteral("A.PDF")));
    tocar(en(QStringLiteral("notas.txt")));
    tocar(en(QStringLiteral("sub/c.Pdf")));

    // The file alone first: its spelling is the one kept, and the folder
    // given twice (once with a trailing "/.") adds nothing new.
    const QString suelto = dir() + QStringLiteral("/sub/../b.pdf");
    // The result is the loose file under its own spelling, then A.PDF and sub/c.Pdf. b.pdf is not
    // repeated, the "/." form of the folder adds nothing, the nonexistent path and the .txt are
    // dropped without error, and the extension matches in any case.
    const QStringList r =
        MatchingService::listar_pdfs({suelto, dir(), dir() + QStringLiteral("/."),
                                      m_datos.ruta(QStringLiteral("no-existe")), en(QStringLiteral("notas.txt"))});
    EXPECT_EQ(r, (QStringList{suelto, en(QStringLiteral("A.PDF")), en(QStringLiteral("sub/c.Pdf"))}));

    // Passing false stops the walk at the top folder, so sub/c.Pdf is left out.
    const QStringList plano = MatchingService::listar_pdfs({dir()}, false);
    EXPECT_EQ(plano, (QStringList{en(QStringLiteral("A.PDF")), en(QStringLiteral("b.pdf"))}));

    // Links are compared by what they point to: a linked file and a linked
    // folder add nothing already listed.
#ifdef Q_OS_WIN
    GTEST_SKIP() << "QFile::link hace en Windows accesos directos (.lnk), no enlaces";
#endif
    ASSERT_TRUE(QFile::link(en(QStringLiteral("b.pdf")), en(QStringLiteral("enlace.pdf"))));
    const QString alias = m_datos.ruta(QStringLiteral("alias"));
    ASSERT_TRUE(QFile::link(dir(), alias));
    // A folder and a link to it list each file only once.
    EXPECT_EQ(MatchingService::listar_pdfs({dir(), alias}, false), plano);
    // Reached first through the link, A.PDF keeps the alias spelling and is not listed again from
    // dir.
    EXPECT_EQ(MatchingService::listar_pdfs({alias + QStringLiteral("/A.PDF"), dir()}, false),
              (QStringList{alias + QStringLiteral("/A.PDF"), en(QStringLiteral("b.pdf"))}));
}

// The cache is read for many files at once: every reading must come back to
// its own file, across group boundaries, with repeated contents and a file
// that is not a PDF among them.
TEST_F(Emparejamiento, LaCacheDevuelveACadaArchivoSuPropiaLectura) {
    // Six more files than one lookup group holds, so the readings span at least two groups.
    const int n = DocumentoRepo::LOTE_HASHES + 6;
    std::map<QString, QString> rfc_de;  // file name -> RFC inside
    for (int i = 0; i < n; ++i) {
        const QString nombre = QStringLiteral("doc_%1.pdf").arg(i, 3, 10, QLatin1Char('0'));
        const QString rfc = QStringLiteral("ABC050505X%1").arg(i, 2, 10, QLatin1Char('0'));
        // Each file holds its own RFC, with the number as a suffix, and the kinds cycle through
        // the four attachable types.
        escribir_documento(en(nombre), TIPOS_ADJUNTABLES[size_t(i % 4)], rfc, QDate(2026, 7, 1));
        rfc_de[nombre] = rfc;
    }
    // The same content under another name, in the other group.
    ASSERT_TRUE(QFile::copy(en(QStringLiteral("doc_003.pdf")), en(QStringLiteral("doc_999.pdf"))));
    rfc_de[QStringLiteral("doc_999.pdf")] = rfc_de[QStringLiteral("doc_003.pdf")];
    tocar(en(QStringLiteral("doc_050.pdf")));  // not a PDF: its failed reading is cached too

    for (int vuelta = 0; vuelta < 2; ++vuelta) {
        const auto r = MatchingService().emparejar({dir()});
        ASSERT_EQ(r.todos.size(), n + 1);
        // On the first pass one file comes from the cache, since the two files sharing content are
        // read once. On the second pass all n + 1 do, the failed doc_050 included.
        EXPECT_EQ(r.leidos_de_cache, vuelta == 0 ? 1 : n + 1);
        for (const auto& d : r.todos) {
            if (d.nombre_archivo() == QStringLiteral("doc_050.pdf")) {
                EXPECT_FALSE(d.rfc.has_value());
                continue;
            }
            // A reading paired with the wrong file in a grouped lookup would show here as another
            // file's RFC.
            EXPECT_EQ(d.rfc.value_or(QString()), rfc_de[d.nombre_archivo()]) << d.nombre_archivo().toStdString();
        }
    }
}

TEST_F(Emparejamiento, MismoContenidoConDosNombresSeLeeUnaVezYGanaElUltimoNombre) {
    escribir_csf(en(QStringLiteral("a.pdf")), ORL, QDate(2026, 7, 1));
    ASSERT_TRUE(QFile::copy(en(QStringLiteral("a.pdf")), en(QStringLiteral("b.pdf"))));

    const auto r = MatchingService().emparejar({dir()});
    ASSERT_EQ(r.todos.size(), 2);
    // Both files share one hash, so one is read and the other is taken from the cache.
    EXPECT_EQ(r.leidos_de_cache, 1);
    EXPECT_EQ(r.todos[1].nombre_archivo(), QStringLiteral("b.pdf"));  // rebuilt with its own path

    // The lookup ignores case: the lower-case RFC finds ORL's entry.
    const auto elegido = r.documento(QStringLiteral("orl0505057k2"), TipoDoc::CSF);
    ASSERT_TRUE(elegido);
    // With everything else equal, the later name b.pdf wins over a.pdf.
    EXPECT_EQ(elegido->nombre_archivo(), QStringLiteral("b.pdf"));
    // The winner states how many candidates there were, itself included.
    EXPECT_TRUE(
        tiene_aviso(*elegido, QStringLiteral("Había 2 documentos de este tipo para el RFC; se tomó el más reciente.")));
    ASSERT_EQ(r.descartados.size(), 1);
    const QString motivo = QStringLiteral("Se prefirió b.pdf (01/07/2026) por ser más reciente.");
    // The loser's reason names the winner and its date; it is stored as the discard's motivo and
    // also among its warnings.
    EXPECT_EQ(r.descartados[0].motivo, motivo);
    EXPECT_TRUE(tiene_aviso(r.descartados[0].documento, motivo));
    // The same warnings are visible through the full list.
    EXPECT_TRUE(tiene_aviso(r.todos[0], motivo));
    EXPECT_EQ(r.todos[1].avisos, elegido->avisos);
    // Only ORL has a row; a discarded document adds no RFC.
    EXPECT_EQ(r.rfcs(), std::set<QString>{ORL});
}

TEST_F(Emparejamiento, GanaLaFechaMasRecienteYDespuesElSentidoPositivo) {
    escribir_opinion_sat(en(QStringLiteral("b.pdf")), ORL, QDate(2026, 7, 15));
    escribir_opinion_sat(en(QStringLiteral("c.pdf")), ORL, QDate(2026, 7, 1));
    OpcionesOpinionSat negativa;
    negativa.sentido = Sentido::NEGATIVO;
    negativa.folio = QStringLiteral("26NF0000001");
    escribir_opinion_sat(en(QStringLiteral("z.pdf")), ORL, QDate(2026, 7, 15), negativa);

    const auto r = MatchingService().emparejar({dir()});
    const auto elegido = r.documento(ORL, TipoDoc::OPINION_SAT);
    ASSERT_TRUE(elegido);
    // b.pdf and z.pdf share the latest date, and z.pdf is negative, so the positive b.pdf wins;
    // c.pdf loses on date.
    EXPECT_EQ(elegido->nombre_archivo(), QStringLiteral("b.pdf"));
    EXPECT_TRUE(
        tiene_aviso(*elegido, QStringLiteral("Había 3 documentos de este tipo para el RFC; se tomó el más reciente.")));
    ASSERT_EQ(r.descartados.size(), 2);
    // The discards come as z.pdf, then c.pdf.
    EXPECT_EQ(nombres({r.descartados[0].documento, r.descartados[1].documento}),
              (QStringList{QStringLiteral("z.pdf"), QStringLiteral("c.pdf")}));
    EXPECT_EQ(r.descartados[1].motivo, QStringLiteral("Se prefirió b.pdf (15/07/2026) por ser más reciente."));
}

TEST(Agrupar, OrdenDeLasClavesDePreferencia) {
    auto doc = [](const QString& nombre, std::optional<QDate> fecha, OrigenRFC origen, Sentido s) {
        DocumentoParseado d;
        d.ruta = QStringLiteral("/x/") + nombre;
        d.tipo = TipoDoc::OPINION_SAT;
        d.rfc = ORL;
        d.fecha_emision = fecha;
        d.origen_rfc = origen;
        d.sentido = s;
        return d;
    };
    // T and N say where the RFC was found, in the text or in the file name; P and NEG are the
    // sense.
    const auto T = OrigenRFC::TEXTO, N = OrigenRFC::NOMBRE_ARCHIVO;
    const auto P = Sentido::POSITIVO, NEG = Sentido::NEGATIVO;
    const QDate jul(2026, 7, 1);
    struct Caso {
        const char* que;
        QList<DocumentoParseado> docs;
        QString gana;
        QString fecha_en_motivo;
    };
    // The keys in order: a date beats none, then an RFC from the text beats one from the file
    // name, then positive beats negative. Two undated, otherwise equal documents go to b.pdf,
    // while two entries with the same name keep the first, marked by the folio "primero".
    const QList<Caso> casos{
        {"sin fecha pierde contra fechado", {doc("z.pdf", {}, T, P), doc("a.pdf", jul, N, NEG)}, "a.pdf", "01/07/2026"},
        {"ambos sin fecha", {doc("a.pdf", {}, T, P), doc("b.pdf", {}, T, P)}, "b.pdf", "sin fecha"},
        {"confianza", {doc("z.pdf", jul, N, P), doc("a.pdf", jul, T, NEG)}, "a.pdf", "01/07/2026"},
        {"positivo", {doc("z.pdf", jul, T, NEG), doc("a.pdf", jul, T, P)}, "a.pdf", "01/07/2026"},
        {"empate total: el primero", {doc("a.pdf", jul, T, P), doc("a.pdf", jul, T, P)}, "a.pdf", "01/07/2026"},
    };
    for (const auto& c : casos) {
        SCOPED_TRACE(c.que);
        auto docs = c.docs;
        docs[0].folio = QStringLiteral("primero");
        const auto r = MatchingService::agrupar(docs);
        const auto g = r.documento(ORL, TipoDoc::OPINION_SAT);
        ASSERT_TRUE(g);
        EXPECT_EQ(g->nombre_archivo(), c.gana);
        ASSERT_EQ(r.descartados.size(), 1);
        // The reason always says "por ser más reciente", whatever key decided, with the winner's
        // date or "sin fecha".
        EXPECT_EQ(r.descartados[0].motivo,
                  QStringLiteral("Se prefirió %1 (%2) por ser más reciente.").arg(c.gana, c.fecha_en_motivo));
        if (QString(c.que).startsWith(QLatin1String("empate"))) {
            EXPECT_EQ(g->folio, QStringLiteral("primero"));
        }
    }
}

TEST_F(Emparejamiento, FiltroDeRfcsEsperadosYDocumentosSinPareja) {
    escribir_csf(en(QStringLiteral("orl.pdf")), ORL, QDate(2026, 7, 1));
    escribir_csf(en(QStringLiteral("movl.pdf")), MOVL, QDate(2026, 7, 1));
    escribir_documento(en(QStringLiteral("carta.pdf")), TipoDoc::DESCONOCIDO, ORL, QDate(2026, 7, 1));

    // Only the expected RFC, given in lower case, gets a row. movl.pdf goes unpaired with a
    // warning that its RFC is not among this run's recipients, while carta.pdf, of unknown kind,
    // is unpaired without that warning.
    const auto filtrado = MatchingService().emparejar({dir()}, true, {QStringLiteral("orl0505057k2")});
    EXPECT_EQ(filtrado.rfcs(), std::set<QString>{ORL});
    ASSERT_EQ(filtrado.no_emparejados.size(), 2);
    EXPECT_EQ(nombres(filtrado.no_emparejados), (QStringList{QStringLiteral("carta.pdf"), QStringLiteral("movl.pdf")}));
    const QString aviso = QStringLiteral("El RFC no está entre los destinatarios de esta corrida.");
    EXPECT_TRUE(tiene_aviso(filtrado.no_emparejados[1], aviso));
    EXPECT_FALSE(tiene_aviso(filtrado.no_emparejados[0], aviso));

    // Without the filter MOVL gets its row and only carta.pdf stays unpaired; all three readings
    // come from the cache left by the first run.
    const auto libre = MatchingService().emparejar({dir()});
    EXPECT_EQ(libre.rfcs(), (std::set<QString>{MOVL, ORL}));
    EXPECT_EQ(libre.no_emparejados.size(), 1);
    EXPECT_EQ(libre.leidos_de_cache, 3);
    // An RFC with no documents gives an empty map.
    EXPECT_TRUE(libre.documentos_de(QStringLiteral("nadie")).empty());
}

TEST_F(Emparejamiento, LoQueSoloMencionaLosDocumentosNoOcupaLaFilaDelCliente) {
    // The client has only its certificate; the folder also holds papers that
    // name it and the other three documents.
    escribir_csf(en(QStringLiteral("orl.pdf")), ORL, QDate(2026, 7, 1));
    const QList<Impostor> papeles = impostores(ORL);
    for (const Impostor& i : papeles) escribir_impostor(dir(), i);

    // Papers that only mention ORL or the other documents are read as unknown kind, with or
    // without the filter, so ORL's row holds just its CSF.
    for (const auto& r : {MatchingService().emparejar({dir()}, true, {ORL}), MatchingService().emparejar({dir()})}) {
        EXPECT_EQ(r.rfcs(), std::set<QString>{ORL});
        const auto docs = r.documentos_de(ORL);
        ASSERT_EQ(docs.size(), 1u);
        EXPECT_EQ(docs.begin()->first, TipoDoc::CSF);
        EXPECT_EQ(docs.begin()->second.nombre_archivo(), QStringLiteral("orl.pdf"));
        ASSERT_EQ(r.no_emparejados.size(), papeles.size());
        for (const auto& d : r.no_emparejados) EXPECT_EQ(d.tipo, TipoDoc::DESCONOCIDO);
    }
}

TEST_F(Emparejamiento, CancelarTrasTresDeDiezDevuelveLosTres) {
    // Files d0 to d9 are dated 1 to 10 July, so among the first three the newest is d2 (3 July).
    for (int i = 0; i < 10; ++i) escribir_csf(en(QStringLiteral("d%1.pdf").arg(i)), ORL, QDate(2026, 7, 1 + i));
    QList<int> posiciones;
    int total_visto = 0;
    // One worker: the cancel is heard before the very next file.
    MatchingService servicio;
    servicio.fijar_hilos(1);
    const auto r = servicio.emparejar(
        {dir()}, true, {},
        [&](int pos, int total, const QString&) {
            posiciones << pos;
            total_visto = total;
        },
        [&] { return posiciones.size() >= 3; });
    // Progress positions count from 1. Cancelling once three have been reported leaves exactly
    // three files, while the total still reports all ten.
    EXPECT_EQ(posiciones, (QList<int>{1, 2, 3}));
    EXPECT_EQ(total_visto, 10);
    EXPECT_EQ(r.todos.size(), 3);
    ASSERT_TRUE(r.documento(ORL, TipoDoc::CSF));
    EXPECT_EQ(r.documento(ORL, TipoDoc::CSF)->nombre_archivo(), QStringLiteral("d2.pdf"));
}

// With several workers each finishes the file in hand: what comes back is
// the list's beginning, read as it would be alone, and only it is in the cache.
TEST_F(Emparejamiento, CancelarConVariosHilosDevuelveElPrincipioDeLaLista) {
    constexpr int N = 24;
    constexpr int HILOS = 4;
    for (int i = 0; i < N; ++i)
        escribir_documento(en(QStringLiteral("d%1.pdf").arg(i, 2, 10, QLatin1Char('0'))),
                           TIPOS_ADJUNTABLES[size_t(i % 4)], ORL, QDate(2026, 7, 1 + i), 12);
    QList<int> posiciones;
    int al_cancelar = -1;
    MatchingService servicio;
    servicio.fijar_hilos(HILOS);
    const auto lote = servicio.parsear_lote(
        MatchingService::listar_pdfs({dir()}), [&](int pos, int, const QString&) { posiciones << pos; },
        [&] {
            // Records how many positions had arrived the first time the cancel is polled after the
            // third; from then on the answer stays true.
            if (posiciones.size() >= 3 && al_cancelar < 0) al_cancelar = int(posiciones.size());
            return al_cancelar >= 0;
        });
    if (al_cancelar < 0) {
        // A busy machine let the workers finish everything before the cancel was asked.
        EXPECT_EQ(lote.documentos.size(), N);
        return;
    }
    ASSERT_GE(al_cancelar, 3);
    // The cancel is asked between deliveries; what the workers finished while
    // the calling thread was storing rows is kept too, the rest of the list is not.
    EXPECT_LT(posiciones.size(), N);
    // Positions arrive in order, 1, 2, 3 and so on, even with four workers.
    for (int k = 0; k < posiciones.size(); ++k) EXPECT_EQ(posiciones[k], k + 1);
    ASSERT_LE(lote.documentos.size(), posiciones.size());
    ASSERT_LT(lote.documentos.size(), N);
    const QStringList rutas = MatchingService::listar_pdfs({dir()});
    QStringList hashes;
    // What is kept is a prefix of the listing, and each reading matches, field by field, a lone
    // parsear_pdf of the same path.
    for (qsizetype k = 0; k < lote.documentos.size(); ++k) {
        EXPECT_EQ(lote.documentos[k].ruta, rutas[k]);
        EXPECT_EQ(en_linea(lote.documentos[k]), en_linea(parsear_pdf(rutas[k])));
        hashes << lote.documentos[k].hash_sha256;
    }
    const QStringList filas = filas_de_cache();
    // The cache holds exactly those rows, in the same order, each starting with its document's
    // hash, so nothing past the prefix was stored.
    ASSERT_EQ(filas.size(), lote.documentos.size());
    for (qsizetype k = 0; k < filas.size(); ++k) EXPECT_TRUE(filas[k].startsWith(hashes[k])) << k;
}

// A folder of everything that turns up: the same reading with four workers
// and with one, cold and then from the cache, and the same cache rows written
// in the same order.
TEST_F(Emparejamiento, VariosHilosYUnoDanElMismoResultadoYLaMismaCache) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "FIFOs, devices and symbolic links like these exist only on POSIX systems";
#else
    // Twelve documents of cycling kinds, each issued on the 3rd of month i + 1. MOVL is used when
    // i is divisible by 3 (0, 3, 6, 9) and ORL otherwise.
    for (int i = 0; i < 12; ++i)
        escribir_documento(en(QStringLiteral("doc%1.pdf").arg(i, 2, 10, QLatin1Char('0'))),
                           TIPOS_ADJUNTABLES[size_t(i % 4)], i % 3 ? ORL : MOVL, QDate(2026, 1 + i, 3));
    // Copies under other names, one of them next to the original.
    ASSERT_TRUE(QFile::copy(en(QStringLiteral("doc03.pdf")), en(QStringLiteral("doc03 copia.pdf"))));
    ASSERT_TRUE(QDir().mkpath(en(QStringLiteral("sub"))));
    ASSERT_TRUE(QFile::copy(en(QStringLiteral("doc05.pdf")), en(QStringLiteral("sub/zz.pdf"))));
    // A large document among small ones.
    escribir_documento(en(QStringLiteral("doc06 grande.pdf")), TipoDoc::OPINION_SAT, MOVL, QDate(2026, 8, 1), 120);
    // Not PDFs: one left out by its name, one named .pdf.
    {
        QFile f(en(QStringLiteral("notas.txt")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("no es un pdf");
        QFile g(en(QStringLiteral("falso.pdf")));
        ASSERT_TRUE(g.open(QIODevice::WriteOnly));
        g.write("tampoco es un pdf");
    }
    // Unreadable: a FIFO and a link to nothing.
    ASSERT_EQ(::mkfifo(QFile::encodeName(en(QStringLiteral("tuberia.pdf"))).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(en(QStringLiteral("no-existe")), en(QStringLiteral("roto.pdf"))));
    escribir_pdf_sin_texto(en(QStringLiteral("escaneo.pdf")), 2);
    for (const Impostor& i : impostores(ORL)) escribir_impostor(dir(), i);

    // Runs a filtered match with the given worker count and checks that every listed file reports
    // a progress position, numbered 1 to n without gaps.
    const auto correr = [&](int hilos) {
        MatchingService m;
        m.fijar_hilos(hilos);
        QList<int> posiciones;
        const auto r = m.emparejar({dir()}, true, {ORL}, [&](int pos, int, const QString&) { posiciones << pos; });
        EXPECT_EQ(posiciones.size(), r.todos.size()) << hilos;
        for (int k = 0; k < posiciones.size(); ++k) EXPECT_EQ(posiciones[k], k + 1) << hilos;
        return r;
    };
    struct Corrida {
        QStringList todos, elegidos, descartados, sin_pareja, cache;
        int de_cache = 0;
    };
    // Reduces a run to comparable text: every reading, the chosen ones per RFC and kind, the
    // discards with their reasons, the unpaired, the cache rows and the cache count.
    const auto resumir = [](const ResultadoEmparejamiento& r) {
        Corrida c;
        c.todos = en_lineas(r.todos);
        for (const auto& [rfc, docs] : r.por_rfc)
            for (const auto& [tipo, d] : docs) c.elegidos << rfc + u'/' + texto(tipo) + u'=' + en_linea(d);
        for (const auto& d : r.descartados) c.descartados << en_linea(d.documento) + u'#' + d.motivo;
        c.sin_pareja = en_lineas(r.no_emparejados);
        c.cache = filas_de_cache();
        c.de_cache = r.leidos_de_cache;
        return c;
    };

    const Corrida uno = resumir(correr(1));
    const Corrida uno_caliente = resumir(correr(1));
    // Emptying the cache makes the four-worker run start cold too, so it must write the same rows
    // in the same order as the single worker did.
    session_scope([](Sesion& s) { DocumentoRepo(s).limpiar(); });
    const Corrida varios = resumir(correr(4));
    const Corrida varios_caliente = resumir(correr(4));

    // Listed: 12 documents, 2 copies, the large one, falso.pdf, the FIFO and the broken link, the
    // scan and one per impostor; notas.txt is not a .pdf.
    ASSERT_EQ(uno.todos.size(), 12 + 2 + 1 + 1 + 2 + 1 + int(impostores(ORL).size()));
    EXPECT_EQ(uno.de_cache, 2);                              // the two copies
    EXPECT_EQ(uno_caliente.de_cache, uno.todos.size() - 2);  // all but the two unreadable
    // Every run must match the cold single-worker run line for line: readings, choices, discards,
    // unpaired files and cache rows.
    for (const Corrida* c : {&uno_caliente, &varios, &varios_caliente}) {
        EXPECT_EQ(c->todos, uno.todos);
        EXPECT_EQ(c->elegidos, uno.elegidos);
        EXPECT_EQ(c->descartados, uno.descartados);
        EXPECT_EQ(c->sin_pareja, uno.sin_pareja);
        EXPECT_EQ(c->cache, uno.cache);
    }
    // The cache hit counts match pass for pass, whatever the worker count.
    EXPECT_EQ(varios.de_cache, uno.de_cache);
    EXPECT_EQ(varios_caliente.de_cache, uno_caliente.de_cache);
    // Some documents must have lost to others, so the discard comparison is not made over empty
    // lists.
    EXPECT_FALSE(uno.descartados.isEmpty());
#endif
}

TEST_F(Emparejamiento, UnPdfFallidoNoSeReintentaHastaSaltarseLaCache) {
    {
        QFile f(en(QStringLiteral("roto.pdf")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("esto no es un PDF");
    }
    // A file that is not a PDF is read once, and its failed reading is stored together with its
    // warnings.
    const auto primero = MatchingService().parsear_lote({en(QStringLiteral("roto.pdf"))});
    ASSERT_EQ(primero.documentos.size(), 1);
    EXPECT_EQ(primero.leidos_de_cache, 0);
    // These warnings must come back unchanged from the cache below.
    const QStringList avisos = primero.documentos[0].avisos;
    ASSERT_FALSE(avisos.isEmpty());

    // The stored row is what comes back, under the file's current name.
    ASSERT_TRUE(QFile::rename(en(QStringLiteral("roto.pdf")), en(QStringLiteral("otro.pdf"))));
    const auto segundo = MatchingService().parsear_lote({en(QStringLiteral("otro.pdf"))});
    // Renaming leaves the content and hash unchanged, so the stored reading is found, and only the
    // name is refreshed.
    EXPECT_EQ(segundo.leidos_de_cache, 1);
    EXPECT_EQ(segundo.documentos[0].avisos, avisos);
    EXPECT_EQ(segundo.documentos[0].nombre_archivo(), QStringLiteral("otro.pdf"));

    // Bypassing the cache reads it again and rewrites its row.
    const auto tercero = MatchingService(false).parsear_lote({en(QStringLiteral("otro.pdf"))});
    // MatchingService(false) reads the file again, so nothing counts as cached.
    EXPECT_EQ(tercero.leidos_de_cache, 0);
    const auto fila =
        session_lectura([&](Sesion& s) { return DocumentoRepo(s).por_hash(tercero.documentos[0].hash_sha256); });
    ASSERT_TRUE(fila);
    EXPECT_EQ(fila->nombre_archivo, QStringLiteral("otro.pdf"));
}

TEST_F(Emparejamiento, ArchivoIlegibleNoSeGuardaEnLaCache) {
    const QString falta = en(QStringLiteral("falta.pdf"));
    const auto r = MatchingService().parsear_lote({falta});
    ASSERT_EQ(r.documentos.size(), 1);
    const auto& d = r.documentos[0];
    // A file that does not exist has no hash and a single warning starting with the open failure,
    // and no row is stored under the empty hash.
    EXPECT_TRUE(d.hash_sha256.isEmpty());
    ASSERT_EQ(d.avisos.size(), 1);
    EXPECT_TRUE(d.avisos[0].startsWith(QStringLiteral("No se pudo abrir el archivo: ")));
    EXPECT_FALSE(session_lectura([](Sesion& s) { return DocumentoRepo(s).por_hash(QString()); }));

    // Grouping puts the unreadable reading among the unpaired and creates no RFC row.
    const auto g = MatchingService::agrupar(r.documentos);
    EXPECT_EQ(g.no_emparejados.size(), 1);
    EXPECT_TRUE(g.por_rfc.empty());
}

// A FIFO or a device named "*.pdf" in the folder would block the hashing
// forever: it is reported and never opened, and the real PDF is still read.
TEST_F(Emparejamiento, ArchivosEspecialesSeReportanSinAbrirse) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "FIFOs, devices and symbolic links like these exist only on POSIX systems";
#else
    escribir_csf(en(QStringLiteral("a.pdf")), ORL, QDate(2026, 7, 1));
    ASSERT_EQ(::mkfifo(QFile::encodeName(en(QStringLiteral("tuberia.pdf"))).constData(), 0600), 0);
    ASSERT_TRUE(QFile::link(QStringLiteral("/dev/zero"), en(QStringLiteral("ceros.pdf"))));
    const auto r = MatchingService().emparejar({dir()});
    // The FIFO and the link to /dev/zero are listed but reported as not regular files, and a.pdf
    // is still paired.
    ASSERT_EQ(r.todos.size(), 3);
    EXPECT_TRUE(r.documento(ORL, TipoDoc::CSF).has_value());
    ASSERT_EQ(r.no_emparejados.size(), 2);
    for (const auto& d : r.no_emparejados)
        EXPECT_EQ(d.avisos, QStringList{QStringLiteral("No se pudo abrir el archivo: No es un archivo normal")})
            << d.nombre_archivo().toStdString();
#endif
}

}  // namespace

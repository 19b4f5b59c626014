// Units of work, relations between tables, stored forms, threads and backups.
#include "app/config.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/data/sql_interno.h"
#include "tests/support/datos_prueba.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <atomic>
#include <mutex>
#include <thread>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// Opens a separate SQLite connection outside the session layer, so the checks see values exactly
// as they are stored in the file.
std::string valor(const char* sql) {
    SQLite::Database db(db_path().toStdString());
    return db.execAndGet(sql).getString();
}

// Open descriptors of this process on the database file (its -wal and -shm too).
int descriptores_de_la_base() {
    // Counts entries in /proc/self/fd whose link target starts with the database path, so the -wal
    // and -shm files are counted too. This only works where /proc exists.
    int n = 0;
    for (const QFileInfo& f : QDir("/proc/self/fd").entryInfoList(QDir::Files | QDir::System))
        if (f.symLinkTarget().startsWith(db_path())) ++n;
    return n;
}

qint64 cuenta(const char* tabla) {
    SQLite::Database db(db_path().toStdString());
    // The table name is joined into the SQL directly; only the tests' own literals are passed
    // here.
    return db.execAndGet(std::string("SELECT count(*) FROM ") + tabla).getInt64();
}

// A batch with one item per client and two attachments on the first item.
Envio lote_con_items(Sesion& s, const std::optional<Plantilla>& p, const std::vector<Cliente>& clientes) {
    // The attachments go on the first client's item only, because primero is cleared after the
    // first pass. Both attachments are typed CSF and share one date.
    EnvioRepo envios(s);
    Envio e = envios.crear(p, "MASIVO", QStringLiteral("julio 2026"), "envios@orlesa.mx");
    bool primero = true;
    for (const auto& c : clientes) {
        EnvioItem it;
        it.envio_id = e.id;
        it.cliente_id = c.id;
        it.rfc = c.rfc;
        it.razon_social = c.razon_social;
        it.estado = "ENVIADO";
        if (primero) {
            for (const char* n : {"CSF.pdf", "OPINION.pdf"}) {
                EnvioAdjunto a;
                a.nombre_archivo = n;
                a.tipo_doc = "CSF";
                a.fecha_doc = QDate(2026, 7, 1);
                it.adjuntos.push_back(a);
            }
        }
        primero = false;
        envios.agregar_item(it);
    }
    // The batch is read back by id so the result carries the items and attachments as they were
    // stored.
    return *envios.por_id(e.id);
}

}  // namespace

class Unidad : public ConBase {};

TEST_F(Unidad, UnErrorTrasDosInsercionesNoDejaNingunaFila) {
    // The exception escapes the unit after two inserts, and neither row may remain.
    EXPECT_THROW(session_scope([](Sesion& s) {
                     ClienteRepo r(s);
                     r.crear("GODE561231GR8", "Uno");
                     r.crear("ABC010203XY9", "Dos");
                     throw std::runtime_error("falla a media unidad");
                 }),
                 std::runtime_error);
    EXPECT_EQ(cuenta("cliente"), 0);
    // A duplicate RFC is the database's integrity error, and rolls back too.
    try {
        session_scope([](Sesion& s) {
            ClienteRepo r(s);
            r.crear("GODE561231GR8", "Uno");
            // The second RFC is the same one written in lower case with dashes. The test expects
            // an integrity error, so both spellings must end up as the same stored key.
            r.crear("gode-561231-gr8", "Otra vez");
        });
        FAIL();
    } catch (const ErrorBaseDatos& e) {
        EXPECT_TRUE(e.es_integridad()) << e.what();
    }
    // The failed unit's first insert is rolled back as well.
    EXPECT_EQ(cuenta("cliente"), 0);
    // A unit inside another is a savepoint: its failure undoes only its own work.
    session_scope([](Sesion& s) {
        ClienteRepo(s).crear("GODE561231GR8", "Externo");
        EXPECT_THROW(session_scope([](Sesion& t) {
                         ClienteRepo(t).crear("ABC010203XY9", "Interno");
                         throw std::runtime_error("x");
                     }),
                     std::runtime_error);
    });
    // The outer insert commits while the inner one is undone: 1 row.
    EXPECT_EQ(cuenta("cliente"), 1);
}

TEST_F(Unidad, LosRegistrosDevueltosConservanSusHijosYLasRelacionesBorranComoDeben) {
    auto [cliente, otro, plantilla, lote] = session_scope([](Sesion& s) {
        ClienteRepo clientes(s);
        Cliente a = clientes.crear("GODE561231GR8", "Ana", {"a@x.mx", "b@x.mx"});
        Cliente b = clientes.crear("ABC010203XY9", "Beta SA");
        Plantilla p;
        p.nombre = "Aviso";
        PlantillaRepo(s).guardar(p);
        // guardar has given p its id, and the test expects the batch to record that id.
        Envio e = lote_con_items(s, p, {a, b});
        // The client is read again so the returned record includes its contacts; b is returned as
        // created.
        return std::make_tuple(*clientes.por_id(a.id), b, p, e);
    });
    // Read back after the unit ended: children are there.
    ASSERT_EQ(cliente.contactos.size(), 2u);
    EXPECT_EQ(cliente.correos(), (QStringList{"a@x.mx", "b@x.mx"}));
    ASSERT_EQ(lote.items.size(), 2u);
    ASSERT_EQ(lote.items[0].adjuntos.size(), 2u);
    EXPECT_EQ(lote.items[0].adjuntos[1].nombre_archivo, "OPINION.pdf");
    EXPECT_EQ(lote.plantilla_id, plantilla.id);

    // Deleting the client: contacts go, history items stay with cliente_id NULL.
    session_scope([&](Sesion& s) { ClienteRepo(s).eliminar(cliente.id); });
    EXPECT_EQ(cuenta("contacto"), 0);
    auto e = session_scope([&](Sesion& s) { return EnvioRepo(s).por_id(lote.id); });
    ASSERT_TRUE(e);
    // The history keeps the RFC and name copied onto the item, even though the link to the client
    // is now null.
    EXPECT_FALSE(e->items[0].cliente_id);
    EXPECT_EQ(e->items[0].rfc, "GODE561231GR8");
    EXPECT_EQ(e->items[0].razon_social, "Ana");
    // The other client's item keeps its link.
    EXPECT_EQ(e->items[1].cliente_id, otro.id);

    // Deleting the template: the batch keeps its name.
    session_scope([&](Sesion& s) { PlantillaRepo(s).eliminar(plantilla.id); });
    e = session_scope([&](Sesion& s) { return EnvioRepo(s).por_id(lote.id); });
    EXPECT_FALSE(e->plantilla_id);
    EXPECT_EQ(e->plantilla_nombre, "Aviso");

    // Deleting the batch: items and attachments go.
    session_scope([&](Sesion& s) { EnvioRepo(s).eliminar(lote.id); });
    EXPECT_EQ(cuenta("envio_item"), 0);
    EXPECT_EQ(cuenta("envio_adjunto"), 0);
    // A child pointing to a missing parent is refused.
    EXPECT_THROW(session_scope([](Sesion& s) {
                     EnvioItem it;
                     it.envio_id = 999;
                     EnvioRepo(s).agregar_item(it);
                 }),
                 ErrorBaseDatos);
}

TEST_F(Unidad, FormasGuardadasEnElArchivo) {
    session_scope([](Sesion& s) {
        Cliente c = ClienteRepo(s).crear("GODE561231GR8", "Ana");
        Plantilla p;
        p.nombre = "Día";
        p.fijar_docs_requeridos({TipoDoc::CSF, TipoDoc::OPINION_SAT});
        p.fijar_variables_detectadas({"zeta", "año", "rfc", "zeta", "Zeta"});
        PlantillaRepo(s).guardar(p);
        DocumentoParseado d;
        d.ruta = "/tmp/x/CSF ñ.pdf";
        d.hash_sha256 = QString(64, 'a');
        d.fecha_emision = QDate(2026, 7, 1);
        d.avisos = QStringList{"Fecha ilegible en página 2", "otro"};
        DocumentoRepo(s).guardar_parseado(d);
    });
    EXPECT_EQ(valor("SELECT docs_requeridos_json FROM plantilla"), R"(["CSF", "OPINION_SAT"])");
    EXPECT_EQ(valor("SELECT variables_detectadas_json FROM plantilla"), R"(["Zeta", "a\u00f1o", "rfc", "zeta"])");
    EXPECT_EQ(valor("SELECT avisos_json FROM documento"), "[\"Fecha ilegible en página 2\", \"otro\"]");
    EXPECT_EQ(valor("SELECT fecha_emision FROM documento"), "2026-07-01");
    EXPECT_EQ(valor("SELECT nombre_archivo FROM documento"), "CSF ñ.pdf");
    // activo is stored as the integer 1, not as text.
    EXPECT_EQ(valor("SELECT typeof(activo) || activo FROM cliente"), "integer1");
    const QString creado = QString::fromStdString(valor("SELECT creado_en FROM cliente"));
    // creado_en is stored with microseconds: six fractional digits.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{6}$)").match(creado).hasMatch())
        << creado.toStdString();

    // Reading also takes the form without a fraction; bad JSON reads as empty.
    {
        // Writes straight to the file through its own connection, leaving forms the repositories
        // would never produce.
        SQLite::Database db(db_path().toStdString(), SQLite::OPEN_READWRITE);
        db.exec("UPDATE cliente SET creado_en = '2025-03-04 05:06:07'");
        db.exec("UPDATE documento SET avisos_json = 'no es json'");
        // An unknown type name makes the whole list read as empty, not just that entry.
        db.exec(R"(UPDATE plantilla SET docs_requeridos_json = '["CSF", "OTRA"]')");
    }
    session_scope([](Sesion& s) {
        auto c = ClienteRepo(s).por_rfc("GODE561231GR8");
        EXPECT_EQ(c->creado_en, QDateTime(QDate(2025, 3, 4), QTime(5, 6, 7)));
        EXPECT_TRUE(DocumentoRepo(s).por_hash(QString(64, 'a'))->avisos().isEmpty());
        EXPECT_TRUE(PlantillaRepo(s).por_nombre("Día")->docs_requeridos().empty());
    });
}

// Stored lists are split by hand when they are plain ASCII without escapes
// and by the JSON parser otherwise: both must read the same and refuse alike.
TEST(ListasGuardadas, SeLeenIgualPorCualquierCamino) {
    // nullopt marks input that must be refused. Tabs between elements are accepted, but a raw tab
    // inside a string is not.
    const std::vector<std::pair<const char*, std::optional<QStringList>>> casos{
        {"[]", QStringList{}},
        {" [ ] ", QStringList{}},
        {R"(["a", "b c"])", QStringList{"a", "b c"}},
        {"[\n\"a\",\t\"b\"\n]", QStringList{"a", "b"}},
        {R"(["con \"comillas\" y \\"])", QStringList{"con \"comillas\" y \\"}},
        {R"(["a\u00f1o", "página"])", QStringList{"año", "página"}},
        {R"([""])", QStringList{""}},
        {"", std::nullopt},
        {"no es json", std::nullopt},
        {R"(["a",])", std::nullopt},
        {R"(["a" "b"])", std::nullopt},
        {R"(["a"] x)", std::nullopt},
        {R"(["a")", std::nullopt},
        {R"(["a", 1])", std::nullopt},
        {R"({"a": "b"})", std::nullopt},
        {"[\"\xff\"]", std::nullopt},
        {"[\"a\tb\"]", std::nullopt},
    };
    for (const auto& [json, esperado] : casos) {
        EXPECT_EQ(sqlx::leer_json_lista(QByteArrayView(json)), esperado) << json;
        const QString texto = QString::fromUtf8(json);
        // The QString overload is tried only when the bytes survive a UTF-8 round trip. The
        // invalid \xff byte would change on conversion, so that case is checked only as raw bytes.
        if (texto.toUtf8() == json) {
            EXPECT_EQ(sqlx::leer_json_lista(texto), esperado) << json;
        }
    }
}

TEST_F(Unidad, UnLectorNoVeBaseBloqueadaMientrasUnEscritorGraba1000Items) {
    const qint64 lote =
        session_scope([](Sesion& s) { return EnvioRepo(s).crear(std::nullopt, "MASIVO", std::nullopt, "yo@x.mx").id; });
    // Baseline descriptor count, taken before either thread opens a connection.
    const int abiertos = descriptores_de_la_base();
    std::atomic<bool> fin{false};
    std::atomic<int> lecturas{0};
    std::mutex mtx;
    QStringList errores;
    // Both threads report errors into one list, guarded by the mutex.
    auto anotar = [&](const QString& e) {
        std::lock_guard<std::mutex> l(mtx);
        errores << e;
    };
    std::thread lector([&] {
        int n = 0;
        while (!fin.load()) {
            try {
                // Both kinds of unit: one that could write, and a read-only one.
                auto v = (n++ % 2) ? session_scope([](Sesion& s) { return EnvioRepo(s).listar(); })
                                   : session_lectura([](Sesion& s) { return EnvioRepo(s).listar(); });
                // Any count other than 1 means the reader saw something other than the single
                // committed batch.
                if (v.size() != 1) anotar("lotes: " + QString::number(v.size()));
                ++lecturas;
            } catch (const std::exception& e) {
                anotar(QString::fromUtf8(e.what()));
                // The reader stops at the first exception, so one failure is recorded once instead
                // of on every loop.
                break;
            }
        }
    });
    std::thread escritor([&] {
        try {
            // Each item is its own unit with its own commit: 1000 commits for the reader to
            // interleave with.
            for (int i = 0; i < 1000; ++i) {
                session_scope([&](Sesion& s) {
                    EnvioItem it;
                    it.envio_id = lote;
                    it.estado = "ENVIADO";
                    it.asunto_final = QStringLiteral("Mensaje %1").arg(i);
                    EnvioRepo(s).agregar_item(it);
                });
            }
        } catch (const std::exception& e) {
            anotar(QString::fromUtf8(e.what()));
        }
        // fin is set even after an error, so the reader's loop ends and lector.join returns.
        fin = true;
    });
    escritor.join();
    lector.join();
    EXPECT_TRUE(errores.isEmpty()) << errores.join("\n").toStdString();
    EXPECT_GT(lecturas.load(), 0);
    // The threads' connections ended with them: more short-lived threads do
    // not add open files (SQLite may keep a closed one's descriptors for reuse).
    const int tras_dos = descriptores_de_la_base();
    // Ten threads, each of which opens, uses and drops its own connection.
    for (int i = 0; i < 10; ++i)
        std::thread([] { session_lectura([](Sesion& s) { return ClienteRepo(s).contar(); }); }).join();
    EXPECT_LE(descriptores_de_la_base(), tras_dos);
    // At most 2 descriptors above the baseline are allowed after the two threads end.
    EXPECT_LE(tras_dos, abiertos + 2);
    EXPECT_EQ(cuenta("envio_item"), 1000);
}

TEST_F(Unidad, RespaldoCopiaElArchivoConSuFechaYFallaSinBase) {
    session_scope([](Sesion& s) { ConfigRepo(s).fijar("a.b", "1"); });
    // Without an argument the copy goes to backups_dir, with a name stamped with the date and
    // time.
    const QString copia = respaldar();
    EXPECT_TRUE(QFileInfo(copia).fileName().contains(QRegularExpression(R"(^tessivo_\d{8}_\d{6}\.db$)")));
    EXPECT_EQ(QFileInfo(copia).absolutePath(), QFileInfo(backups_dir()).absoluteFilePath());
    // The copy keeps the modification time of the database file.
    EXPECT_EQ(QFileInfo(copia).lastModified(), QFileInfo(db_path()).lastModified());
    {
        // The checkpoint put the committed row into the main file itself.
        SQLite::Database db(copia.toStdString());
        EXPECT_EQ(db.execAndGet("SELECT valor FROM config WHERE clave = 'a.b'").getString(), "1");
    }
    // A given destination is replaced.
    const QString destino = m_datos.ruta("mi_copia.db");
    QFile f(destino);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("viejo");
    f.close();
    // The existing five-byte file at the destination is overwritten, and the sizes must match.
    EXPECT_EQ(respaldar(destino), destino);
    EXPECT_EQ(QFileInfo(destino).size(), QFileInfo(db_path()).size());

    // Without a database file.
    CarpetaDatosTemporal otra;
    try {
        respaldar();
        FAIL();
    } catch (const ErrorBaseDatos& e) {
        EXPECT_EQ(e.mensaje(), "No existe la base en " + db_path());
    }
    // The failed backup leaves nothing in the backups folder.
    EXPECT_TRUE(QDir(backups_dir()).isEmpty());
}

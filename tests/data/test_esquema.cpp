// Opening, creating and migrating the database file.
#include "app/config.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "tests/support/datos_prueba.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>
#include <QFile>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// Returns the names of every schema object of one kind ("table" or "index"), sorted by name so
// tests can compare them with a fixed vector. The underscore in 'sqlite_%' is a LIKE wildcard, so
// any name that starts with "sqlite" and has at least one more character is skipped, along with
// SQLite's own internal objects.
std::vector<std::string> nombres(SQLite::Database& db, const char* tipo) {
    SQLite::Statement q(db,
                        "SELECT name FROM sqlite_master WHERE type = ? AND name NOT LIKE "
                        "'sqlite_%' ORDER BY name");
    q.bind(1, tipo);
    std::vector<std::string> r;
    while (q.executeStep()) r.push_back(q.getColumn(0).getString());
    return r;
}

std::vector<std::string> columnas(SQLite::Database& db, const char* tabla) {
    SQLite::Statement q(db, std::string("PRAGMA table_info(") + tabla + ")");
    std::vector<std::string> r;
    while (q.executeStep()) r.push_back(q.getColumn(1).getString());
    return r;
}

// user_version is the integer SQLite keeps in the file header for the application's use. These
// tests read it as the schema version; it is 0 in a file that never set it.
int version(SQLite::Database& db) { return db.execAndGet("PRAGMA user_version").getInt(); }

// Joins the stored CREATE text of every object, ordered by name, one per line. coalesce turns the
// NULL sql of automatic indexes into empty lines, so two snapshots of an unchanged schema compare
// equal as strings.
std::string esquema(SQLite::Database& db) {
    SQLite::Statement q(db, "SELECT coalesce(sql, '') FROM sqlite_master ORDER BY name");
    std::string r;
    while (q.executeStep()) r += q.getColumn(0).getString() + "\n";
    return r;
}

// plantilla as files of the first versions had it, before the two flags.
const char* const PLANTILLA_V1 = R"(CREATE TABLE plantilla (
	id INTEGER NOT NULL, 
	nombre VARCHAR(200) NOT NULL, 
	categoria VARCHAR(120), 
	asunto VARCHAR(500) NOT NULL, 
	cuerpo_html TEXT NOT NULL, 
	docs_requeridos_json TEXT NOT NULL, 
	variables_detectadas_json TEXT NOT NULL, 
	version INTEGER NOT NULL, 
	creado_en DATETIME NOT NULL, 
	actualizado_en DATETIME NOT NULL, 
	PRIMARY KEY (id), 
	UNIQUE (nombre)
))";

// envio_item as version 3 wrote it, before the refused recipients.
const char* const ENVIO_V3 = R"(CREATE TABLE envio (id INTEGER NOT NULL, plantilla_id INTEGER, 
	plantilla_nombre VARCHAR(200) NOT NULL, tipo VARCHAR(12) NOT NULL, periodo VARCHAR(20), 
	remitente VARCHAR(320) NOT NULL, iniciado_en DATETIME NOT NULL, terminado_en DATETIME, 
	total INTEGER NOT NULL, exitosos INTEGER NOT NULL, fallidos INTEGER NOT NULL, 
	omitidos INTEGER NOT NULL, cancelado BOOLEAN NOT NULL, PRIMARY KEY (id));
CREATE TABLE envio_item (id INTEGER NOT NULL, envio_id INTEGER NOT NULL, cliente_id INTEGER, 
	rfc VARCHAR(13), razon_social VARCHAR(300), destinatarios TEXT NOT NULL, cc TEXT NOT NULL, 
	cco TEXT NOT NULL, asunto_final TEXT NOT NULL, cuerpo_final TEXT NOT NULL, 
	estado VARCHAR(12) NOT NULL, error TEXT, message_id VARCHAR(300), enviado_en DATETIME, 
	intentos INTEGER NOT NULL, PRIMARY KEY (id), 
	FOREIGN KEY(envio_id) REFERENCES envio (id) ON DELETE CASCADE);
INSERT INTO envio VALUES (1, NULL, 'Vieja', 'MASIVO', NULL, 'yo@x.mx', '2024-01-02 03:04:05', 
	'2024-01-02 03:05:00', 1, 0, 1, 0, 0);
INSERT INTO envio_item VALUES (1, 1, NULL, 'GODE561231GR8', 'Gomez', 'a@x.mx', '', '', 's', 'c', 
	'ERROR', '550 no', NULL, NULL, 1);)";

// Names only the first-version columns, so the insert works whether or not the flag columns exist;
// when they do, their ALTER defaults fill them. The version 4, the one-item document list and the
// timestamp are checked again after migration.
void fila_antigua(SQLite::Database& db) {
    db.exec(
        "INSERT INTO plantilla (nombre, categoria, asunto, cuerpo_html, docs_requeridos_json, "
        "variables_detectadas_json, version, creado_en, actualizado_en) VALUES ('Vieja', NULL, "
        "'a', 'b', '[\"CSF\"]', '[]', 4, '2024-01-02 03:04:05', '2024-01-02 03:04:05')");
}

}  // namespace

// Adds no members of its own; each test here uses the helpers it inherits from ConDatos: m_datos,
// init_db, db_path, backups_dir, session_scope and session_lectura.
class Esquema : public ConDatos {};

TEST_F(Esquema, UnaCarpetaNuevaRecibeLasOchoTablasLosIndicesYLaVersionActual) {
    // With no argument, init_db uses tessivo.db in the data folder, as the next assertion shows.
    init_db();
    ASSERT_TRUE(QFile::exists(m_datos.ruta("tessivo.db")));
    SQLite::Database db(db_path().toStdString());
    EXPECT_EQ(nombres(db, "table"), (std::vector<std::string>{"cliente", "config", "contacto", "documento", "envio",
                                                              "envio_adjunto", "envio_item", "plantilla"}));
    EXPECT_EQ(
        nombres(db, "index"),
        (std::vector<std::string>{"ix_cliente_rfc", "ix_contacto_cliente_id", "ix_documento_rfc",
                                  "ix_documento_rfc_tipo", "ix_envio_adjunto_envio_item_id", "ix_envio_iniciado_en",
                                  "ix_envio_item_envio_id", "ix_envio_item_estado", "ix_envio_item_rfc"}));
    EXPECT_EQ(version(db), 5);
    // A fresh file gets reenviado_en as the last column of envio_item, the same column the
    // migration test expects in every migrated file.
    EXPECT_EQ(columnas(db, "envio_item").back(), "reenviado_en");
    // Nothing to keep a copy of.
    EXPECT_TRUE(QDir(backups_dir()).entryList({QStringLiteral("tessivo_v*.db")}, QDir::Files).isEmpty());
    const std::string sql = esquema(db);
    // A fresh schema carries no DEFAULT clause anywhere, unlike the ALTER statements the migration
    // test uses to build older files.
    EXPECT_EQ(sql.find("DEFAULT"), std::string::npos);
    EXPECT_NE(sql.find("CONSTRAINT uq_contacto_cliente_email UNIQUE (cliente_id, email, rol)"), std::string::npos);
    EXPECT_NE(sql.find("CREATE UNIQUE INDEX ix_cliente_rfc ON cliente (rfc)"), std::string::npos);
    EXPECT_NE(sql.find("UNIQUE (nombre)"), std::string::npos);
    // WAL mode is stored in the file, so this second connection reports it without setting it
    // itself.
    EXPECT_EQ(db.execAndGet("PRAGMA journal_mode").getString(), "wal");
    // The flags sit in their declared place in a file created now.
    const auto cols = columnas(db, "plantilla");
    // The indexes are zero-based, so the flags are the eighth and ninth columns. In migrated files
    // ALTER appends them at the end instead.
    EXPECT_EQ(cols[7], "incluir_firma");
    EXPECT_EQ(cols[8], "adjuntos_libres");
    EXPECT_EQ(cols.back(), "actualizado_en");
}

TEST_F(Esquema, LasVersionesAnterioresSeMigranConRespaldoYUnaMasNuevaNoSeToca) {
    // Each case describes an older file: whether each flag column already exists, and whether the
    // version 3 history tables are present.
    struct Caso {
        int version;
        bool con_firma;
        bool con_libres;
        bool con_historial_v3;
    };
    // Version 0 has both flags, version 1 has neither, version 2 has only incluir_firma, and
    // version 3 has both plus history. Migration must add exactly what is missing and never a
    // second copy.
    for (const Caso c : {Caso{0, true, true, false}, Caso{1, false, false, false}, Caso{2, true, false, false},
                         Caso{3, true, true, true}}) {
        SCOPED_TRACE(c.version);
        const QString ruta = m_datos.ruta(QStringLiteral("v%1.db").arg(c.version));
        {
            // The inner scope closes this connection before init_db opens the same file.
            SQLite::Database db(ruta.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            db.exec(PLANTILLA_V1);
            // SQLite requires a non-NULL DEFAULT when ADD COLUMN declares NOT NULL, so the row
            // inserted below gets 1 and 0.
            if (c.con_firma) db.exec("ALTER TABLE plantilla ADD COLUMN incluir_firma BOOLEAN NOT NULL DEFAULT 1");
            if (c.con_libres)
                db.exec(
                    "ALTER TABLE plantilla ADD COLUMN adjuntos_libres BOOLEAN NOT NULL "
                    "DEFAULT 0");
            fila_antigua(db);
            if (c.con_historial_v3) db.exec(ENVIO_V3);
            db.exec("PRAGMA user_version = " + std::to_string(c.version));
        }
        // The backup name carries the old version. Checking that it is absent before init_db
        // proves that the single copy found afterwards was made by this migration.
        const QString patron = QStringLiteral("tessivo_v%1_*.db").arg(c.version);
        EXPECT_TRUE(QDir(backups_dir()).entryList({patron}, QDir::Files).isEmpty());
        init_db(ruta);
        SQLite::Database db(ruta.toStdString());
        EXPECT_EQ(version(db), 5);
        EXPECT_EQ(columnas(db, "envio_item").back(), "reenviado_en");
        // The file as it was before the change is kept beside the other backups.
        const QStringList copias = QDir(backups_dir()).entryList({patron}, QDir::Files);
        ASSERT_EQ(copias.size(), 1);
        {
            SQLite::Database copia(QDir(backups_dir()).filePath(copias[0]).toStdString());
            // The copy still reports the old version, so it was taken before any change was
            // written.
            EXPECT_EQ(version(copia), c.version);
        }
        if (c.con_historial_v3) {
            // session_scope runs against the engine that init_db(ruta) just made current, so it
            // reads the migrated file.
            const auto e = session_scope([](Sesion& s) { return EnvioRepo(s).por_id(1); });
            ASSERT_TRUE(e);
            ASSERT_EQ(e->items.size(), 1u);
            EXPECT_EQ(e->items[0].error, QStringLiteral("550 no"));
            // An item stored before the refused-recipients column existed reads back with an empty
            // list and with none of the resend fields set.
            EXPECT_TRUE(e->items[0].rechazados().empty());
            EXPECT_FALSE(e->items[0].entregando_desde || e->items[0].reenvio_de || e->items[0].reenviado_lote);
            // The history's tables of old files get the indexes of today's.
            const auto indices = nombres(db, "index");
            for (const char* ix : {"ix_envio_iniciado_en", "ix_envio_item_envio_id"})
                EXPECT_NE(std::find(indices.begin(), indices.end(), ix), indices.end()) << ix;
        }
        const auto cols = columnas(db, "plantilla");
        EXPECT_EQ(std::count(cols.begin(), cols.end(), "incluir_firma"), 1);
        EXPECT_EQ(std::count(cols.begin(), cols.end(), "adjuntos_libres"), 1);
        // ALTER TABLE appends columns, so in a migrated file incluir_firma is second to last and
        // adjuntos_libres is last.
        EXPECT_EQ(cols[cols.size() - 2], "incluir_firma");  // added at the end
        EXPECT_EQ(nombres(db, "table").size(), 8u);
        auto p = session_scope([](Sesion& s) { return PlantillaRepo(s).por_nombre("Vieja"); });
        ASSERT_TRUE(p);
        // These hold for version 1 too, where migration added both columns itself, so its defaults
        // must give true and false.
        EXPECT_TRUE(p->incluir_firma);
        EXPECT_FALSE(p->adjuntos_libres);
        EXPECT_EQ(p->version, 4);
        EXPECT_EQ(p->docs_requeridos(), std::vector<TipoDoc>{TipoDoc::CSF});
        EXPECT_EQ(p->creado_en, QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5)));
    }

    // A file written by a newer program: nothing is changed.
    const QString ruta = m_datos.ruta(QStringLiteral("v6.db"));
    // Creates a current file first; it is then altered to look like one written by a later
    // program.
    init_db(ruta);
    std::string antes;
    {
        SQLite::Database db(ruta.toStdString(), SQLite::OPEN_READWRITE);
        db.exec("ALTER TABLE plantilla ADD COLUMN de_otra_version TEXT");
        db.exec("PRAGMA user_version = 6");
        antes = esquema(db);
    }
    // Switching the engine away first makes the next init_db(ruta) open the file again. Reusing
    // the same path would otherwise return the handle already open, as the handle test shows.
    init_db(":memory:");
    init_db(ruta);
    SQLite::Database db(ruta.toStdString());
    EXPECT_EQ(version(db), 6);
    EXPECT_EQ(esquema(db), antes);
    EXPECT_TRUE(QDir(backups_dir()).entryList({QStringLiteral("tessivo_v6_*.db")}, QDir::Files).isEmpty());
}

TEST_F(Esquema, UnArchivoQueNoEsBaseFallaConMensajeEnEspanol) {
    QFile f(m_datos.ruta("tessivo.db"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // 4096 bytes of one repeated character; SQLite rejects the file because it lacks a database
    // header.
    f.write(QByteArray(4096, 'x'));
    f.close();
    try {
        init_db();
        FAIL() << "debió fallar";
    } catch (const ErrorBaseDatos& e) {
        EXPECT_TRUE(e.mensaje().startsWith("No se puede usar la base de datos")) << e.what();
        EXPECT_TRUE(e.mensaje().contains("no es una base de datos")) << e.what();
    }
    // A folder where the file should be cannot be opened either.
    QDir().mkpath(m_datos.ruta("carpeta.db"));
    // A directory cannot be opened as a database, and the failure surfaces as the same
    // ErrorBaseDatos.
    EXPECT_THROW(init_db(m_datos.ruta("carpeta.db")), ErrorBaseDatos);
}

TEST_F(Esquema, LaMismaRutaDevuelveElMismoManejoYMemoriaFunciona) {
    auto a = init_db();
    // The handles are compared as pointers: the same path gives back the very same handle, and
    // get_engine returns the one made current last.
    EXPECT_EQ(init_db(db_path()), a);
    EXPECT_EQ(get_engine(), a);
    auto m = init_db(":memory:");
    EXPECT_NE(m, a);
    EXPECT_TRUE(m->en_memoria());
    session_scope([](Sesion& s) { ClienteRepo(s).crear("GODE561231GR8", "Publico"); });
    EXPECT_EQ(session_scope([](Sesion& s) { return ClienteRepo(s).contar(); }), 1);
    init_db();  // back to the file: nothing was written there
    // The client created in memory is not seen here, so each engine keeps its own data.
    EXPECT_EQ(session_scope([](Sesion& s) { return ClienteRepo(s).contar(); }), 0);
    // With echo every statement is logged; the data are unaffected.
    EXPECT_TRUE(init_db(m_datos.ruta("eco.db"), true)->echo());
    EXPECT_EQ(session_scope([](Sesion& s) { return ClienteRepo(s).contar(); }), 0);
}

// Another process importing a large catalogue holds the write lock for a long
// time: opening a file that needs nothing, and reading from it, must not wait
// for it. Only a file that needs migrating waits for the lock.
TEST_F(Esquema, AbrirUnaBaseAlDiaNoEsperaAlEscritor) {
    const QString ruta = m_datos.ruta(QStringLiteral("ocupada.db"));
    // Stores a known value, then moves the engine to memory so the later init_db(ruta) really
    // reopens the file.
    init_db(ruta);
    session_scope([](Sesion& s) { ConfigRepo(s).fijar("boveda.ruta", "/b"); });
    init_db(":memory:");

    SQLite::Database escritor(ruta.toStdString(), SQLite::OPEN_READWRITE);
    // BEGIN IMMEDIATE takes the write lock at once, and this connection keeps it until ROLLBACK.
    escritor.exec("BEGIN IMMEDIATE");
    escritor.exec("INSERT INTO config (clave, valor, actualizado_en) VALUES ('x', '1', '2026-01-01 00:00:00')");
    EXPECT_NO_THROW(init_db(ruta));
    // In WAL mode a reader sees the last committed state: "/b" is visible while the writer's
    // uncommitted row stays hidden.
    EXPECT_EQ(session_lectura([](Sesion& s) { return ConfigRepo(s).obtener("boveda.ruta"); }), QStringLiteral("/b"));
    // Releases the lock and discards the row, so the file is left as it was before this writer
    // began.
    escritor.exec("ROLLBACK");
}

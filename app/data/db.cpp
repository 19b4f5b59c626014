#include "app/data/db.h"

#include "app/config.h"
#include "app/data/sql_interno.h"
#include "app/log.h"

#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#if defined(__MINGW32__)
// Fiber storage only: without the GDI's ERROR macro or min and max.
#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef NOGDI
#define NOGDI
#endif
#include <windows.h>
#endif

namespace tessivo {

namespace {

const char* const LOG = "db";

// The tables exactly as a new file gets them. No DEFAULT clauses: the data
// layer supplies every default on insert.
const char* const TABLAS[][2] = {
    {"cliente", R"(CREATE TABLE cliente (
	id INTEGER NOT NULL, 
	rfc VARCHAR(13) NOT NULL, 
	razon_social VARCHAR(300) NOT NULL, 
	alias VARCHAR(120), 
	activo BOOLEAN NOT NULL, 
	campos_extra_json TEXT NOT NULL, 
	notas TEXT, 
	creado_en DATETIME NOT NULL, 
	actualizado_en DATETIME NOT NULL, 
	PRIMARY KEY (id)
))"},
    {"plantilla", R"(CREATE TABLE plantilla (
	id INTEGER NOT NULL, 
	nombre VARCHAR(200) NOT NULL, 
	categoria VARCHAR(120), 
	asunto VARCHAR(500) NOT NULL, 
	cuerpo_html TEXT NOT NULL, 
	docs_requeridos_json TEXT NOT NULL, 
	variables_detectadas_json TEXT NOT NULL, 
	incluir_firma BOOLEAN NOT NULL, 
	adjuntos_libres BOOLEAN NOT NULL, 
	version INTEGER NOT NULL, 
	creado_en DATETIME NOT NULL, 
	actualizado_en DATETIME NOT NULL, 
	PRIMARY KEY (id), 
	UNIQUE (nombre)
))"},
    {"documento", R"(CREATE TABLE documento (
	hash_sha256 VARCHAR(64) NOT NULL, 
	ruta_origen TEXT NOT NULL, 
	nombre_archivo VARCHAR(300) NOT NULL, 
	tipo VARCHAR(24) NOT NULL, 
	rfc VARCHAR(13), 
	razon_social VARCHAR(300), 
	fecha_emision DATE, 
	fecha_vigencia DATE, 
	folio VARCHAR(64), 
	sentido VARCHAR(16) NOT NULL, 
	paginas INTEGER NOT NULL, 
	origen_rfc VARCHAR(20) NOT NULL, 
	avisos_json TEXT NOT NULL, 
	parseado_en DATETIME NOT NULL, 
	PRIMARY KEY (hash_sha256)
))"},
    {"config", R"(CREATE TABLE config (
	clave VARCHAR(80) NOT NULL, 
	valor TEXT NOT NULL, 
	actualizado_en DATETIME NOT NULL, 
	PRIMARY KEY (clave)
))"},
    {"contacto", R"(CREATE TABLE contacto (
	id INTEGER NOT NULL, 
	cliente_id INTEGER NOT NULL, 
	nombre VARCHAR(200), 
	email VARCHAR(320) NOT NULL, 
	rol VARCHAR(10) NOT NULL, 
	principal BOOLEAN NOT NULL, 
	PRIMARY KEY (id), 
	CONSTRAINT uq_contacto_cliente_email UNIQUE (cliente_id, email, rol), 
	FOREIGN KEY(cliente_id) REFERENCES cliente (id) ON DELETE CASCADE
))"},
    {"envio", R"(CREATE TABLE envio (
	id INTEGER NOT NULL, 
	plantilla_id INTEGER, 
	plantilla_nombre VARCHAR(200) NOT NULL, 
	tipo VARCHAR(12) NOT NULL, 
	periodo VARCHAR(20), 
	remitente VARCHAR(320) NOT NULL, 
	iniciado_en DATETIME NOT NULL, 
	terminado_en DATETIME, 
	total INTEGER NOT NULL, 
	exitosos INTEGER NOT NULL, 
	fallidos INTEGER NOT NULL, 
	omitidos INTEGER NOT NULL, 
	cancelado BOOLEAN NOT NULL, 
	PRIMARY KEY (id), 
	FOREIGN KEY(plantilla_id) REFERENCES plantilla (id) ON DELETE SET NULL
))"},
    {"envio_item", R"(CREATE TABLE envio_item (
	id INTEGER NOT NULL, 
	envio_id INTEGER NOT NULL, 
	cliente_id INTEGER, 
	rfc VARCHAR(13), 
	razon_social VARCHAR(300), 
	destinatarios TEXT NOT NULL, 
	cc TEXT NOT NULL, 
	cco TEXT NOT NULL, 
	asunto_final TEXT NOT NULL, 
	cuerpo_final TEXT NOT NULL, 
	estado VARCHAR(12) NOT NULL, 
	error TEXT, 
	message_id VARCHAR(300), 
	enviado_en DATETIME, 
	intentos INTEGER NOT NULL, 
	rechazados_json TEXT, 
	entregando_desde DATETIME, 
	reenvio_de INTEGER, 
	reenviado_lote INTEGER, 
	reenviado_en DATETIME, 
	PRIMARY KEY (id), 
	FOREIGN KEY(envio_id) REFERENCES envio (id) ON DELETE CASCADE, 
	FOREIGN KEY(cliente_id) REFERENCES cliente (id) ON DELETE SET NULL, 
	FOREIGN KEY(reenvio_de) REFERENCES envio_item (id) ON DELETE SET NULL
))"},
    {"envio_adjunto", R"(CREATE TABLE envio_adjunto (
	id INTEGER NOT NULL, 
	envio_item_id INTEGER NOT NULL, 
	nombre_archivo VARCHAR(300) NOT NULL, 
	ruta TEXT NOT NULL, 
	hash_sha256 VARCHAR(64), 
	tipo_doc VARCHAR(24) NOT NULL, 
	fecha_doc DATE, 
	origen VARCHAR(8) NOT NULL, 
	tamano_bytes INTEGER NOT NULL, 
	PRIMARY KEY (id), 
	FOREIGN KEY(envio_item_id) REFERENCES envio_item (id) ON DELETE CASCADE
))"},
};

// Indexes, created together with their table.
const char* const INDICES[][2] = {
    {"cliente", "CREATE UNIQUE INDEX ix_cliente_rfc ON cliente (rfc)"},
    {"contacto", "CREATE INDEX ix_contacto_cliente_id ON contacto (cliente_id)"},
    {"documento", "CREATE INDEX ix_documento_rfc ON documento (rfc)"},
    {"documento", "CREATE INDEX ix_documento_rfc_tipo ON documento (rfc, tipo)"},
    // The history screen lists batches by date range, newest first.
    {"envio", "CREATE INDEX ix_envio_iniciado_en ON envio (iniciado_en)"},
    {"envio_item", "CREATE INDEX ix_envio_item_envio_id ON envio_item (envio_id)"},
    {"envio_item", "CREATE INDEX ix_envio_item_rfc ON envio_item (rfc)"},
    {"envio_item", "CREATE INDEX ix_envio_item_estado ON envio_item (estado)"},
    {"envio_adjunto", "CREATE INDEX ix_envio_adjunto_envio_item_id ON envio_adjunto (envio_item_id)"},
};

QString explicacion(int codigo) {
    switch (codigo & 0xff) {
    case SQLITE_CANTOPEN: return QStringLiteral("no se puede abrir ni crear el archivo");
    case SQLITE_NOTADB: return QStringLiteral("el archivo no es una base de datos");
    case SQLITE_CORRUPT: return QStringLiteral("el archivo está dañado");
    case SQLITE_READONLY: return QStringLiteral("el archivo es de solo lectura");
    case SQLITE_PERM: return QStringLiteral("no hay permiso para usar el archivo");
    case SQLITE_FULL: return QStringLiteral("no queda espacio en el disco");
    case SQLITE_IOERR: return QStringLiteral("falló la lectura o escritura en el disco");
    case SQLITE_BUSY:
    case SQLITE_LOCKED: return QStringLiteral("la base está ocupada por otra operación");
    case SQLITE_CONSTRAINT:
        return QStringLiteral("el cambio repite un dato único o apunta a un registro que no existe");
    default: return QStringLiteral("error de la base de datos");
    }
}

ErrorBaseDatos traducir(const SQLite::Exception& e, const QString& contexto = {}) {
    QString msg =
        explicacion(e.getErrorCode()) + QStringLiteral(" (") + QString::fromUtf8(e.what()) + QStringLiteral(").");
    if (contexto.isEmpty())
        msg[0] = msg[0].toUpper();
    else
        msg = contexto + QStringLiteral(": ") + msg;
    return ErrorBaseDatos(msg, e.getErrorCode(), e.getExtendedErrorCode());
}

int traza(unsigned tipo, void*, void*, void* x) {
    if (tipo == SQLITE_TRACE_STMT && x) {
        // The statement as written (parameters unexpanded: values stay out of the log).
        log::info(LOG, QString::fromUtf8(static_cast<const char*>(x)));
    }
    return 0;
}

}  // namespace

struct Conexion {
    std::unique_ptr<SQLite::Database> db;
    // Declared after db so the statements are finalised before it closes.
    std::map<const char*, std::unique_ptr<SQLite::Statement>> sentencias;
    int profundidad = 0;
    bool solo_lectura = false;
};

// Tries at switching a new file to WAL, 50 ms apart: the busy timeout's 5 s.
constexpr int INTENTOS_WAL = 100;

struct BaseDatos::Impl {
    QString ruta;  // absolute path or ":memory:"
    bool memoria = false;
    bool echo = false;
    BaseDatos* yo = nullptr;

    std::mutex mtx;
    std::map<std::thread::id, std::unique_ptr<Conexion>> conexiones;
    // An in-memory database lives in one connection: units of work take turns.
    std::recursive_mutex turno_memoria;

    std::unique_ptr<Conexion> abrir() {
        auto c = std::make_unique<Conexion>();
        const std::string ruta_utf8 = ruta.toStdString();
        c->db = std::make_unique<SQLite::Database>(ruta_utf8, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE, 5000);
        if (echo) sqlite3_trace_v2(c->db->getHandle(), SQLITE_TRACE_STMT, traza, yo);
        c->db->exec("PRAGMA foreign_keys=ON");
        // Two processes opening a new file at once both try to switch it to
        // WAL; SQLite answers one of them "busy" at once instead of waiting
        // (waiting could deadlock), so that one tries again a while.
        for (int intento = 1;; ++intento) {
            try {
                SQLite::Statement q(*c->db, "PRAGMA journal_mode=WAL");
                q.executeStep();
                break;
            } catch (const SQLite::Exception& e) {
                if ((e.getErrorCode() & 0xff) != SQLITE_BUSY || intento == INTENTOS_WAL) throw;
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
            }
        }
        c->db->exec("PRAGMA synchronous=NORMAL");
        return c;
    }

    Conexion& conexion_del_hilo() {
        const auto clave = memoria ? std::thread::id() : std::this_thread::get_id();
        std::lock_guard<std::mutex> l(mtx);
        auto& c = conexiones[clave];
        if (!c) c = abrir();
        return *c;
    }

    // Called when a thread ends: its connection goes with it.
    void soltar_hilo(std::thread::id hilo) {
        std::unique_ptr<Conexion> c;
        {
            std::lock_guard<std::mutex> l(mtx);
            auto it = conexiones.find(hilo);
            if (it == conexiones.end() || it->second->profundidad > 0) return;
            c = std::move(it->second);
            conexiones.erase(it);
        }
    }
};

namespace {

// Handles in which the current thread has a connection; closed when the
// thread ends, so that short-lived workers do not leave files open.
struct ConexionesDelHilo {
    std::vector<std::weak_ptr<BaseDatos>> bases;
    ~ConexionesDelHilo() {
        for (auto& w : bases)
            if (auto b = w.lock()) b->impl().soltar_hilo(std::this_thread::get_id());
    }
    void anotar(const std::shared_ptr<BaseDatos>& b) {
        if (b->en_memoria()) return;
        for (auto& w : bases)
            if (!w.owner_before(b) && !b.owner_before(w)) return;
        // Forget handles that are gone.
        bases.erase(
            std::remove_if(bases.begin(), bases.end(), [](const std::weak_ptr<BaseDatos>& w) { return w.expired(); }),
            bases.end());
        bases.push_back(b);
    }
};

#if defined(__MINGW32__)
// MinGW's thread_local objects are destroyed on freed memory when a thread
// ends (see app/texto/por_hilo.h): each thread's list lives in Windows' fiber
// storage instead, whose callback frees it as the thread ends.
void CALLBACK soltar_conexiones(void* p) { delete static_cast<ConexionesDelHilo*>(p); }

ConexionesDelHilo& conexiones_del_hilo() {
    static const DWORD indice = FlsAlloc(soltar_conexiones);
    auto* c = static_cast<ConexionesDelHilo*>(FlsGetValue(indice));
    if (!c) {
        c = new ConexionesDelHilo;
        FlsSetValue(indice, c);
    }
    return *c;
}
#else
ConexionesDelHilo& conexiones_del_hilo() {
    thread_local ConexionesDelHilo c;
    return c;
}
#endif

}  // namespace

BaseDatos::BaseDatos(std::unique_ptr<Impl> impl) : m(std::move(impl)) { m->yo = this; }
BaseDatos::~BaseDatos() = default;
QString BaseDatos::ruta() const { return m->ruta; }
bool BaseDatos::en_memoria() const { return m->memoria; }
bool BaseDatos::echo() const { return m->echo; }

namespace {

std::mutex g_mtx;
std::shared_ptr<BaseDatos> g_base;

bool existe_tabla(SQLite::Database& db, const char* nombre) {
    SQLite::Statement q(db, "SELECT 1 FROM sqlite_master WHERE type='table' AND name=?");
    q.bind(1, nombre);
    return q.executeStep();
}

bool tiene_columna(SQLite::Database& db, const char* tabla, const char* columna) {
    SQLite::Statement q(db, std::string("PRAGMA table_info(") + tabla + ")");
    while (q.executeStep())
        if (q.getColumn(1).getString() == columna) return true;
    return false;
}

// "ix_x" of "CREATE INDEX ix_x ON ...".
std::string nombre_indice(const char* sql) {
    const std::string s(sql);
    const size_t ini = s.find("INDEX ") + 6;
    return s.substr(ini, s.find(' ', ini) - ini);
}

bool existe_indice(SQLite::Database& db, const std::string& nombre) {
    SQLite::Statement q(db, "SELECT 1 FROM sqlite_master WHERE type='index' AND name=?");
    q.bind(1, nombre);
    return q.executeStep();
}

bool faltan_indices(SQLite::Database& db) {
    for (const auto& ix : INDICES)
        if (!existe_indice(db, nombre_indice(ix[1]))) return true;
    return false;
}

// Files made before an index was added get it when they are opened: an
// index changes no data, so no copy is kept. Files of a newer program are
// left as they are.
void completar_indices(SQLite::Database& db) {
    if (db.execAndGet("PRAGMA user_version").getInt() > datos::ESQUEMA_VERSION) return;
    SQLite::Transaction t(db, SQLite::TransactionBehavior::IMMEDIATE);
    for (const auto& ix : INDICES)
        if (existe_tabla(db, ix[0]) && !existe_indice(db, nombre_indice(ix[1]))) db.exec(ix[1]);
    t.commit();
}

// Every table is there and no migration is due. Checked with plain reads,
// which in WAL never wait for a writer: only a file that needs creating or
// migrating takes the write lock when it is opened.
bool al_dia(SQLite::Database& db) {
    const int version = db.execAndGet("PRAGMA user_version").getInt();
    if (version < datos::ESQUEMA_VERSION) return false;
    for (const auto& tabla : TABLAS)
        if (!existe_tabla(db, tabla[0])) return false;
    return version > datos::ESQUEMA_VERSION || !faltan_indices(db);
}

void crear_tablas(SQLite::Database& db) {
    SQLite::Transaction t(db, SQLite::TransactionBehavior::IMMEDIATE);
    for (const auto& tabla : TABLAS) {
        if (existe_tabla(db, tabla[0])) continue;
        db.exec(tabla[1]);
        for (const auto& ix : INDICES)
            if (std::string(ix[0]) == tabla[0]) db.exec(ix[1]);
    }
    t.commit();
}

// A copy of a file about to be changed by a migration, beside the other
// backups; a failed copy is logged and does not stop the program.
void respaldar_antes_de_migrar(SQLite::Database& db, const QString& ruta, int version) {
    try {
        SQLite::Statement q(db, "PRAGMA wal_checkpoint(TRUNCATE)");
        while (q.executeStep()) {}
        QDir().mkpath(backups_dir());
        const QString copia =
            QDir(backups_dir())
                .filePath(QStringLiteral("tessivo_v%1_%2.db")
                              .arg(QString::number(version),
                                   QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss"))));
        if (QFileInfo::exists(copia)) QFile::remove(copia);
        if (!QFile::copy(ruta, copia)) throw std::runtime_error("copia fallida");
        log::info(LOG, QStringLiteral("Respaldo antes de migrar: %1").arg(copia));
    } catch (const std::exception&) {
        log::error(LOG, QStringLiteral("No se pudo respaldar %1 antes de migrarla.").arg(ruta));
    }
}

// `respaldo`: the file held data before this opening (not for a new file).
void migrar(SQLite::Database& db, const QString& ruta, bool respaldo) {
    const int version = db.execAndGet("PRAGMA user_version").getInt();
    if (version >= datos::ESQUEMA_VERSION) return;  // also files of a newer program
    if (respaldo) respaldar_antes_de_migrar(db, ruta, version);
    SQLite::Transaction t(db, SQLite::TransactionBehavior::IMMEDIATE);
    if (version < 2 && !tiene_columna(db, "plantilla", "incluir_firma")) {
        db.exec("ALTER TABLE plantilla ADD COLUMN incluir_firma BOOLEAN NOT NULL DEFAULT 1");
        log::info(LOG, QStringLiteral("Migracion: columna plantilla.incluir_firma agregada"));
    }
    if (version < 3 && !tiene_columna(db, "plantilla", "adjuntos_libres")) {
        db.exec("ALTER TABLE plantilla ADD COLUMN adjuntos_libres BOOLEAN NOT NULL DEFAULT 0");
        log::info(LOG, QStringLiteral("Migracion: columna plantilla.adjuntos_libres agregada"));
    }
    if (version < 4 && !tiene_columna(db, "envio_item", "rechazados_json")) {
        // Nullable without a default: a program of version 3 still inserts items.
        db.exec("ALTER TABLE envio_item ADD COLUMN rechazados_json TEXT");
        log::info(LOG, QStringLiteral("Migracion: columna envio_item.rechazados_json agregada"));
    }
    if (version < 5) {
        // Nullable without defaults, like rechazados_json: older programs
        // still read and insert items. A link to another item needs a NULL
        // default to be added with foreign keys on.
        const char* const columnas[][2] = {
            {"entregando_desde", "DATETIME"},
            {"reenvio_de", "INTEGER REFERENCES envio_item (id) ON DELETE SET NULL"},
            {"reenviado_lote", "INTEGER"},
            {"reenviado_en", "DATETIME"},
        };
        for (const auto& [nombre, tipo] : columnas) {
            if (tiene_columna(db, "envio_item", nombre)) continue;
            db.exec(std::string("ALTER TABLE envio_item ADD COLUMN ") + nombre + " " + tipo);
            log::info(LOG,
                      QStringLiteral("Migracion: columna envio_item.%1 agregada").arg(QString::fromLatin1(nombre)));
        }
    }
    db.exec("PRAGMA user_version = " + std::to_string(datos::ESQUEMA_VERSION));
    t.commit();
}

QString resolver(const QString& ruta) {
    if (ruta.isEmpty()) return QFileInfo(db_path()).absoluteFilePath();
    if (ruta == QLatin1String(":memory:")) return ruta;
    return QFileInfo(ruta).absoluteFilePath();
}

}  // namespace

std::shared_ptr<BaseDatos> init_db(const QString& ruta, bool echo) {
    const QString destino = resolver(ruta);
    std::lock_guard<std::mutex> l(g_mtx);
    if (g_base && g_base->ruta() == destino) return g_base;

    auto impl = std::make_unique<BaseDatos::Impl>();
    impl->ruta = destino;
    impl->memoria = destino == QLatin1String(":memory:");
    impl->echo = echo;
    const bool con_datos = impl->memoria ? false : QFileInfo(destino).size() > 0;
    std::shared_ptr<BaseDatos> base(new BaseDatos(std::move(impl)));
    try {
        auto& con = base->impl().conexion_del_hilo();
        if (!al_dia(*con.db)) {
            crear_tablas(*con.db);
            migrar(*con.db, destino, con_datos);
            completar_indices(*con.db);
        }
    } catch (const SQLite::Exception& e) {
        throw traducir(e, QStringLiteral("No se puede usar la base de datos %1").arg(destino));
    }
    g_base = base;
    conexiones_del_hilo().anotar(base);
    log::info(LOG, QStringLiteral("Base de datos abierta: %1").arg(destino));
    return base;
}

std::shared_ptr<BaseDatos> get_engine() {
    {
        std::lock_guard<std::mutex> l(g_mtx);
        if (g_base) return g_base;
    }
    return init_db();
}

QString respaldar(const QString& destino) {
    const QString origen = db_path();
    if (!QFileInfo::exists(origen)) throw ErrorBaseDatos(QStringLiteral("No existe la base en ") + origen);
    QString copia = destino;
    if (copia.isEmpty()) {
        QDir().mkpath(backups_dir());
        copia = QDir(backups_dir())
                    .filePath(QStringLiteral("tessivo_") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmmss")) +
                              QStringLiteral(".db"));
    }
    // Every committed change into the main file, the log emptied. Through the
    // open handle when it is this file; otherwise a short connection of its own.
    try {
        auto base = get_engine();
        conexiones_del_hilo().anotar(base);
        if (base->ruta() == QFileInfo(origen).absoluteFilePath()) {
            auto& con = base->impl().conexion_del_hilo();
            SQLite::Statement q(*con.db, "PRAGMA wal_checkpoint(TRUNCATE)");
            while (q.executeStep()) {}
        } else {
            SQLite::Database db(origen.toStdString(), SQLite::OPEN_READWRITE, 5000);
            SQLite::Statement q(db, "PRAGMA wal_checkpoint(TRUNCATE)");
            while (q.executeStep()) {}
        }
    } catch (const SQLite::Exception& e) {
        throw traducir(e, QStringLiteral("No se pudo preparar el respaldo"));
    }
    const QDateTime modificado = QFileInfo(origen).lastModified();
    if (QFileInfo::exists(copia) && !QFile::remove(copia))
        throw ErrorBaseDatos(QStringLiteral("No se pudo reemplazar %1").arg(copia));
    QFile fuente(origen);
    if (!fuente.copy(copia)) throw ErrorBaseDatos(fuente.errorString());
    QFile salida(copia);
    if (salida.open(QIODevice::ReadWrite)) salida.setFileTime(modificado, QFileDevice::FileModificationTime);
    return copia;
}

// ---------------------------------------------------------------- units of work

SQLite::Database& Sesion::conexion() { return *m_conexion; }

SQLite::Statement& Sesion::sentencia(const char* sql) {
    auto& q = m_con->sentencias[sql];
    if (!q) q = std::make_unique<SQLite::Statement>(*m_conexion, sql);
    q->reset();
    q->clearBindings();
    return *q;
}
BaseDatos& Sesion::base() { return *m_base; }

struct AmbitoUnidad::Estado {
    std::shared_ptr<BaseDatos> base;
    std::unique_lock<std::recursive_mutex> turno;
    Conexion* con = nullptr;
    std::unique_ptr<Sesion> sesion;
    int nivel = 0;  // 1 = outermost
    bool terminado = false;
    bool puso_solo_lectura = false;

    std::string punto() const { return "unidad_" + std::to_string(nivel); }
    void cerrar() {
        terminado = true;
        con->profundidad = nivel - 1;
        if (puso_solo_lectura) {
            try {
                con->db->exec("PRAGMA query_only=0");
            } catch (...) {}
            con->solo_lectura = false;
        }
    }
};

AmbitoUnidad::AmbitoUnidad(ModoUnidad modo) : m(std::make_unique<Estado>()) {
    m->base = get_engine();
    auto& impl = m->base->impl();
    if (m->base->en_memoria()) m->turno = std::unique_lock<std::recursive_mutex>(impl.turno_memoria);
    m->con = &impl.conexion_del_hilo();
    conexiones_del_hilo().anotar(m->base);
    m->nivel = m->con->profundidad + 1;
    if (m->nivel == 1) {
        if (modo == ModoUnidad::Lectura) {
            m->con->db->exec("PRAGMA query_only=1");
            m->con->solo_lectura = true;
            m->puso_solo_lectura = true;
            try {
                m->con->db->exec("BEGIN DEFERRED");
            } catch (...) {
                m->con->db->exec("PRAGMA query_only=0");
                m->con->solo_lectura = false;
                throw;
            }
        } else {
            m->con->db->exec("BEGIN IMMEDIATE");
        }
    } else {
        m->con->db->exec("SAVEPOINT " + m->punto());
    }
    m->con->profundidad = m->nivel;
    m->sesion.reset(new Sesion(m->base, m->con->db.get(), m->con, modo));
}

AmbitoUnidad::~AmbitoUnidad() {
    if (!m->terminado) deshacer();
}

Sesion& AmbitoUnidad::sesion() { return *m->sesion; }

void AmbitoUnidad::confirmar() {
    if (m->terminado) return;
    if (m->nivel == 1)
        m->con->db->exec("COMMIT");
    else
        m->con->db->exec("RELEASE " + m->punto());
    m->cerrar();
}

void AmbitoUnidad::deshacer() noexcept {
    if (m->terminado) return;
    try {
        if (m->nivel == 1) {
            if (!sqlite3_get_autocommit(m->con->db->getHandle())) m->con->db->exec("ROLLBACK");
        } else {
            m->con->db->exec("ROLLBACK TO " + m->punto());
            m->con->db->exec("RELEASE " + m->punto());
        }
    } catch (...) {
        // Nothing more can be done: SQLite has already abandoned the transaction.
    }
    m->cerrar();
}

void relanzar_como_error_base() {
    try {
        throw;
    } catch (const SQLite::Exception& e) {
        throw traducir(e);
    }
}

}  // namespace tessivo

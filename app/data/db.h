#pragma once
// The database file: opening and migrating it, the unit of work through which
// every read and write goes, and the backup copy.
//
// Usage:
//     init_db();                                  // once, at start-up
//     auto c = session_scope([](Sesion& s) {      // one transaction
//         return ClienteRepo(s).por_rfc(rfc);
//     });                                         // committed here
// The body's result is returned after COMMIT; an exception leaving the body
// rolls everything back and reaches the caller (SQLite errors as
// ErrorBaseDatos). Records returned are detached values.
#include "app/error.h"

#include <QString>
#include <memory>
#include <type_traits>
#include <utility>

namespace SQLite {
class Database;
class Statement;
}  // namespace SQLite

namespace tessivo {

namespace datos {
// Written into SQLite's user_version header field. Version 4 adds
// envio_item.rechazados_json (recipients a server refused while others got
// the message); version 5 the columns that keep a batch's plan truthful
// (envio_item.entregando_desde: handed to the server, outcome unknown yet)
// and resends (envio_item.reenvio_de, reenviado_lote, reenviado_en). A copy
// of the file is kept before an existing file is changed.
inline constexpr int ESQUEMA_VERSION = 5;
}  // namespace datos

// A failure of the database itself: opening, migrating, a constraint, a lock.
class ErrorBaseDatos : public ErrorTessivo {
public:
    explicit ErrorBaseDatos(const QString& mensaje, int codigo = 0, int codigo_extendido = 0)
        : ErrorTessivo(mensaje), m_codigo(codigo), m_extendido(codigo_extendido) {}
    int codigo() const noexcept { return m_codigo; }  // SQLite primary result code
    int codigo_extendido() const noexcept { return m_extendido; }
    bool es_integridad() const noexcept { return m_codigo == 19; }               // SQLITE_CONSTRAINT
    bool es_ocupada() const noexcept { return m_codigo == 5 || m_codigo == 6; }  // BUSY/LOCKED

private:
    int m_codigo;
    int m_extendido;
};

// A value refused by the data layer (an RFC that does not normalise).
class ErrorValor : public ErrorTessivo {
public:
    using ErrorTessivo::ErrorTessivo;
};

// The process-wide database handle. Connections are made on demand, one per
// thread (an in-memory database has a single connection shared under a lock).
class BaseDatos {
public:
    ~BaseDatos();
    BaseDatos(const BaseDatos&) = delete;
    BaseDatos& operator=(const BaseDatos&) = delete;

    QString ruta() const;  // absolute file path, or ":memory:"
    bool en_memoria() const;
    bool echo() const;

    struct Impl;
    Impl& impl() { return *m; }

private:
    friend std::shared_ptr<BaseDatos> init_db(const QString&, bool);
    explicit BaseDatos(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> m;
};

// Opens (creating it if needed) the database at `ruta`, or at db_path() when
// empty; ":memory:" is a transient in-memory database. Creates missing tables,
// migrates, and makes it the current handle. The same path again returns the
// current handle untouched. Throws ErrorBaseDatos with a Spanish message.
std::shared_ptr<BaseDatos> init_db(const QString& ruta = {}, bool echo = false);

// The current handle; opens the default database when none is open.
std::shared_ptr<BaseDatos> get_engine();

// Checkpoints the write-ahead log and copies db_path() byte for byte (keeping
// its modification time) to `destino`, or to
// backups_dir()/tessivo_YYYYMMDD_HHMMSS.db when empty. Returns the copy's path.
// Throws ErrorBaseDatos("No existe la base en <ruta>") when there is no file,
// and ErrorBaseDatos with the system's message when the copy fails.
QString respaldar(const QString& destino = {});

enum class ModoUnidad {
    Escritura,  // BEGIN IMMEDIATE: takes the write lock up front (waits up to 5 s)
    Lectura,    // BEGIN DEFERRED, writes refused: never waits for a writer
};

struct Conexion;

// One unit of work, bound to one connection and one transaction. Handed to
// the body of session_scope; repositories are built on it. Never shared
// between threads and never kept after the body returns.
class Sesion {
public:
    SQLite::Database& conexion();
    // A statement prepared once per connection and reused, reset and with its
    // bindings cleared; for queries on hot paths (the parse cache lookup).
    SQLite::Statement& sentencia(const char* sql);
    BaseDatos& base();
    ModoUnidad modo() const { return m_modo; }

private:
    friend class AmbitoUnidad;
    Sesion(std::shared_ptr<BaseDatos> base, SQLite::Database* conexion, Conexion* con, ModoUnidad modo)
        : m_base(std::move(base)), m_conexion(conexion), m_con(con), m_modo(modo) {}
    std::shared_ptr<BaseDatos> m_base;
    SQLite::Database* m_conexion;
    Conexion* m_con;
    ModoUnidad m_modo;
};

// The transaction behind a Sesion. Used by session_scope; a unit opened while
// another is open on the same thread joins it as a savepoint (committed with
// the outer one, rolled back on its own when its body fails).
class AmbitoUnidad {
public:
    explicit AmbitoUnidad(ModoUnidad modo);
    ~AmbitoUnidad();  // rolls back when neither confirmar() nor deshacer() ran
    AmbitoUnidad(const AmbitoUnidad&) = delete;
    AmbitoUnidad& operator=(const AmbitoUnidad&) = delete;

    Sesion& sesion();
    void confirmar();
    void deshacer() noexcept;

    struct Estado;

private:
    std::unique_ptr<Estado> m;
};

// Rethrows the exception being handled, SQLite's own turned into ErrorBaseDatos.
[[noreturn]] void relanzar_como_error_base();

template <class F>
auto session_scope(F&& cuerpo, ModoUnidad modo = ModoUnidad::Escritura) -> std::invoke_result_t<F&, Sesion&> {
    using R = std::invoke_result_t<F&, Sesion&>;
    try {
        AmbitoUnidad ambito(modo);
        try {
            if constexpr (std::is_void_v<R>) {
                cuerpo(ambito.sesion());
                ambito.confirmar();
            } else {
                R resultado = cuerpo(ambito.sesion());
                ambito.confirmar();
                return resultado;
            }
        } catch (...) {
            ambito.deshacer();
            throw;
        }
    } catch (...) {
        relanzar_como_error_base();
    }
}

// A unit of work that only reads: it never waits for a writer (WAL).
template <class F>
auto session_lectura(F&& cuerpo) -> std::invoke_result_t<F&, Sesion&> {
    return session_scope(std::forward<F>(cuerpo), ModoUnidad::Lectura);
}

}  // namespace tessivo

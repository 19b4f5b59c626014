// Clients, templates, the parse cache and settings.
#include "app/data/repos.h"

#include "app/data/sql_interno.h"
#include "app/texto/texto.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <cstring>
#include <set>
#include <unordered_map>

namespace tessivo {

using namespace sqlx;

namespace {

// ------------------------------------------------------------------ clients

const char* const COLS_CLIENTE =
    "id, rfc, razon_social, alias, activo, campos_extra_json, notas, creado_en, actualizado_en";
const char* const COLS_CONTACTO = "id, cliente_id, nombre, email, rol, principal";

// Reads a client row by column position, so the order of COLS_CLIENTE must match indexes 0 to 8
// here; a column added to one must be added to the other at the same place. Alias and notes may be
// NULL and come back as empty optionals through texto_opc.
Cliente leer_cliente(SQLite::Statement& q) {
    Cliente c;
    c.id = entero(q.getColumn(0));
    c.rfc = texto(q.getColumn(1));
    c.razon_social = texto(q.getColumn(2));
    c.alias = texto_opc(q.getColumn(3));
    c.activo = booleano(q.getColumn(4));
    c.campos_extra_json = texto(q.getColumn(5));
    c.notas = texto_opc(q.getColumn(6));
    c.creado_en = fecha_hora(q.getColumn(7));
    c.actualizado_en = fecha_hora(q.getColumn(8));
    return c;
}

// Reads a contact by position in the order of COLS_CONTACTO; only the contact's name is nullable.
Contacto leer_contacto(SQLite::Statement& q) {
    Contacto c;
    c.id = entero(q.getColumn(0));
    c.cliente_id = entero(q.getColumn(1));
    c.nombre = texto_opc(q.getColumn(2));
    c.email = texto(q.getColumn(3));
    c.rol = texto(q.getColumn(4));
    c.principal = booleano(q.getColumn(5));
    return c;
}

// Loads the contacts of every client given, in identifier order.
void cargar_contactos(SQLite::Database& db, std::vector<Cliente>& clientes) {
    // No clients means no query at all, which also avoids building an empty IN list.
    if (clientes.empty()) return;
    // Maps each client id to its element of the caller's vector. The pointers stay valid because
    // the vector is never resized here. If the same id appears twice, the later element wins and
    // the earlier one keeps an empty contact list.
    std::unordered_map<qint64, Cliente*> por_id;
    std::vector<qint64> ids;
    for (auto& c : clientes) {
        // Cleared first so that loading again never duplicates contacts already held.
        c.contactos.clear();
        por_id[c.id] = &c;
        ids.push_back(c.id);
    }
    // Ids go into the IN list in groups of 500. With 1200 clients, three queries run, for the id
    // ranges [0, 500), [500, 1000) and [1000, 1200).
    const size_t LOTE = 500;
    for (size_t i = 0; i < ids.size(); i += LOTE) {
        SQLite::Statement q(db, QStringLiteral("SELECT %1 FROM contacto WHERE cliente_id IN (%2) "
                                               "ORDER BY id")
                                    .arg(QLatin1String(COLS_CONTACTO), lista_ids(ids, i, i + LOTE))
                                    .toStdString());
        while (q.executeStep()) {
            Contacto k = leer_contacto(q);
            // Every row's cliente_id is one of the ids in the IN list, so the lookup always finds
            // a client pointer.
            por_id[k.cliente_id]->contactos.push_back(std::move(k));
        }
    }
    // Loaded in chunks: restore identifier order within each client.
    if (ids.size() > LOTE)
        for (auto& c : clientes)
            std::sort(c.contactos.begin(), c.contactos.end(),
                      [](const Contacto& a, const Contacto& b) { return a.id < b.id; });
}

// `donde` is an SQL condition with a single placeholder. An id, when given, is bound instead of
// `valor`. Only the first matching row is read.
std::optional<Cliente> un_cliente(SQLite::Database& db, const char* donde, const QString& valor,
                                  std::optional<qint64> id = std::nullopt) {
    SQLite::Statement q(db, std::string("SELECT ") + COLS_CLIENTE + " FROM cliente WHERE " + donde);
    if (id)
        bind(q, 1, *id);
    else
        bind(q, 1, valor);
    if (!q.executeStep()) return std::nullopt;
    std::vector<Cliente> v{leer_cliente(q)};
    // The read cursor is released before cargar_contactos runs its own queries on the same
    // connection.
    q.reset();
    cargar_contactos(db, v);
    return std::move(v.front());
}

// The caller must set cliente_id first. The new row id is written back into `k.id`, so the
// caller's copy can later be updated or deleted by id.
void insertar_contacto(SQLite::Database& db, Contacto& k) {
    SQLite::Statement q(db,
                        "INSERT INTO contacto (cliente_id, nombre, email, rol, principal) "
                        "VALUES (?, ?, ?, ?, ?)");
    bind_todos(q, k.cliente_id, k.nombre, k.email, k.rol, k.principal);
    q.exec();
    k.id = db.getLastInsertRowid();
}

// Trimmed, without empty entries and without repeats. Mail systems do not
// tell "A@x.com" from "a@x.com", so neither does a client's list: the first
// spelling stays.
QStringList limpiar_correos(const QStringList& emails) {
    QStringList r;
    for (const QString& e : emails) {
        const QString t = e.trimmed();
        if (!t.isEmpty() && !r.contains(t, Qt::CaseInsensitive)) r << t;
    }
    return r;
}

// Adds, in role `rol`, the addresses the client has in no role yet, in code
// point order. Only a To address can become the principal one, and only for
// a client that has no contact at all when it is added.
void completar_contactos(SQLite::Database& db, Cliente& c, const QStringList& emails, RolContacto rol) {
    QStringList nuevos;
    for (const QString& e : limpiar_correos(emails)) {
        // An address counts as known in any role and with any letter case. An address already
        // stored as To is therefore not added again as Cc.
        const bool conocida = std::any_of(c.contactos.begin(), c.contactos.end(), [&](const Contacto& k) {
            return k.email.compare(e, Qt::CaseInsensitive) == 0;
        });
        if (!conocida) nuevos << e;
    }
    // The sort makes the insertion order, and so the new row ids, independent of the order the
    // caller passed.
    std::sort(nuevos.begin(), nuevos.end(), menor_por_codigo);
    for (const QString& e : nuevos) {
        Contacto k;
        k.cliente_id = c.id;
        k.email = e;
        k.rol = texto(rol);
        // c.contactos grows inside this loop, so only the first new To address can be principal.
        // For a client with no contacts and To list ["b@x", "a@x"], "a@x" becomes principal and
        // "b@x" does not.
        k.principal = rol == RolContacto::PARA && c.contactos.empty();
        insertar_contacto(db, k);
        // Appended so that a later call for another role sees these addresses and skips them.
        c.contactos.push_back(k);
    }
}

// --------------------------------------------------------------- templates

const char* const COLS_PLANTILLA =
    "id, nombre, categoria, asunto, cuerpo_html, docs_requeridos_json, variables_detectadas_json, "
    "incluir_firma, adjuntos_libres, version, creado_en, actualizado_en";

// Reads by position in COLS_PLANTILLA order; the version is narrowed to int.
Plantilla leer_plantilla(SQLite::Statement& q) {
    Plantilla p;
    p.id = entero(q.getColumn(0));
    p.nombre = texto(q.getColumn(1));
    p.categoria = texto_opc(q.getColumn(2));
    p.asunto = texto(q.getColumn(3));
    p.cuerpo_html = texto(q.getColumn(4));
    p.docs_requeridos_json = texto(q.getColumn(5));
    p.variables_detectadas_json = texto(q.getColumn(6));
    p.incluir_firma = booleano(q.getColumn(7));
    p.adjuntos_libres = booleano(q.getColumn(8));
    p.version = static_cast<int>(entero(q.getColumn(9)));
    p.creado_en = fecha_hora(q.getColumn(10));
    p.actualizado_en = fecha_hora(q.getColumn(11));
    return p;
}

// ------------------------------------------------------------------ documents

const char* const COLS_DOCUMENTO =
    "hash_sha256, ruta_origen, nombre_archivo, tipo, rfc, razon_social, fecha_emision, "
    "fecha_vigencia, folio, sentido, paginas, origen_rfc, avisos_json, parseado_en";

// Issue and validity dates are read as plain dates; only parseado_en carries a time.
Documento leer_documento(SQLite::Statement& q) {
    Documento d;
    d.hash_sha256 = texto(q.getColumn(0));
    d.ruta_origen = texto(q.getColumn(1));
    d.nombre_archivo = texto(q.getColumn(2));
    d.tipo = texto(q.getColumn(3));
    d.rfc = texto_opc(q.getColumn(4));
    d.razon_social = texto_opc(q.getColumn(5));
    d.fecha_emision = fecha(q.getColumn(6));
    d.fecha_vigencia = fecha(q.getColumn(7));
    d.folio = texto_opc(q.getColumn(8));
    d.sentido = texto(q.getColumn(9));
    d.paginas = static_cast<int>(entero(q.getColumn(10)));
    d.origen_rfc = texto(q.getColumn(11));
    d.avisos_json = texto(q.getColumn(12));
    d.parseado_en = fecha_hora(q.getColumn(13));
    return d;
}

// Keeps a known creation time when a row is stored again; an invalid time is replaced by the
// current one.
QString texto_creacion(const QDateTime& dt, const Ahora& ahora) {
    return dt.isValid() ? fmt_fecha_hora(dt) : ahora.texto;
}

}  // namespace

// ======================================================================= ClienteRepo

std::optional<Cliente> ClienteRepo::por_id(qint64 id) { return un_cliente(m_s.conexion(), "id = ?", {}, id); }

std::optional<Cliente> ClienteRepo::por_rfc(const QString& rfc) {
    // A valid RFC is looked up in normalized form. Input that fails normalization is still looked
    // up, trimmed and uppercased, so " abc " is searched as "ABC".
    const QString clave = normalizar_rfc(rfc).value_or(rfc.trimmed().toUpper());
    return un_cliente(m_s.conexion(), "rfc = ?", clave);
}

std::vector<Cliente> ClienteRepo::listar(const QString& texto, bool solo_activos) {
    // "WHERE 1" lets each optional filter be appended with AND.
    std::string sql = std::string("SELECT ") + COLS_CLIENTE + " FROM cliente WHERE 1";
    if (solo_activos) sql += " AND activo = 1";
    // The numbered parameter ?1 is used by all three LIKE tests, so one bind covers them. The
    // parentheses keep the ORs from escaping the activo filter.
    if (!texto.isEmpty())
        sql += std::string(" AND (rfc LIKE ?1") + LIKE_ESCAPE + " OR razon_social LIKE ?1" + LIKE_ESCAPE +
               " OR alias LIKE ?1" + LIKE_ESCAPE + ")";
    // The id breaks ties between equal names, so the order stays stable.
    sql += " ORDER BY razon_social, id";
    SQLite::Statement q(m_s.conexion(), sql);
    if (!texto.isEmpty()) bind(q, 1, patron_busqueda(texto));
    std::vector<Cliente> r;
    while (q.executeStep()) r.push_back(leer_cliente(q));
    cargar_contactos(m_s.conexion(), r);
    return r;
}

// An invalid RFC throws before anything is written. The stored RFC is the normalized form, not the
// caller's text.
Cliente ClienteRepo::crear(const QString& rfc, const QString& razon_social, const QStringList& emails) {
    const auto normal = normalizar_rfc(rfc);
    if (!normal) throw ErrorValor(QStringLiteral("RFC inválido: '%1'").arg(rfc));
    auto& db = m_s.conexion();
    const Ahora ahora = sqlx::ahora();
    Cliente c;
    c.rfc = *normal;
    c.razon_social = razon_social.trimmed();
    c.creado_en = c.actualizado_en = ahora.dt;
    SQLite::Statement q(db,
                        "INSERT INTO cliente (rfc, razon_social, alias, activo, "
                        "campos_extra_json, notas, creado_en, actualizado_en) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    // Alias, activo, extra fields and notes are bound from the defaults of a fresh Cliente. Both
    // timestamps get the same instant.
    bind_todos(q, c.rfc, c.razon_social, c.alias, c.activo, c.campos_extra_json, c.notas, ahora.texto, ahora.texto);
    q.exec();
    c.id = db.getLastInsertRowid();
    // The cleaned addresses are stored as To contacts in input order, and only the first one is
    // principal. Unlike completar_contactos, this path does not sort them.
    bool primero = true;
    for (const QString& e : limpiar_correos(emails)) {
        Contacto k;
        k.cliente_id = c.id;
        k.email = e;
        k.rol = texto(RolContacto::PARA);
        k.principal = primero;
        primero = false;
        insertar_contacto(db, k);
        c.contactos.push_back(k);
    }
    return c;
}

// The bool in the result is true when the client was created and false when an existing one was
// completed.
std::pair<Cliente, bool> ClienteRepo::crear_o_actualizar(const QString& rfc, const QString& razon_social,
                                                         const QStringList& emails, const QStringList& cc,
                                                         const QStringList& cco) {
    auto existente = por_rfc(rfc);
    auto& db = m_s.conexion();
    if (!existente) {
        // Throws from crear when the RFC does not normalize and no stored client matched it.
        Cliente c = crear(rfc, razon_social, emails);
        completar_contactos(db, c, cc, RolContacto::CC);
        completar_contactos(db, c, cco, RolContacto::CCO);
        return {c, true};
    }
    Cliente c = std::move(*existente);
    // Roles are filled in the order To, Cc, Bcc. An address that appears in several lists keeps
    // the first role it gets.
    completar_contactos(db, c, emails, RolContacto::PARA);
    completar_contactos(db, c, cc, RolContacto::CC);
    completar_contactos(db, c, cco, RolContacto::CCO);
    const QString nombre = razon_social.trimmed();
    // A stored name is never overwritten; it is filled only when empty and a non-empty name was
    // given.
    if (c.razon_social.isEmpty() && !nombre.isEmpty()) {
        const Ahora ahora = sqlx::ahora();
        SQLite::Statement q(db, "UPDATE cliente SET razon_social = ?, actualizado_en = ? WHERE id = ?");
        bind_todos(q, nombre, ahora.texto, c.id);
        q.exec();
        c.razon_social = nombre;
        c.actualizado_en = ahora.dt;
    }
    return {c, false};
}

void ClienteRepo::actualizar(Cliente& c) {
    auto& db = m_s.conexion();
    // The stored copy is the reference for deciding which columns and contacts changed.
    const auto previo = por_id(c.id);
    if (!previo) {
        // Deleted meanwhile (or never stored): store it as a new row.
        const Ahora ahora = sqlx::ahora();
        SQLite::Statement q(db,
                            "INSERT INTO cliente (rfc, razon_social, alias, activo, "
                            "campos_extra_json, notas, creado_en, actualizado_en) "
                            "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
        bind_todos(q, c.rfc, c.razon_social, c.alias, c.activo, c.campos_extra_json, c.notas,
                   texto_creacion(c.creado_en, ahora), ahora.texto);
        q.exec();
        c.id = db.getLastInsertRowid();
        // The creation time is kept when valid, as texto_creacion did for the stored row.
        if (!c.creado_en.isValid()) c.creado_en = ahora.dt;
        c.actualizado_en = ahora.dt;
        for (auto& k : c.contactos) {
            // Old contact ids belong to the missing row, so every contact is inserted fresh under
            // the new client id.
            k.id = 0;
            k.cliente_id = c.id;
            insertar_contacto(db, k);
        }
        return;
    }
    // Only the client's own columns are compared. Contact edits alone do not bump actualizado_en.
    const bool cambia = previo->rfc != c.rfc || previo->razon_social != c.razon_social || previo->alias != c.alias ||
                        previo->activo != c.activo || previo->campos_extra_json != c.campos_extra_json ||
                        previo->notas != c.notas;
    if (cambia) {
        const Ahora ahora = sqlx::ahora();
        SQLite::Statement q(db,
                            "UPDATE cliente SET rfc = ?, razon_social = ?, alias = ?, "
                            "activo = ?, campos_extra_json = ?, notas = ?, actualizado_en = ? "
                            "WHERE id = ?");
        bind_todos(q, c.rfc, c.razon_social, c.alias, c.activo, c.campos_extra_json, c.notas, ahora.texto, c.id);
        q.exec();
        c.actualizado_en = ahora.dt;
    }
    // Contacts: removed ones go first so that a re-added address never trips
    // the unique constraint on (client, address, role).
    std::set<qint64> siguen;
    // An id of 0 marks a contact not stored yet; every other id is kept.
    for (const auto& k : c.contactos)
        if (k.id) siguen.insert(k.id);
    for (const auto& k : previo->contactos) {
        if (siguen.count(k.id)) continue;
        SQLite::Statement q(db, "DELETE FROM contacto WHERE id = ?");
        bind(q, 1, k.id);
        q.exec();
    }
    // cliente_id is set on every contact, new ones included, so that the insert loop below files
    // them under this client.
    for (auto& k : c.contactos) {
        k.cliente_id = c.id;
        if (!k.id) continue;
        SQLite::Statement q(db,
                            "UPDATE contacto SET cliente_id = ?, nombre = ?, email = ?, "
                            "rol = ?, principal = ? WHERE id = ?");
        bind_todos(q, k.cliente_id, k.nombre, k.email, k.rol, k.principal, k.id);
        q.exec();
    }
    // New contacts are inserted last, after deletions and updates, and each gets its row id back.
    for (auto& k : c.contactos)
        if (!k.id) insertar_contacto(db, k);
    // Restores id order, as contacts are ordered when loaded.
    std::sort(c.contactos.begin(), c.contactos.end(), [](const Contacto& a, const Contacto& b) { return a.id < b.id; });
}

void ClienteRepo::eliminar(qint64 id) {
    SQLite::Statement q(m_s.conexion(), "DELETE FROM cliente WHERE id = ?");
    bind(q, 1, id);
    q.exec();
}

// Counts every client, active or not.
qint64 ClienteRepo::contar() { return m_s.conexion().execAndGet("SELECT count(*) FROM cliente").getInt64(); }

// ===================================================================== PlantillaRepo

std::optional<Plantilla> PlantillaRepo::por_id(qint64 id) {
    SQLite::Statement q(m_s.conexion(), std::string("SELECT ") + COLS_PLANTILLA + " FROM plantilla WHERE id = ?");
    bind(q, 1, id);
    // A missing id yields an empty optional rather than an error.
    if (!q.executeStep()) return std::nullopt;
    return leer_plantilla(q);
}

std::optional<Plantilla> PlantillaRepo::por_nombre(const QString& nombre) {
    // The name must match exactly; nombre_disponible relies on this lookup.
    SQLite::Statement q(m_s.conexion(), std::string("SELECT ") + COLS_PLANTILLA + " FROM plantilla WHERE nombre = ?");
    bind(q, 1, nombre);
    if (!q.executeStep()) return std::nullopt;
    return leer_plantilla(q);
}

std::vector<Plantilla> PlantillaRepo::listar(const QString& texto) {
    std::string sql = std::string("SELECT ") + COLS_PLANTILLA + " FROM plantilla";
    // A single OR needs no parentheses here, because there is no other filter to group against.
    if (!texto.isEmpty())
        sql += std::string(" WHERE nombre LIKE ?1") + LIKE_ESCAPE + " OR categoria LIKE ?1" + LIKE_ESCAPE;
    sql += " ORDER BY nombre, id";
    SQLite::Statement q(m_s.conexion(), sql);
    if (!texto.isEmpty()) bind(q, 1, patron_busqueda(texto));
    std::vector<Plantilla> r;
    while (q.executeStep()) r.push_back(leer_plantilla(q));
    return r;
}

Plantilla& PlantillaRepo::guardar(Plantilla& p) {
    auto& db = m_s.conexion();
    const Ahora ahora = sqlx::ahora();
    // A nonzero id means the template was stored before, so an update is tried first.
    if (p.id) {
        // The version rises before the update runs. If the row turns out to be gone, the insert
        // below stores the raised version.
        p.version += 1;
        SQLite::Statement q(db,
                            "UPDATE plantilla SET nombre = ?, categoria = ?, asunto = ?, "
                            "cuerpo_html = ?, docs_requeridos_json = ?, "
                            "variables_detectadas_json = ?, incluir_firma = ?, "
                            "adjuntos_libres = ?, version = ?, actualizado_en = ? "
                            "WHERE id = ?");
        bind_todos(q, p.nombre, p.categoria, p.asunto, p.cuerpo_html, p.docs_requeridos_json,
                   p.variables_detectadas_json, p.incluir_firma, p.adjuntos_libres, p.version, ahora.texto, p.id);
        // exec returns the number of changed rows; 0 means the id no longer exists.
        if (q.exec() > 0) {
            p.actualizado_en = ahora.dt;
            return p;
        }
        // Deleted meanwhile: the user's edit is kept as a row again.
    }
    SQLite::Statement q(db,
                        "INSERT INTO plantilla (id, nombre, categoria, asunto, cuerpo_html, "
                        "docs_requeridos_json, variables_detectadas_json, incluir_firma, "
                        "adjuntos_libres, version, creado_en, actualizado_en) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // A new template binds NULL as its id. A template deleted meanwhile is inserted with its old
    // id.
    bind_todos(q, p.id ? std::optional<qint64>(p.id) : std::nullopt, p.nombre, p.categoria, p.asunto, p.cuerpo_html,
               p.docs_requeridos_json, p.variables_detectadas_json, p.incluir_firma, p.adjuntos_libres, p.version,
               texto_creacion(p.creado_en, ahora), ahora.texto);
    q.exec();
    // p.id is read back from the insert, so a new template learns its id here.
    p.id = db.getLastInsertRowid();
    if (!p.creado_en.isValid()) p.creado_en = ahora.dt;
    p.actualizado_en = ahora.dt;
    return p;
}

void PlantillaRepo::eliminar(qint64 id) {
    SQLite::Statement q(m_s.conexion(), "DELETE FROM plantilla WHERE id = ?");
    bind(q, 1, id);
    q.exec();
}

// Returns the base name when it is free. Otherwise it returns the first free numbered name: with
// "Factura" and "Factura (2)" taken, the result is "Factura (3)".
QString PlantillaRepo::nombre_disponible(const QString& base) {
    if (!por_nombre(base)) return base;
    int desde = 2;
    return nombre_numerado_libre(base, desde);
}

// `desde` is both input and output. Trying starts at no less than 2, and on return it holds the
// number after the one used. With desde 0 and "X (2)" free, the result is "X (2)" and desde
// becomes 3, so a caller naming several copies never retests lower numbers. Each try costs one
// query.
QString PlantillaRepo::nombre_numerado_libre(const QString& base, int& desde) {
    for (desde = std::max(desde, 2);; ++desde) {
        // One multi-argument arg(): a "%1" typed in the name must stay as it is.
        const QString candidato = QStringLiteral("%1 (%2)").arg(base, QString::number(desde));
        if (!por_nombre(candidato)) {
            ++desde;
            return candidato;
        }
    }
}

// ===================================================================== DocumentoRepo

std::optional<Documento> DocumentoRepo::por_hash(const QString& hash_sha256) {
    // Looked up once per PDF of a folder: the statement is prepared once per connection.
    static const std::string sql = std::string("SELECT ") + COLS_DOCUMENTO + " FROM documento WHERE hash_sha256 = ?";
    // The statement comes from a per-connection cache, so it is rebound and reset on each call
    // instead of being rebuilt.
    SQLite::Statement& q = m_s.sentencia(sql.c_str());
    bind(q, 1, hash_sha256);
    if (!q.executeStep()) return std::nullopt;
    // The row is copied out before reset, because reset releases the column data.
    Documento d = leer_documento(q);
    q.reset();
    return d;
}

namespace {

// Columns a parse result holds, in the order leer_parseado reads them.
constexpr const char* COLUMNAS_PARSEADO =
    "tipo, rfc, razon_social, fecha_emision, fecha_vigencia, folio, sentido, paginas, origen_rfc, avisos_json";

// The parse result in the row, from column `c` on.
DocumentoParseado leer_parseado(SQLite::Statement& q, int c, const QString& hash_sha256, const QString& ruta) {
    DocumentoParseado d;
    d.ruta = ruta;
    d.hash_sha256 = hash_sha256;
    // Stored text that does not map to a known type falls back to DESCONOCIDO; direction and RFC
    // origin do the same with their own defaults.
    d.tipo = tipo_doc_desde_texto(texto(q.getColumn(c))).value_or(TipoDoc::DESCONOCIDO);
    d.rfc = texto_opc(q.getColumn(c + 1));
    d.razon_social = texto_opc(q.getColumn(c + 2));
    d.fecha_emision = fecha(q.getColumn(c + 3));
    d.fecha_vigencia = fecha(q.getColumn(c + 4));
    d.folio = texto_opc(q.getColumn(c + 5));
    d.sentido = sentido_desde_texto(texto(q.getColumn(c + 6))).value_or(Sentido::NO_APLICA);
    d.paginas = static_cast<int>(entero(q.getColumn(c + 7)));
    d.origen_rfc = origen_rfc_desde_texto(texto(q.getColumn(c + 8))).value_or(OrigenRFC::NINGUNO);
    // Most documents were read without a warning.
    const char* avisos = q.getColumn(c + 9).getText();
    // Text that fails to parse as a JSON list leaves the warnings empty.
    if (std::strcmp(avisos, "[]") != 0)
        d.avisos = sqlx::leer_json_lista(QByteArrayView(avisos)).value_or(QStringList());
    return d;
}

}  // namespace

std::optional<DocumentoParseado> DocumentoRepo::parseado_por_hash(const QString& hash_sha256, const QString& ruta) {
    static const std::string sql = std::string("SELECT ") + COLUMNAS_PARSEADO + " FROM documento WHERE hash_sha256 = ?";
    SQLite::Statement& q = m_s.sentencia(sql.c_str());
    // A digest is plain ASCII: bound as text without a further copy.
    const QByteArray clave = hash_sha256.toLatin1();
    q.bindNoCopy(1, clave.constData());
    if (!q.executeStep()) return std::nullopt;
    DocumentoParseado d = leer_parseado(q, 0, hash_sha256, ruta);
    q.reset();
    return d;
}

std::vector<std::optional<DocumentoParseado>> DocumentoRepo::parseados_por_hash(const QStringList& hashes,
                                                                                const QStringList& rutas) {
    // One statement with a fixed number of places, prepared once: a shorter
    // last group repeats its first digest, which IN does not count twice.
    static const std::string sql = [] {
        std::string s =
            std::string("SELECT hash_sha256, ") + COLUMNAS_PARSEADO + " FROM documento WHERE hash_sha256 IN (?";
        for (int i = 1; i < LOTE_HASHES; ++i) s += ", ?";
        return s + ")";
    }();
    // Each result slot matches the same index in `hashes` and stays empty when that digest has no
    // row. `rutas` is indexed the same way and must be at least as long.
    std::vector<std::optional<DocumentoParseado>> r(size_t(hashes.size()));
    SQLite::Statement& q = m_s.sentencia(sql.c_str());
    for (qsizetype inicio = 0; inicio < hashes.size(); inicio += LOTE_HASHES) {
        const qsizetype fin = std::min(hashes.size(), inicio + LOTE_HASHES);
        std::vector<QByteArray> claves;
        claves.reserve(LOTE_HASHES);
        // A digest may appear at several indexes. Each index then gets its own result carrying its
        // own path.
        QHash<QString, std::vector<qsizetype>> posiciones;
        for (qsizetype i = inicio; i < fin; ++i) {
            posiciones[hashes[i]].push_back(i);
            // These byte arrays hold the bound text and must outlive the steps of this group.
            claves.push_back(hashes[i].toLatin1());
        }
        for (int k = 0; k < LOTE_HASHES; ++k)
            q.bindNoCopy(k + 1, claves[size_t(k) < claves.size() ? size_t(k) : 0].constData());
        while (q.executeStep()) {
            // The digest column is turned back into a QString to find the indexes that asked for
            // it.
            const QString hash = QString::fromLatin1(q.getColumn(0).getText());
            const auto it = posiciones.constFind(hash);
            if (it == posiciones.cend()) continue;
            for (qsizetype i : *it) r[size_t(i)] = leer_parseado(q, 1, hashes[i], rutas[i]);
        }
        // Reset comes before `claves` goes out of scope and before the next group rebinds.
        q.reset();
    }
    return r;
}

// Builds the stored row from the parse result. The upsert keys on the digest, so parsing the same
// content again replaces every column of the single row for that digest, including the path and
// parse time.
Documento DocumentoRepo::guardar_parseado(const DocumentoParseado& doc) {
    const Ahora ahora = sqlx::ahora();
    Documento d;
    d.hash_sha256 = doc.hash_sha256;
    d.ruta_origen = doc.ruta;
    // Only the file name part of the path is kept as the display name.
    d.nombre_archivo = QFileInfo(doc.ruta).fileName();
    d.tipo = texto(doc.tipo);
    d.rfc = doc.rfc;
    d.razon_social = doc.razon_social;
    d.fecha_emision = doc.fecha_emision;
    d.fecha_vigencia = doc.fecha_vigencia;
    d.folio = doc.folio;
    d.sentido = texto(doc.sentido);
    d.paginas = doc.paginas;
    d.origen_rfc = texto(doc.origen_rfc);
    d.fijar_avisos(doc.avisos);
    d.parseado_en = ahora.dt;
    SQLite::Statement q(m_s.conexion(),
                        std::string("INSERT INTO documento (") + COLS_DOCUMENTO +
                            ") VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?) "
                            "ON CONFLICT (hash_sha256) DO UPDATE SET ruta_origen = excluded.ruta_origen, "
                            "nombre_archivo = excluded.nombre_archivo, tipo = excluded.tipo, rfc = excluded.rfc, "
                            "razon_social = excluded.razon_social, fecha_emision = excluded.fecha_emision, "
                            "fecha_vigencia = excluded.fecha_vigencia, folio = excluded.folio, "
                            "sentido = excluded.sentido, paginas = excluded.paginas, "
                            "origen_rfc = excluded.origen_rfc, avisos_json = excluded.avisos_json, "
                            "parseado_en = excluded.parseado_en");
    bind_todos(q, d.hash_sha256, d.ruta_origen, d.nombre_archivo, d.tipo, d.rfc, d.razon_social, d.fecha_emision,
               d.fecha_vigencia, d.folio, d.sentido, d.paginas, d.origen_rfc, d.avisos_json, ahora.texto);
    q.exec();
    return d;
}

// Empties the whole parse cache; every PDF must then be parsed again.
void DocumentoRepo::limpiar() { m_s.conexion().exec("DELETE FROM documento"); }

// ======================================================================== ConfigRepo

QString ConfigRepo::obtener(const QString& clave, const QString& defecto) {
    SQLite::Statement q(m_s.conexion(), "SELECT valor FROM config WHERE clave = ?");
    bind(q, 1, clave);
    // A missing key returns the caller's default.
    if (!q.executeStep()) return defecto;
    return sqlx::texto(q.getColumn(0));
}

void ConfigRepo::fijar(const QString& clave, const QString& valor) {
    auto& db = m_s.conexion();
    SQLite::Statement q(db, "SELECT valor FROM config WHERE clave = ?");
    bind(q, 1, clave);
    const bool existe = q.executeStep();
    // A stored NULL never counts as equal, so it is always overwritten.
    const bool igual = existe && !q.getColumn(0).isNull() && sqlx::texto(q.getColumn(0)) == valor;
    // The read is finished before the write statement is prepared on the same connection.
    q.reset();
    if (igual) return;
    const Ahora ahora = sqlx::ahora();
    // Both statements take value, time and key in the same order, which is why the INSERT lists
    // its columns in that order; one bind_todos then serves either.
    SQLite::Statement w(db, existe ? "UPDATE config SET valor = ?, actualizado_en = ? WHERE clave = ?"
                                   : "INSERT INTO config (valor, actualizado_en, clave) "
                                     "VALUES (?, ?, ?)");
    bind_todos(w, valor, ahora.texto, clave);
    w.exec();
}

// std::map returns the settings sorted by key.
std::map<QString, QString> ConfigRepo::todos() {
    SQLite::Statement q(m_s.conexion(), "SELECT clave, valor FROM config");
    std::map<QString, QString> r;
    while (q.executeStep()) r[sqlx::texto(q.getColumn(0))] = sqlx::texto(q.getColumn(1));
    return r;
}

void ConfigRepo::fijar_varios(const std::vector<std::pair<QString, QString>>& pares) {
    // Each pair is written through fijar, one by one. If a key repeats, the later value is the one
    // left stored.
    for (const auto& [k, v] : pares) fijar(k, v);
}

}  // namespace tessivo

// Batch history: batches, their items and the documents attached to them.
#include "app/data/repos.h"

#include "app/data/sql_interno.h"

#include <unordered_map>

namespace tessivo {

using namespace sqlx;

namespace {

// Column lists in the order the leer_* readers index them. A new column is appended here and read
// at the next index; inserting one mid-list shifts every later field.
const char* const COLS_ENVIO =
    "id, plantilla_id, plantilla_nombre, tipo, periodo, remitente, iniciado_en, terminado_en, "
    "total, exitosos, fallidos, omitidos, cancelado";
// The item INSERT and UPDATE list their columns separately, so a new item column is added there as
// well as here. recorrer_items also derives a variant of this list with cuerpo_final replaced.
const char* const COLS_ITEM =
    "id, envio_id, cliente_id, rfc, razon_social, destinatarios, cc, cco, asunto_final, "
    "cuerpo_final, estado, error, message_id, enviado_en, intentos, rechazados_json, entregando_desde, "
    "reenvio_de, reenviado_lote, reenviado_en";
// Joins prefix these names with "a." by turning each ", " into ", a." while the query supplies the
// first "a.", so the list must keep ", " as its only separator.
const char* const COLS_ADJUNTO =
    "id, envio_item_id, nombre_archivo, ruta, hash_sha256, tipo_doc, fecha_doc, origen, "
    "tamano_bytes";

// Reads the current row of a query over COLS_ENVIO; items are left empty for cargar_items or
// recorrer_items to fill.
Envio leer_envio(SQLite::Statement& q) {
    Envio e;
    e.id = entero(q.getColumn(0));
    e.plantilla_id = entero_opc(q.getColumn(1));
    e.plantilla_nombre = texto(q.getColumn(2));
    e.tipo = texto(q.getColumn(3));
    e.periodo = texto_opc(q.getColumn(4));
    e.remitente = texto(q.getColumn(5));
    e.iniciado_en = fecha_hora(q.getColumn(6));
    e.terminado_en = fecha_hora_opc(q.getColumn(7));
    e.total = static_cast<int>(entero(q.getColumn(8)));
    e.exitosos = static_cast<int>(entero(q.getColumn(9)));
    e.fallidos = static_cast<int>(entero(q.getColumn(10)));
    e.omitidos = static_cast<int>(entero(q.getColumn(11)));
    e.cancelado = booleano(q.getColumn(12));
    return e;
}

// Also reads the variant without cuerpo_final: there column 9 is the literal '', so the indexes
// still match and the body comes back as empty text.
EnvioItem leer_item(SQLite::Statement& q) {
    EnvioItem i;
    i.id = entero(q.getColumn(0));
    i.envio_id = entero(q.getColumn(1));
    i.cliente_id = entero_opc(q.getColumn(2));
    i.rfc = texto_opc(q.getColumn(3));
    i.razon_social = texto_opc(q.getColumn(4));
    i.destinatarios = texto(q.getColumn(5));
    i.cc = texto(q.getColumn(6));
    i.cco = texto(q.getColumn(7));
    i.asunto_final = texto(q.getColumn(8));
    i.cuerpo_final = texto(q.getColumn(9));
    i.estado = texto(q.getColumn(10));
    i.error = texto_opc(q.getColumn(11));
    i.message_id = texto_opc(q.getColumn(12));
    i.enviado_en = fecha_hora_opc(q.getColumn(13));
    i.intentos = static_cast<int>(entero(q.getColumn(14)));
    i.rechazados_json = texto_opc(q.getColumn(15));
    i.entregando_desde = fecha_hora_opc(q.getColumn(16));
    i.reenvio_de = entero_opc(q.getColumn(17));
    i.reenviado_lote = entero_opc(q.getColumn(18));
    i.reenviado_en = fecha_hora_opc(q.getColumn(19));
    return i;
}

// The attachment is read on its own; callers place it under its item by envio_item_id.
EnvioAdjunto leer_adjunto(SQLite::Statement& q) {
    EnvioAdjunto a;
    a.id = entero(q.getColumn(0));
    a.envio_item_id = entero(q.getColumn(1));
    a.nombre_archivo = texto(q.getColumn(2));
    a.ruta = texto(q.getColumn(3));
    a.hash_sha256 = texto_opc(q.getColumn(4));
    a.tipo_doc = texto(q.getColumn(5));
    a.fecha_doc = fecha(q.getColumn(6));
    a.origen = texto(q.getColumn(7));
    a.tamano_bytes = entero(q.getColumn(8));
    return a;
}

// Items (identifier order) and their attachments for every batch given.
void cargar_items(SQLite::Database& db, std::vector<Envio>& envios) {
    // Returning here avoids building a query with an empty IN list.
    if (envios.empty()) return;
    // Pointers into `envios` stay valid because the vector is never resized in this function.
    // Items are cleared first so loading the same batches twice does not duplicate them.
    std::unordered_map<qint64, Envio*> por_envio;
    std::vector<qint64> ids;
    for (auto& e : envios) {
        e.items.clear();
        por_envio[e.id] = &e;
        ids.push_back(e.id);
    }
    // Ids go in chunks of 500 per IN list to keep each statement bounded: 1200 batches run three
    // item queries and three attachment queries, for ids 0-499, 500-999 and 1000-1199.
    const size_t LOTE = 500;
    for (size_t i = 0; i < ids.size(); i += LOTE) {
        const QString lista = lista_ids(ids, i, i + LOTE);
        std::unordered_map<qint64, EnvioItem*> por_item;
        {
            // Ordering by id keeps each batch's items in identifier order, because rows are
            // appended to their batch in the order they arrive.
            SQLite::Statement q(db, QStringLiteral("SELECT %1 FROM envio_item WHERE envio_id IN "
                                                   "(%2) ORDER BY id")
                                        .arg(QLatin1String(COLS_ITEM), lista)
                                        .toStdString());
            while (q.executeStep()) {
                EnvioItem it = leer_item(q);
                // Every returned envio_id comes from this chunk's list, so the lookup finds an
                // existing batch.
                por_envio[it.envio_id]->items.push_back(std::move(it));
            }
        }
        // Item pointers are taken only after every push for the chunk is done; taking them while
        // items were still being appended would leave them dangling when a vector grew.
        for (size_t j = i; j < ids.size() && j < i + LOTE; ++j)
            for (auto& it : por_envio[ids[j]]->items) por_item[it.id] = &it;
        // The join to envio_item filters attachments by batch, since envio_adjunto only stores the
        // item id.
        SQLite::Statement q(
            db, QStringLiteral("SELECT a.%1 FROM envio_adjunto a JOIN envio_item i "
                               "ON a.envio_item_id = i.id WHERE i.envio_id IN (%2) ORDER BY a.id")
                    .arg(QString::fromLatin1(COLS_ADJUNTO).replace(QStringLiteral(", "), QStringLiteral(", a.")), lista)
                    .toStdString());
        while (q.executeStep()) {
            EnvioAdjunto a = leer_adjunto(q);
            // Each attachment's item belongs to one of this chunk's batches, so por_item already
            // holds it.
            por_item[a.envio_item_id]->adjuntos.push_back(std::move(a));
        }
    }
}

// Leaves a statement of the connection's cache idle when its walk ends,
// also when the caller's callback throws half-way through the rows.
class Reinicio {
public:
    // Holds a reference to a statement owned by the session's cache. Any exception from reset is
    // swallowed, because a destructor that throws while the callback's exception unwinds would
    // terminate the program.
    explicit Reinicio(SQLite::Statement& q) : m_q(q) {}
    ~Reinicio() {
        try {
            m_q.reset();
        } catch (...) {}
    }
    Reinicio(const Reinicio&) = delete;
    Reinicio& operator=(const Reinicio&) = delete;

private:
    SQLite::Statement& m_q;
};

// An absent or invalid date time is bound as NULL rather than formatted.
std::optional<QString> texto_fecha_hora(const std::optional<QDateTime>& v) {
    if (!v || !v->isValid()) return std::nullopt;
    return fmt_fecha_hora(*v);
}

// Every item that sends the same message as `item_id`: up its chain of
// resends to the first item, then down to all the resends made from it.
const char* const SQL_FAMILIA =
    "WITH RECURSIVE arriba(id, padre) AS ("
    " SELECT id, reenvio_de FROM envio_item WHERE id = :item"
    " UNION SELECT i.id, i.reenvio_de FROM envio_item i JOIN arriba a ON i.id = a.padre),"
    " familia(id) AS ("
    " SELECT id FROM arriba WHERE padre IS NULL OR padre NOT IN (SELECT id FROM envio_item)"
    " UNION SELECT i.id FROM envio_item i JOIN familia f ON i.reenvio_de = f.id) ";

// The first occurrence of the column name becomes '', so the select keeps its column count and
// positions. `columna` must occur in `sql`: with find returning npos, std::string::replace throws
// out_of_range.
std::string sin_columna(std::string sql, const std::string& columna) {
    sql.replace(sql.find(columna), columna.size(), "''");
    return sql;
}

// The stored text of a DATETIME column, to keep its digits when unchanged.
std::optional<QString> almacenado(SQLite::Database& db, const char* tabla, const char* columna, qint64 id) {
    // Table and column names are spliced into the text, so only the fixed names written in this
    // file are passed. A missing row gives no value.
    SQLite::Statement q(db, std::string("SELECT ") + columna + " FROM " + tabla + " WHERE id = ?");
    bind(q, 1, id);
    if (!q.executeStep()) return std::nullopt;
    return texto_opc(q.getColumn(0));
}

}  // namespace

Envio EnvioRepo::crear(const std::optional<Plantilla>& plantilla, const QString& tipo,
                       const std::optional<QString>& periodo, const QString& remitente) {
    // The optional overload forwards a pointer to the contained template, or null when there is
    // none.
    return crear(plantilla ? &*plantilla : nullptr, tipo, periodo, remitente);
}

Envio EnvioRepo::crear(const Plantilla* plantilla, const QString& tipo, const std::optional<QString>& periodo,
                       const QString& remitente) {
    auto& db = m_s.conexion();
    const Ahora ahora = sqlx::ahora();
    Envio e;
    if (plantilla) {
        // A template with id 0 is not stored yet, so plantilla_id stays NULL while its name is
        // still recorded.
        if (plantilla->id) e.plantilla_id = plantilla->id;
        e.plantilla_nombre = plantilla->nombre;
    } else {
        e.plantilla_nombre = QStringLiteral("(sin plantilla)");
    }
    e.tipo = tipo;
    e.periodo = periodo;
    e.remitente = remitente;
    e.iniciado_en = ahora.dt;
    // A NULL terminado_en marks the batch as unfinished, which sin_terminar looks for. The
    // counters start at zero and are filled later by recalcular_totales or actualizar_totales.
    SQLite::Statement q(db,
                        "INSERT INTO envio (plantilla_id, plantilla_nombre, tipo, periodo, "
                        "remitente, iniciado_en, terminado_en, total, exitosos, fallidos, "
                        "omitidos, cancelado) VALUES (?, ?, ?, ?, ?, ?, NULL, 0, 0, 0, 0, 0)");
    // The stored text and the returned iniciado_en come from the same Ahora value, so record and
    // row hold one instant.
    bind_todos(q, e.plantilla_id, e.plantilla_nombre, e.tipo, e.periodo, e.remitente, ahora.texto);
    q.exec();
    e.id = db.getLastInsertRowid();
    return e;
}

std::optional<Envio> EnvioRepo::por_id(qint64 id) {
    auto& db = m_s.conexion();
    std::vector<Envio> v;
    {
        // The batch row is read inside this block, and its statement ends before recorrer_items
        // runs the cached queries.
        SQLite::Statement q(db, std::string("SELECT ") + COLS_ENVIO + " FROM envio WHERE id = ?");
        bind(q, 1, id);
        if (!q.executeStep()) return std::nullopt;
        v.push_back(leer_envio(q));
    }
    // Items arrive in id order with their attachments already attached; each one is copied into
    // the batch.
    recorrer_items(id, [&](const EnvioItem& it) { v.front().items.push_back(it); });
    return std::move(v.front());
}

// All attachments of the batch are read into a map first, and only then are the items streamed to
// `cada` one at a time. This way an export never holds every item of the history at once. Both
// statements come from the session's cache, and each is left idle by its Reinicio even when `cada`
// throws.
void EnvioRepo::recorrer_items(qint64 envio_id, const std::function<void(const EnvioItem&)>& cada, bool con_cuerpo) {
    // Run once per batch of a whole-history export: prepared once per connection.
    static const std::string sql_items =
        std::string("SELECT ") + COLS_ITEM + " FROM envio_item WHERE envio_id = ? ORDER BY id";
    // Static strings give sentencia the same SQL text on every call, so it reuses the statement
    // already prepared on this connection instead of preparing a new one.
    static const std::string sql_items_sin_cuerpo = sin_columna(sql_items, "cuerpo_final");
    static const std::string sql_adjuntos =
        "SELECT a." +
        QString::fromLatin1(COLS_ADJUNTO).replace(QStringLiteral(", "), QStringLiteral(", a.")).toStdString() +
        " FROM envio_adjunto a JOIN envio_item i ON a.envio_item_id = i.id WHERE i.envio_id = ? ORDER BY a.id";
    std::unordered_map<qint64, std::vector<EnvioAdjunto>> adjuntos;
    {
        // This Reinicio resets the attachment statement when the block ends, before the item
        // statement starts.
        SQLite::Statement& q = m_s.sentencia(sql_adjuntos.c_str());
        const Reinicio r(q);
        bind(q, 1, envio_id);
        while (q.executeStep()) {
            EnvioAdjunto a = leer_adjunto(q);
            adjuntos[a.envio_item_id].push_back(std::move(a));
        }
    }
    // With con_cuerpo false the variant selecting '' in place of cuerpo_final is used, for walks
    // that do not need the message body.
    SQLite::Statement& q = m_s.sentencia((con_cuerpo ? sql_items : sql_items_sin_cuerpo).c_str());
    const Reinicio r(q);
    bind(q, 1, envio_id);
    while (q.executeStep()) {
        EnvioItem it = leer_item(q);
        // The attachments are moved out of the map; item ids are unique, so each entry is taken
        // only once.
        if (auto a = adjuntos.find(it.id); a != adjuntos.end()) it.adjuntos = std::move(a->second);
        cada(it);
    }
}

std::vector<Envio> EnvioRepo::listar_lotes(const std::optional<QDate>& desde, const std::optional<QDate>& hasta,
                                           const QString& texto, int limite) {
    auto& db = m_s.conexion();
    // Compared as text: "yyyy-MM-dd" sorts before every time of that day and
    // the next day's date after all of them, with or without a fraction.
    std::string sql = std::string("SELECT ") + COLS_ENVIO + " FROM envio WHERE 1";
    if (desde) sql += " AND iniciado_en >= :desde";
    if (hasta) sql += " AND iniciado_en < :hasta";
    if (!texto.isEmpty())
        sql += std::string(" AND (plantilla_nombre LIKE :texto") + LIKE_ESCAPE + " OR periodo LIKE :texto" +
               LIKE_ESCAPE + ")";
    // Ties on iniciado_en are broken by id, so batches started in the same instant keep a stable
    // order.
    sql += " ORDER BY iniciado_en DESC, id DESC LIMIT :limite";
    SQLite::Statement q(db, sql);
    if (desde) q.bind(":desde", fmt_fecha(*desde).toStdString());
    // `hasta` is inclusive: for day D the text of D+1 is bound, and the strict < keeps every time
    // within D.
    if (hasta) q.bind(":hasta", fmt_fecha(hasta->addDays(1)).toStdString());
    // One :texto binding serves both LIKE clauses. The pattern comes from patron_busqueda, which
    // goes with the LIKE_ESCAPE clause appended after each LIKE.
    if (!texto.isEmpty()) q.bind(":texto", patron_busqueda(texto).toStdString());
    q.bind(":limite", static_cast<int32_t>(limite));
    std::vector<Envio> r;
    while (q.executeStep()) r.push_back(leer_envio(q));
    return r;
}

std::vector<Envio> EnvioRepo::listar(const std::optional<QDate>& desde, const std::optional<QDate>& hasta,
                                     const QString& texto, int limite) {
    // The batch rows are read first, then items and attachments are loaded for all of them in
    // chunks.
    std::vector<Envio> r = listar_lotes(desde, hasta, texto, limite);
    cargar_items(m_s.conexion(), r);
    return r;
}

// Newest first; items are not loaded.
std::vector<Envio> EnvioRepo::sin_terminar() {
    SQLite::Statement q(m_s.conexion(),
                        std::string("SELECT ") + COLS_ENVIO +
                            " FROM envio WHERE terminado_en IS NULL ORDER BY iniciado_en DESC, id DESC");
    std::vector<Envio> r;
    while (q.executeStep()) r.push_back(leer_envio(q));
    return r;
}

// Counts from the items in memory, so e.items must hold every item of the batch. Example: items
// ENVIADO, ERROR with reenviado_lote set, OMITIDO and PENDIENTE give total 4, exitosos 2, fallidos
// 0, omitidos 1.
void EnvioRepo::recalcular_totales(Envio& e) {
    e.total = static_cast<int>(e.items.size());
    e.exitosos = e.fallidos = e.omitidos = 0;
    for (const auto& it : e.items) {
        // A message a later resend delivered counts as delivered here too.
        if (it.estado == texto(EstadoItem::ENVIADO) || it.reenviado_lote)
            ++e.exitosos;
        else if (it.estado == texto(EstadoItem::ERROR))
            ++e.fallidos;
        else if (it.estado == texto(EstadoItem::OMITIDO))
            ++e.omitidos;
    }
    SQLite::Statement q(m_s.conexion(),
                        "UPDATE envio SET total = ?, exitosos = ?, fallidos = ?, "
                        "omitidos = ? WHERE id = ?");
    bind_todos(q, e.total, e.exitosos, e.fallidos, e.omitidos, e.id);
    q.exec();
}

// Applies the rules of recalcular_totales in SQL over the stored rows, for batches whose items are
// not in memory. A set reenviado_lote counts an item as delivered and keeps it out of fallidos and
// omitidos.
void EnvioRepo::actualizar_totales(qint64 envio_id) {
    SQLite::Statement q(m_s.conexion(),
                        "UPDATE envio SET "
                        "total = (SELECT count(*) FROM envio_item WHERE envio_id = :id), "
                        "exitosos = (SELECT count(*) FROM envio_item WHERE envio_id = :id "
                        "AND (estado = :enviado OR reenviado_lote IS NOT NULL)), "
                        "fallidos = (SELECT count(*) FROM envio_item WHERE envio_id = :id AND estado = :error "
                        "AND reenviado_lote IS NULL), "
                        "omitidos = (SELECT count(*) FROM envio_item WHERE envio_id = :id AND estado = :omitido "
                        "AND reenviado_lote IS NULL) "
                        "WHERE id = :id");
    q.bind(":id", static_cast<int64_t>(envio_id));
    q.bind(":enviado", texto(EstadoItem::ENVIADO).toStdString());
    q.bind(":error", texto(EstadoItem::ERROR).toStdString());
    q.bind(":omitido", texto(EstadoItem::OMITIDO).toStdString());
    q.exec();
}

void EnvioRepo::actualizar(const Envio& e) {
    auto& db = m_s.conexion();
    // Each date time goes through fecha_hora_conservando with the text now stored, so the stored
    // digits are kept when the value is unchanged.
    const auto inicio = fecha_hora_conservando(e.iniciado_en, almacenado(db, "envio", "iniciado_en", e.id));
    const auto fin = fecha_hora_conservando(e.terminado_en, almacenado(db, "envio", "terminado_en", e.id));
    // coalesce keeps the stored iniciado_en when NULL is bound, while terminado_en is written as
    // given and can return to NULL.
    SQLite::Statement q(db,
                        "UPDATE envio SET plantilla_id = ?, plantilla_nombre = ?, tipo = ?, "
                        "periodo = ?, remitente = ?, iniciado_en = coalesce(?, iniciado_en), "
                        "terminado_en = ?, total = ?, exitosos = ?, fallidos = ?, "
                        "omitidos = ?, cancelado = ? WHERE id = ?");
    bind_todos(q, e.plantilla_id, e.plantilla_nombre, e.tipo, e.periodo, e.remitente, inicio, fin, e.total, e.exitosos,
               e.fallidos, e.omitidos, e.cancelado, e.id);
    q.exec();
}

EnvioItem& EnvioRepo::agregar_item(EnvioItem& it) {
    auto& db = m_s.conexion();
    SQLite::Statement q(db,
                        "INSERT INTO envio_item (envio_id, cliente_id, rfc, razon_social, "
                        "destinatarios, cc, cco, asunto_final, cuerpo_final, estado, error, "
                        "message_id, enviado_en, intentos, rechazados_json, entregando_desde, reenvio_de, "
                        "reenviado_lote, reenviado_en) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    // Date times pass through texto_fecha_hora, so an unset or invalid one is stored as NULL.
    bind_todos(q, it.envio_id, it.cliente_id, it.rfc, it.razon_social, it.destinatarios, it.cc, it.cco, it.asunto_final,
               it.cuerpo_final, it.estado, it.error, it.message_id, texto_fecha_hora(it.enviado_en), it.intentos,
               it.rechazados_json, texto_fecha_hora(it.entregando_desde), it.reenvio_de, it.reenviado_lote,
               texto_fecha_hora(it.reenviado_en));
    q.exec();
    it.id = db.getLastInsertRowid();
    // Each attachment gets the new item id before its insert; the item and its attachments receive
    // their ids in place.
    for (auto& a : it.adjuntos) {
        a.envio_item_id = it.id;
        agregar_adjunto(a);
    }
    return it;
}

EnvioAdjunto& EnvioRepo::agregar_adjunto(EnvioAdjunto& a) {
    auto& db = m_s.conexion();
    SQLite::Statement q(db,
                        "INSERT INTO envio_adjunto (envio_item_id, nombre_archivo, ruta, "
                        "hash_sha256, tipo_doc, fecha_doc, origen, tamano_bytes) "
                        "VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    // a.envio_item_id must name a stored item; agregar_item sets it before calling this.
    bind_todos(q, a.envio_item_id, a.nombre_archivo, a.ruta, a.hash_sha256, a.tipo_doc, a.fecha_doc, a.origen,
               a.tamano_bytes);
    q.exec();
    a.id = db.getLastInsertRowid();
    return a;
}

bool EnvioRepo::actualizar_item(const EnvioItem& it) {
    auto& db = m_s.conexion();
    // As in actualizar, each date time keeps its stored text when its value has not changed.
    const auto enviado = fecha_hora_conservando(it.enviado_en, almacenado(db, "envio_item", "enviado_en", it.id));
    const auto entregando =
        fecha_hora_conservando(it.entregando_desde, almacenado(db, "envio_item", "entregando_desde", it.id));
    const auto reenviado = fecha_hora_conservando(it.reenviado_en, almacenado(db, "envio_item", "reenviado_en", it.id));
    SQLite::Statement q(db,
                        "UPDATE envio_item SET envio_id = ?, cliente_id = ?, rfc = ?, "
                        "razon_social = ?, destinatarios = ?, cc = ?, cco = ?, "
                        "asunto_final = ?, cuerpo_final = ?, estado = ?, error = ?, "
                        "message_id = ?, enviado_en = ?, intentos = ?, rechazados_json = ?, "
                        "entregando_desde = ?, reenvio_de = ?, reenviado_lote = ?, reenviado_en = ? "
                        "WHERE id = ?");
    bind_todos(q, it.envio_id, it.cliente_id, it.rfc, it.razon_social, it.destinatarios, it.cc, it.cco, it.asunto_final,
               it.cuerpo_final, it.estado, it.error, it.message_id, enviado, it.intentos, it.rechazados_json,
               entregando, it.reenvio_de, it.reenviado_lote, reenviado, it.id);
    // Every column is rewritten; false means no row has that id.
    return q.exec() > 0;
}

bool EnvioRepo::marcar_entregando(qint64 item_id) {
    // The time is stamped only while the item is still PENDIENTE; false means the item already has
    // an outcome or does not exist.
    SQLite::Statement q(m_s.conexion(), "UPDATE envio_item SET entregando_desde = ? WHERE id = ? AND estado = ?");
    bind_todos(q, sqlx::ahora().texto, item_id, texto(EstadoItem::PENDIENTE));
    return q.exec() > 0;
}

std::optional<std::pair<qint64, QDateTime>> EnvioRepo::entregado_en_familia(qint64 item_id) {
    // The arriba step climbs reenvio_de links. Its root is the item with no parent, or whose
    // parent row no longer exists. familia then descends to every resend of that root, so other
    // branches are included, and UNION drops rows already seen.
    SQLite::Statement q(m_s.conexion(), std::string(SQL_FAMILIA) +
                                            "SELECT i.envio_id, i.enviado_en FROM envio_item i "
                                            "WHERE i.id IN (SELECT id FROM familia) AND i.estado = :enviado "
                                            "ORDER BY i.id LIMIT 1");
    q.bind(":item", static_cast<int64_t>(item_id));
    q.bind(":enviado", texto(EstadoItem::ENVIADO).toStdString());
    if (!q.executeStep()) return std::nullopt;
    // The lowest-id ENVIADO item of the family gives its batch; an ENVIADO row without enviado_en
    // yields an invalid QDateTime.
    return std::make_pair(entero(q.getColumn(0)), fecha_hora_opc(q.getColumn(1)).value_or(QDateTime()));
}

std::vector<qint64> EnvioRepo::marcar_reenviado(qint64 item_id, qint64 envio_id, const QDateTime& cuando) {
    auto& db = m_s.conexion();
    std::vector<qint64> lotes;
    {
        // The affected batches are collected before the update, under the same conditions, because
        // the updated rows no longer match once reenviado_lote is set.
        SQLite::Statement q(db,
                            std::string(SQL_FAMILIA) +
                                "SELECT DISTINCT i.envio_id FROM envio_item i WHERE i.id IN (SELECT id FROM familia) "
                                "AND i.id <> :item AND i.estado <> :enviado AND i.reenviado_lote IS NULL");
        q.bind(":item", static_cast<int64_t>(item_id));
        q.bind(":enviado", texto(EstadoItem::ENVIADO).toStdString());
        while (q.executeStep()) lotes.push_back(entero(q.getColumn(0)));
    }
    // The other family members that were neither sent nor already resent are marked as delivered
    // by batch envio_id at `cuando`, and their entregando_desde is cleared.
    SQLite::Statement q(db, std::string(SQL_FAMILIA) +
                                "UPDATE envio_item SET reenviado_lote = :lote, reenviado_en = :cuando, "
                                "entregando_desde = NULL WHERE id IN (SELECT id FROM familia) AND id <> :item "
                                "AND estado <> :enviado AND reenviado_lote IS NULL");
    q.bind(":item", static_cast<int64_t>(item_id));
    q.bind(":lote", static_cast<int64_t>(envio_id));
    q.bind(":cuando", fmt_fecha_hora(cuando).toStdString());
    q.bind(":enviado", texto(EstadoItem::ENVIADO).toStdString());
    q.exec();
    // The counters of each batch that held such an item are recomputed, so a resent failure now
    // counts as delivered there.
    for (const qint64 lote : lotes) actualizar_totales(lote);
    return lotes;
}

void EnvioRepo::eliminar(qint64 id) {
    // An unknown id deletes nothing and raises no error.
    SQLite::Statement q(m_s.conexion(), "DELETE FROM envio WHERE id = ?");
    bind(q, 1, id);
    q.exec();
}

std::map<QString, qint64> EnvioRepo::estadisticas() {
    auto& db = m_s.conexion();
    std::map<QString, qint64> r;
    // The counts cover all batches and items, with no filter on sender or dates.
    r[QStringLiteral("lotes")] = db.execAndGet("SELECT count(*) FROM envio").getInt64();
    SQLite::Statement q(db, "SELECT count(*) FROM envio_item WHERE estado = ?");
    bind(q, 1, texto(EstadoItem::ENVIADO));
    q.executeStep();
    r[QStringLiteral("enviados")] = q.getColumn(0).getInt64();
    // Failed messages a later resend delivered need nothing more.
    SQLite::Statement f(db, "SELECT count(*) FROM envio_item WHERE estado = ? AND reenviado_lote IS NULL");
    bind(f, 1, texto(EstadoItem::ERROR));
    f.executeStep();
    r[QStringLiteral("fallidos")] = f.getColumn(0).getInt64();
    return r;
}

qint64 EnvioRepo::enviados_desde(const QString& remitente, const QDateTime& desde) {
    SQLite::Statement q(m_s.conexion(),
                        "SELECT count(*) FROM envio_item i JOIN envio e ON e.id = i.envio_id "
                        "WHERE i.estado = ? AND i.enviado_en >= ? AND lower(e.remitente) = lower(?)");
    bind(q, 1, texto(EstadoItem::ENVIADO));
    bind(q, 2, fmt_fecha_hora(desde));
    bind(q, 3, remitente.trimmed());
    q.executeStep();
    return q.getColumn(0).getInt64();
}

}  // namespace tessivo

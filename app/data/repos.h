#pragma once
// The repositories: the only door to the tables. Each is a thin object built
// on an open unit of work (see db.h) and used only while it is open.
//
// Text search (`texto`): when not empty, its trimmed value is matched as a
// substring of the named columns, ASCII letters case-insensitively; % and _
// are plain characters (a product code "A_1" finds only itself); NULL
// columns never match; a text of spaces matches all.
// Ordering is by code point. Inserts are immediate: returned records carry
// their ids and defaults.
//
// Changes that callers make to a record are written through the explicit
// update operations below (ClienteRepo::actualizar, PlantillaRepo::guardar,
// EnvioRepo::actualizar / actualizar_item); a record changed after its unit
// of work ended is written nowhere.
#include "app/data/db.h"
#include "app/data/modelos.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tessivo {

class ClienteRepo {
public:
    explicit ClienteRepo(Sesion& s) : m_s(s) {}

    std::optional<Cliente> por_id(qint64 id);
    // Normalised RFC, or the text trimmed and upper-cased when it does not
    // normalise; exact equality.
    std::optional<Cliente> por_rfc(const QString& rfc);
    // Search over rfc, razon_social and alias; ordered by razon_social.
    std::vector<Cliente> listar(const QString& texto = {}, bool solo_activos = false);
    // Throws ErrorValor("RFC invalido: '<rfc>'") for an RFC that does not
    // normalise; a duplicate RFC fails with the unique index's ErrorBaseDatos.
    // The emails become To contacts, trimmed, without empty entries or
    // repeats (letter case aside), the first one principal.
    Cliente crear(const QString& rfc, const QString& razon_social, const QStringList& emails = {});
    // Adds the addresses the client lacks in every role (To, then Cc, then
    // Bcc; one the client already has in any role, in any letter case, is
    // not added again) and fills an empty razon_social; never overwrites.
    // The flag is true when the client was created.
    std::pair<Cliente, bool> crear_o_actualizar(const QString& rfc, const QString& razon_social,
                                                const QStringList& emails = {}, const QStringList& cc = {},
                                                const QStringList& cco = {});
    // Writes every column of the client (actualizado_en refreshed only when a
    // stored value changes) and makes its contacts those of `c.contactos`:
    // contacts no longer listed are deleted first, listed ones with an id are
    // updated, new ones inserted (their ids are filled in).
    void actualizar(Cliente& c);
    void eliminar(qint64 id);
    qint64 contar();

private:
    Sesion& m_s;
};

class PlantillaRepo {
public:
    explicit PlantillaRepo(Sesion& s) : m_s(s) {}

    std::optional<Plantilla> por_id(qint64 id);
    std::optional<Plantilla> por_nombre(const QString& nombre);  // exact, case-sensitive
    // Search over nombre and categoria; ordered by nombre.
    std::vector<Plantilla> listar(const QString& texto = {});
    // New (id 0): inserted with version as given (1 by default). Existing:
    // version raised by one, then every column written. Returns `p`, updated.
    Plantilla& guardar(Plantilla& p);
    void eliminar(qint64 id);
    // `base`, or `base (2)`, `base (3)`, ... the first that no template has.
    QString nombre_disponible(const QString& base);
    // `base (n)` for the first n from `desde` (at least 2) that no template
    // has; `desde` is left just past it. A caller naming many copies of one
    // base keeps `desde` and never looks at the taken numbers again.
    QString nombre_numerado_libre(const QString& base, int& desde);

private:
    Sesion& m_s;
};

class DocumentoRepo {
public:
    explicit DocumentoRepo(Sesion& s) : m_s(s) {}

    std::optional<Documento> por_hash(const QString& hash_sha256);
    // What por_hash(...)->a_parseado(ruta) gives, reading only the columns a
    // parse result holds: matching a folder already seen does this once per
    // PDF, and should cost little more than hashing the file.
    std::optional<DocumentoParseado> parseado_por_hash(const QString& hash_sha256, const QString& ruta);
    // The same for many digests, through one statement per LOTE_HASHES of
    // them: entry i answers hashes[i] (absent when not cached) and carries
    // rutas[i] as its path.
    static constexpr int LOTE_HASHES = 64;
    std::vector<std::optional<DocumentoParseado>> parseados_por_hash(const QStringList& hashes,
                                                                     const QStringList& rutas);
    // Inserts or overwrites the row of the document's digest; parseado_en now.
    Documento guardar_parseado(const DocumentoParseado& doc);
    void limpiar();  // every row, one statement

private:
    Sesion& m_s;
};

class EnvioRepo {
public:
    explicit EnvioRepo(Sesion& s) : m_s(s) {}

    // plantilla_id/plantilla_nombre from the template ("(sin plantilla)"
    // without one); iniciado_en now; counters 0.
    Envio crear(const std::optional<Plantilla>& plantilla, const QString& tipo, const std::optional<QString>& periodo,
                const QString& remitente);
    Envio crear(const Plantilla* plantilla, const QString& tipo, const std::optional<QString>& periodo,
                const QString& remitente);
    // With its items in id order and their attachments.
    std::optional<Envio> por_id(qint64 id);
    // The items of one batch in id order, each with its attachments, handed
    // to `cada` as they are read: only one batch's attachment names are held.
    // Without `con_cuerpo` cuerpo_final is left empty: it is most of an
    // item's weight and no list or export shows it.
    void recorrer_items(qint64 envio_id, const std::function<void(const EnvioItem&)>& cada, bool con_cuerpo = true);
    // Started at or after 00:00 of `desde` and at or before the end of
    // `hasta`; search over plantilla_nombre and periodo; newest first; at
    // most `limite` rows. Batches come with their items.
    std::vector<Envio> listar(const std::optional<QDate>& desde = std::nullopt,
                              const std::optional<QDate>& hasta = std::nullopt, const QString& texto = {},
                              int limite = 500);
    // The same batches with their own columns only (`items` left empty): what
    // a list of batches needs, without reading every item's body.
    std::vector<Envio> listar_lotes(const std::optional<QDate>& desde = std::nullopt,
                                    const std::optional<QDate>& hasta = std::nullopt, const QString& texto = {},
                                    int limite = 500);
    // Batches never closed (no end time), newest first, own columns only:
    // the one being sent, and any the program left when it stopped mid-run.
    std::vector<Envio> sin_terminar();
    // Counters from `e.items` as loaded; written to the row. Items a later
    // resend delivered count among the delivered ones (`exitosos`).
    void recalcular_totales(Envio& e);
    // Counters from the batch's items as stored now; written to the row.
    void actualizar_totales(qint64 envio_id);
    // Writes the batch's own columns (not its items).
    void actualizar(const Envio& e);
    // Inserts the item (envio_id must be set) and its attachments; fills ids.
    EnvioItem& agregar_item(EnvioItem& item);
    // Inserts one attachment (envio_item_id must be set); fills its id.
    EnvioAdjunto& agregar_adjunto(EnvioAdjunto& adjunto);
    // Writes the item's own columns (not its attachments). False when the
    // item is no longer stored (its batch was deleted).
    bool actualizar_item(const EnvioItem& item);
    // Notes that the item's message is being handed to the server now (only
    // while it is PENDIENTE). False when the item is not stored.
    bool marcar_entregando(qint64 item_id);
    // The batch and time of the first delivery of the message that `item_id`
    // sends (itself, the item it resends, or any other resend of it).
    std::optional<std::pair<qint64, QDateTime>> entregado_en_familia(qint64 item_id);
    // `item_id`, of batch `envio_id`, delivered its message: every other item
    // of the same message not yet delivered is marked as delivered by that
    // batch at `cuando`, and their batches' counters are recomputed (returned).
    std::vector<qint64> marcar_reenviado(qint64 item_id, qint64 envio_id, const QDateTime& cuando);
    void eliminar(qint64 id);
    // Keys "lotes", "enviados" (items ENVIADO: each delivery once),
    // "fallidos" (items ERROR that no later resend delivered).
    std::map<QString, qint64> estadisticas();
    // Messages sent from `remitente` (a batch's sender, compared without
    // regard to case) at or after `desde`: what a provider's daily cap counts.
    qint64 enviados_desde(const QString& remitente, const QDateTime& desde);

private:
    Sesion& m_s;
};

class ConfigRepo {
public:
    explicit ConfigRepo(Sesion& s) : m_s(s) {}

    // The stored value when the key exists (also when empty), else `defecto`.
    QString obtener(const QString& clave, const QString& defecto = {});
    // Inserts or replaces; actualizado_en changes only when the value does.
    void fijar(const QString& clave, const QString& valor);
    std::map<QString, QString> todos();
    // fijar for each pair, in the given order.
    void fijar_varios(const std::vector<std::pair<QString, QString>>& pares);
    // Any other range of (key, value) pairs, std::map included.
    template <class Pares>
    void fijar_varios(const Pares& pares) {
        for (const auto& [clave, valor] : pares) fijar(clave, valor);
    }

private:
    Sesion& m_s;
};

}  // namespace tessivo

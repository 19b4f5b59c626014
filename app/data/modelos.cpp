/*
 * Turns the JSON text columns of the records into lists and back through the sqlx helpers, and
 * rebuilds a parse result from a cached document row. Each reader falls back to an empty list when
 * the stored text does not parse. The setters for required kinds and detected variables normalise
 * their input before writing, and an empty refusal list clears its column instead of storing an
 * empty array.
 */
#include "app/data/modelos.h"

#include "app/data/sql_interno.h"

#include <algorithm>

namespace tessivo {

// Without a role every non-empty address is kept; with one, the enum is turned into its stored
// text and the string overload filters, so both overloads compare against the same text that
// Contacto::rol holds.
QStringList Cliente::correos(std::optional<RolContacto> rol) const {
    if (!rol) {
        QStringList r;
        for (const auto& c : contactos)
            if (!c.email.isEmpty()) r << c.email;
        return r;
    }
    return correos(texto(*rol));
}

QStringList Cliente::correos(const QString& rol) const {
    QStringList r;
    for (const auto& c : contactos)
        if (!c.email.isEmpty() && c.rol == rol) r << c.email;
    return r;
}

std::vector<TipoDoc> Plantilla::docs_requeridos() const {
    std::vector<TipoDoc> r;
    auto lista = sqlx::leer_json_lista(docs_requeridos_json);
    if (!lista) return r;
    for (const QString& s : *lista) {
        auto t = tipo_doc_desde_texto(s);
        // One unknown kind discards the whole list rather than skipping that entry: ["A","X"] with
        // X unknown gives an empty vector, not [A].
        if (!t) return {};
        r.push_back(*t);
    }
    return r;
}

void Plantilla::fijar_docs_requeridos(const std::vector<TipoDoc>& tipos) {
    QStringList l;
    for (TipoDoc t : tipos) l << texto(t);
    docs_requeridos_json = sqlx::json_lista(l, true);
}

QStringList Plantilla::variables_detectadas() const {
    auto lista = sqlx::leer_json_lista(variables_detectadas_json);
    return lista ? *lista : QStringList();
}

void Plantilla::fijar_variables_detectadas(const QStringList& nombres) {
    QStringList l = nombres;
    // std::unique only removes adjacent repeats, so the sort must come first: [b, a, b] sorts to
    // [a, b, b] and unique leaves [a, b].
    std::sort(l.begin(), l.end(), sqlx::menor_por_codigo);
    l.erase(std::unique(l.begin(), l.end()), l.end());
    variables_detectadas_json = sqlx::json_lista(l, true);
}

QStringList Documento::avisos() const {
    auto lista = sqlx::leer_json_lista(avisos_json);
    return lista ? *lista : QStringList();
}

void Documento::fijar_avisos(const QStringList& a) { avisos_json = sqlx::json_lista(a, false); }

std::vector<std::pair<QString, QString>> EnvioItem::rechazados() const {
    if (!rechazados_json) return {};
    auto pares = sqlx::leer_json_pares(*rechazados_json, "direccion", "respuesta");
    return pares ? *pares : std::vector<std::pair<QString, QString>>();
}

void EnvioItem::fijar_rechazados(const std::vector<std::pair<QString, QString>>& r) {
    // An empty list resets the optional, so the column stays absent unless at least one recipient
    // was refused.
    if (r.empty())
        rechazados_json.reset();
    else
        rechazados_json = sqlx::json_pares(r, "direccion", "respuesta");
}

DocumentoParseado Documento::a_parseado(const QString& ruta) const {
    DocumentoParseado d;
    d.ruta = ruta;
    d.hash_sha256 = hash_sha256;
    d.tipo = tipo_doc_desde_texto(tipo).value_or(TipoDoc::DESCONOCIDO);
    d.rfc = rfc;
    d.razon_social = razon_social;
    d.fecha_emision = fecha_emision;
    d.fecha_vigencia = fecha_vigencia;
    d.folio = folio;
    d.sentido = sentido_desde_texto(sentido).value_or(Sentido::NO_APLICA);
    d.paginas = paginas;
    d.origen_rfc = origen_rfc_desde_texto(origen_rfc).value_or(OrigenRFC::NINGUNO);
    d.avisos = avisos();
    return d;
}

}  // namespace tessivo

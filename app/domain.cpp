/*
 * Holds the table of document kinds and small text tables for the other enums, and converts each
 * enum both ways: to its stored text or display label, and from stored text back to a member.
 * Lookups by kind index the descriptor array directly by the enumerator's value. That is sound
 * only because a compile-time check keeps one row per kind, in enum order. The other enums scan
 * fixed pairs of member and text, so a member missing from its table gives an empty text, and an
 * unknown text gives absent.
 */
#include "app/domain.h"

#include <iterator>

namespace tessivo {
namespace {

// One row per kind, in the enum's order. A new kind is one enumerator before
// DESCONOCIDO, one row here and its reader (app/parsing/lectores.h).
constexpr DescriptorTipo DESCRIPTORES[] = {
    {TipoDoc::CSF,
     "CSF",
     "Constancia de Situación Fiscal (SAT)",
     "CSF",
     "la constancia",
     "Constancia de Situacion Fiscal (SAT)",
     "Constancia_Situacion_Fiscal",
     90,
     false,
     3,
     {"fecha_csf", "Fecha de emisión de la constancia", "1 de julio de 2026"},
     {},
     {}},
    {TipoDoc::OPINION_SAT,
     "OPINION_SAT",
     "Opinión de cumplimiento 32-D (SAT)",
     "Op. SAT",
     "la opinión 32-D",
     "Opinion de Cumplimiento 32-D (SAT)",
     "Opinion_Cumplimiento_SAT",
     30,
     false,
     4,
     {"fecha_opinion_sat", "Fecha de la opinión 32-D del SAT", "1 de julio de 2026"},
     {"sentido_sat", "Sentido de la opinión del SAT", "Positivo"},
     {"folio_sat", "Folio de la opinión del SAT", "25QB7340215"}},
    {TipoDoc::OPINION_IMSS,
     "OPINION_IMSS",
     "Opinión de cumplimiento (IMSS)",
     "Op. IMSS",
     "IMSS",
     "Opinion de Cumplimiento (IMSS)",
     "Opinion_Cumplimiento_IMSS",
     1,
     false,
     1,
     {"fecha_opinion_imss", "Fecha de la opinión del IMSS", "12 de julio de 2026"},
     {"sentido_imss", "Sentido de la opinión del IMSS", "Positivo"},
     {"folio_imss", "Folio de la opinión del IMSS", "50417729603184472065318"}},
    {TipoDoc::OPINION_INFONAVIT,
     "OPINION_INFONAVIT",
     "Constancia de situación fiscal (INFONAVIT)",
     "Op. INFONAVIT",
     "INFONAVIT",
     "Constancia de Situacion Fiscal (INFONAVIT)",
     "Constancia_INFONAVIT",
     30,
     false,
     2,
     {"fecha_opinion_infonavit", "Fecha de la constancia del INFONAVIT", "12 de julio de 2026"},
     {"sentido_infonavit", "Sentido de la constancia del INFONAVIT", "Positivo"},
     {"folio_infonavit", "Folio de la constancia del INFONAVIT", "0004419057/2026"}},
    // What could not be recognised: never filed, travels as "Documento".
    {TipoDoc::DESCONOCIDO, "DESCONOCIDO", "Desconocido", "?", nullptr, nullptr, "Documento", 30, false, 0, {}, {}, {}},
};

// True only when the table has exactly N_TIPOS rows and row i holds kind i. For example, swapping
// the IMSS and INFONAVIT rows makes row 2 hold OPINION_INFONAVIT, so this returns false.
constexpr bool en_orden_del_enum() {
    if (std::size(DESCRIPTORES) != N_TIPOS) return false;
    for (std::size_t i = 0; i < N_TIPOS; ++i)
        if (DESCRIPTORES[i].tipo != TipoDoc(i)) return false;
    return true;
}
// Turns a misplaced or missing row into a build failure. Without it, descriptor() would silently
// return another kind's row, or read past the array's end.
static_assert(en_orden_del_enum(), "one row per kind, in the enum's order");

}  // namespace

// Uses the enumerator's value as the array index, with no range check. The argument must be one of
// the declared kinds; the static_assert above guarantees that each of those indexes its own row.
const DescriptorTipo& descriptor(TipoDoc tipo) { return DESCRIPTORES[std::size_t(tipo)]; }

// The whole array as a read-only view; DESCONOCIDO is the last element.
std::span<const DescriptorTipo> descriptores() { return DESCRIPTORES; }

namespace {

// A fixed list of (member, stored text) pairs. buscar and desde below scan it linearly, which is
// cheap for a list of two to four entries.
template <typename E, std::size_t N>
using Tabla = std::array<std::pair<E, const char*>, N>;

// Stored forms, which are compared exactly when read back. Changing one of these texts makes
// values already stored unreadable to sentido_desde_texto.
constexpr Tabla<Sentido, 4> TEXTOS_SENTIDO{{{Sentido::POSITIVO, "POSITIVO"},
                                            {Sentido::NEGATIVO, "NEGATIVO"},
                                            {Sentido::SIN_OPINION, "SIN_OPINION"},
                                            {Sentido::NO_APLICA, "NO_APLICA"}}};
// Display labels, kept apart from the stored forms above; NO_APLICA is shown as a dash.
constexpr Tabla<Sentido, 4> ETIQUETAS_SENTIDO{{{Sentido::POSITIVO, "Positivo"},
                                               {Sentido::NEGATIVO, "Negativo"},
                                               {Sentido::SIN_OPINION, "Sin opinión"},
                                               {Sentido::NO_APLICA, "-"}}};
constexpr Tabla<Semaforo, 4> TEXTOS_SEMAFORO{
    {{Semaforo::VERDE, "VERDE"}, {Semaforo::AMBAR, "AMBAR"}, {Semaforo::ROJO, "ROJO"}, {Semaforo::GRIS, "GRIS"}}};
constexpr Tabla<EstadoItem, 4> TEXTOS_ESTADO{{{EstadoItem::PENDIENTE, "PENDIENTE"},
                                              {EstadoItem::ENVIADO, "ENVIADO"},
                                              {EstadoItem::ERROR, "ERROR"},
                                              {EstadoItem::OMITIDO, "OMITIDO"}}};
constexpr Tabla<TipoEnvio, 2> TEXTOS_ENVIO{{{TipoEnvio::MASIVO, "MASIVO"}, {TipoEnvio::INDIVIDUAL, "INDIVIDUAL"}}};
constexpr Tabla<RolContacto, 3> TEXTOS_ROL{
    {{RolContacto::PARA, "para"}, {RolContacto::CC, "cc"}, {RolContacto::CCO, "cco"}}};
constexpr Tabla<OrigenAdjunto, 2> TEXTOS_ORIGEN{{{OrigenAdjunto::AUTO, "AUTO"}, {OrigenAdjunto::MANUAL, "MANUAL"}}};
constexpr Tabla<OrigenRFC, 3> TEXTOS_ORIGEN_RFC{
    {{OrigenRFC::TEXTO, "texto"}, {OrigenRFC::NOMBRE_ARCHIVO, "nombre_archivo"}, {OrigenRFC::NINGUNO, "ninguno"}}};
constexpr Tabla<SeguridadSMTP, 3> TEXTOS_SEGURIDAD{
    {{SeguridadSMTP::STARTTLS, "STARTTLS"}, {SeguridadSMTP::SSL, "SSL"}, {SeguridadSMTP::NINGUNA, "NINGUNA"}}};

// Returns the text of the first pair whose member equals x, or an empty QString when no pair has
// x.
template <typename E, std::size_t N>
QString buscar(const Tabla<E, N>& t, E x) {
    for (const auto& [m, s] : t)
        if (m == x) return QString::fromUtf8(s);
    return {};
}

// Compares byte for byte with the Latin-1 text, so case and surrounding spaces matter. For
// example, "positivo" or "POSITIVO " gives absent.
template <typename E, std::size_t N>
std::optional<E> desde(const Tabla<E, N>& t, QStringView s) {
    for (const auto& [m, txt] : t)
        if (s == QLatin1String(txt)) return m;
    return std::nullopt;
}

}  // namespace

// Reads the stored text from the kind's descriptor row rather than from a Tabla, so the descriptor
// table is the only place a kind's name is defined.
QString texto(TipoDoc x) { return QString::fromUtf8(descriptor(x).texto); }
QString texto(Sentido x) { return buscar(TEXTOS_SENTIDO, x); }
QString texto(Semaforo x) { return buscar(TEXTOS_SEMAFORO, x); }
QString texto(EstadoItem x) { return buscar(TEXTOS_ESTADO, x); }
QString texto(TipoEnvio x) { return buscar(TEXTOS_ENVIO, x); }
QString texto(RolContacto x) { return buscar(TEXTOS_ROL, x); }
QString texto(OrigenAdjunto x) { return buscar(TEXTOS_ORIGEN, x); }
QString texto(OrigenRFC x) { return buscar(TEXTOS_ORIGEN_RFC, x); }
QString texto(SeguridadSMTP x) { return buscar(TEXTOS_SEGURIDAD, x); }

// Scans every descriptor row, DESCONOCIDO included. "DESCONOCIDO" therefore reads back as that
// kind, and only texts found in no row give absent.
std::optional<TipoDoc> tipo_doc_desde_texto(QStringView s) {
    for (const DescriptorTipo& d : DESCRIPTORES)
        if (s == QLatin1String(d.texto)) return d.tipo;
    return std::nullopt;
}
std::optional<Sentido> sentido_desde_texto(QStringView s) { return desde(TEXTOS_SENTIDO, s); }
std::optional<Semaforo> semaforo_desde_texto(QStringView s) { return desde(TEXTOS_SEMAFORO, s); }
std::optional<EstadoItem> estado_item_desde_texto(QStringView s) { return desde(TEXTOS_ESTADO, s); }
std::optional<TipoEnvio> tipo_envio_desde_texto(QStringView s) { return desde(TEXTOS_ENVIO, s); }
std::optional<RolContacto> rol_contacto_desde_texto(QStringView s) { return desde(TEXTOS_ROL, s); }
std::optional<OrigenAdjunto> origen_adjunto_desde_texto(QStringView s) { return desde(TEXTOS_ORIGEN, s); }
std::optional<OrigenRFC> origen_rfc_desde_texto(QStringView s) { return desde(TEXTOS_ORIGEN_RFC, s); }
std::optional<SeguridadSMTP> seguridad_smtp_desde_texto(QStringView s) { return desde(TEXTOS_SEGURIDAD, s); }

// Takes the label from the descriptor row, decoded as UTF-8 because the labels may hold accented
// characters.
QString etiqueta(TipoDoc x) { return QString::fromUtf8(descriptor(x).etiqueta); }
QString etiqueta_corta(TipoDoc x) { return QString::fromUtf8(descriptor(x).etiqueta_corta); }
QString etiqueta(Sentido x) { return buscar(ETIQUETAS_SENTIDO, x); }

// The factory value from the kind's row. For example, OPINION_IMSS gives 1 and CSF gives 90.
int vigencia_default_dias(TipoDoc t) { return descriptor(t).vigencia_dias; }

bool bloquea_default(TipoDoc t) { return descriptor(t).bloquea; }

}  // namespace tessivo

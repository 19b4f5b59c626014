#include "app/domain.h"

namespace tessivo {
namespace {

template <typename E, std::size_t N>
using Tabla = std::array<std::pair<E, const char*>, N>;

constexpr Tabla<TipoDoc, 5> TEXTOS_TIPO{{{TipoDoc::CSF, "CSF"},
                                         {TipoDoc::OPINION_SAT, "OPINION_SAT"},
                                         {TipoDoc::OPINION_IMSS, "OPINION_IMSS"},
                                         {TipoDoc::OPINION_INFONAVIT, "OPINION_INFONAVIT"},
                                         {TipoDoc::DESCONOCIDO, "DESCONOCIDO"}}};
constexpr Tabla<TipoDoc, 5> ETIQUETAS_TIPO{{{TipoDoc::CSF, "Constancia de Situacion Fiscal (SAT)"},
                                            {TipoDoc::OPINION_SAT, "Opinion de cumplimiento 32-D (SAT)"},
                                            {TipoDoc::OPINION_IMSS, "Opinion de cumplimiento (IMSS)"},
                                            {TipoDoc::OPINION_INFONAVIT, "Constancia de situacion fiscal (INFONAVIT)"},
                                            {TipoDoc::DESCONOCIDO, "Desconocido"}}};
constexpr Tabla<TipoDoc, 5> ETIQUETAS_CORTAS{{{TipoDoc::CSF, "CSF"},
                                              {TipoDoc::OPINION_SAT, "Op. SAT"},
                                              {TipoDoc::OPINION_IMSS, "Op. IMSS"},
                                              {TipoDoc::OPINION_INFONAVIT, "Op. INFONAVIT"},
                                              {TipoDoc::DESCONOCIDO, "?"}}};
constexpr Tabla<Sentido, 4> TEXTOS_SENTIDO{{{Sentido::POSITIVO, "POSITIVO"},
                                            {Sentido::NEGATIVO, "NEGATIVO"},
                                            {Sentido::SIN_OPINION, "SIN_OPINION"},
                                            {Sentido::NO_APLICA, "NO_APLICA"}}};
constexpr Tabla<Sentido, 4> ETIQUETAS_SENTIDO{{{Sentido::POSITIVO, "Positivo"},
                                               {Sentido::NEGATIVO, "Negativo"},
                                               {Sentido::SIN_OPINION, "Sin opinion"},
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

template <typename E, std::size_t N>
QString buscar(const Tabla<E, N>& t, E x) {
    for (const auto& [m, s] : t)
        if (m == x) return QString::fromUtf8(s);
    return {};
}

template <typename E, std::size_t N>
std::optional<E> desde(const Tabla<E, N>& t, QStringView s) {
    for (const auto& [m, txt] : t)
        if (s == QLatin1String(txt)) return m;
    return std::nullopt;
}

}  // namespace

QString texto(TipoDoc x) { return buscar(TEXTOS_TIPO, x); }
QString texto(Sentido x) { return buscar(TEXTOS_SENTIDO, x); }
QString texto(Semaforo x) { return buscar(TEXTOS_SEMAFORO, x); }
QString texto(EstadoItem x) { return buscar(TEXTOS_ESTADO, x); }
QString texto(TipoEnvio x) { return buscar(TEXTOS_ENVIO, x); }
QString texto(RolContacto x) { return buscar(TEXTOS_ROL, x); }
QString texto(OrigenAdjunto x) { return buscar(TEXTOS_ORIGEN, x); }
QString texto(OrigenRFC x) { return buscar(TEXTOS_ORIGEN_RFC, x); }
QString texto(SeguridadSMTP x) { return buscar(TEXTOS_SEGURIDAD, x); }

std::optional<TipoDoc> tipo_doc_desde_texto(QStringView s) { return desde(TEXTOS_TIPO, s); }
std::optional<Sentido> sentido_desde_texto(QStringView s) { return desde(TEXTOS_SENTIDO, s); }
std::optional<Semaforo> semaforo_desde_texto(QStringView s) { return desde(TEXTOS_SEMAFORO, s); }
std::optional<EstadoItem> estado_item_desde_texto(QStringView s) { return desde(TEXTOS_ESTADO, s); }
std::optional<TipoEnvio> tipo_envio_desde_texto(QStringView s) { return desde(TEXTOS_ENVIO, s); }
std::optional<RolContacto> rol_contacto_desde_texto(QStringView s) { return desde(TEXTOS_ROL, s); }
std::optional<OrigenAdjunto> origen_adjunto_desde_texto(QStringView s) { return desde(TEXTOS_ORIGEN, s); }
std::optional<OrigenRFC> origen_rfc_desde_texto(QStringView s) { return desde(TEXTOS_ORIGEN_RFC, s); }
std::optional<SeguridadSMTP> seguridad_smtp_desde_texto(QStringView s) { return desde(TEXTOS_SEGURIDAD, s); }

QString etiqueta(TipoDoc x) { return buscar(ETIQUETAS_TIPO, x); }
QString etiqueta_corta(TipoDoc x) { return buscar(ETIQUETAS_CORTAS, x); }
QString etiqueta(Sentido x) { return buscar(ETIQUETAS_SENTIDO, x); }

int vigencia_default_dias(TipoDoc t) {
    auto it = VIGENCIA_DEFAULT_DIAS.find(t);
    return it == VIGENCIA_DEFAULT_DIAS.end() ? 30 : it->second;
}

bool bloquea_default(TipoDoc t) {
    auto it = BLOQUEA_DEFAULT.find(t);
    return it == BLOQUEA_DEFAULT.end() ? false : it->second;
}

}  // namespace tessivo

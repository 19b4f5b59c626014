#pragma once
// The program's shared vocabulary: document kinds, verdicts, traffic-light
// colours, item states, batch kinds, contact roles, attachment origins, RFC
// origins and SMTP security modes.
// Each member carries the text that is stored in the database, written into
// exchange files and used in configuration keys.
#include <QString>
#include <QStringView>
#include <array>
#include <functional>
#include <map>
#include <optional>

namespace tessivo {

enum class TipoDoc { CSF, OPINION_SAT, OPINION_IMSS, OPINION_INFONAVIT, DESCONOCIDO };
enum class Sentido { POSITIVO, NEGATIVO, SIN_OPINION, NO_APLICA };
enum class Semaforo { VERDE, AMBAR, ROJO, GRIS };
enum class EstadoItem { PENDIENTE, ENVIADO, ERROR, OMITIDO };
enum class TipoEnvio { MASIVO, INDIVIDUAL };
enum class RolContacto { PARA, CC, CCO };
enum class OrigenAdjunto { AUTO, MANUAL };
// Where a document's RFC came from: its own text, its file name, or nowhere.
enum class OrigenRFC { TEXTO, NOMBRE_ARCHIVO, NINGUNO };
// The three modes the settings offer ("STARTTLS", "SSL", "NINGUNA").
enum class SeguridadSMTP { STARTTLS, SSL, NINGUNA };

QString texto(TipoDoc x);
QString texto(Sentido x);
QString texto(Semaforo x);
QString texto(EstadoItem x);
QString texto(TipoEnvio x);
QString texto(RolContacto x);
QString texto(OrigenAdjunto x);
QString texto(OrigenRFC x);
QString texto(SeguridadSMTP x);

// Stored text back to a member; exact, case-sensitive; anything else is absent.
std::optional<TipoDoc> tipo_doc_desde_texto(QStringView s);
std::optional<Sentido> sentido_desde_texto(QStringView s);
std::optional<Semaforo> semaforo_desde_texto(QStringView s);
std::optional<EstadoItem> estado_item_desde_texto(QStringView s);
std::optional<TipoEnvio> tipo_envio_desde_texto(QStringView s);
std::optional<RolContacto> rol_contacto_desde_texto(QStringView s);
std::optional<OrigenAdjunto> origen_adjunto_desde_texto(QStringView s);
std::optional<OrigenRFC> origen_rfc_desde_texto(QStringView s);
std::optional<SeguridadSMTP> seguridad_smtp_desde_texto(QStringView s);

// Display labels (written without accents on purpose).
QString etiqueta(TipoDoc x);
QString etiqueta_corta(TipoDoc x);
QString etiqueta(Sentido x);

inline constexpr std::array<TipoDoc, 5> TODOS_LOS_TIPOS{TipoDoc::CSF, TipoDoc::OPINION_SAT, TipoDoc::OPINION_IMSS,
                                                        TipoDoc::OPINION_INFONAVIT, TipoDoc::DESCONOCIDO};

// The four kinds that can travel as attachments, in their canonical order.
inline constexpr std::array<TipoDoc, 4> TIPOS_ADJUNTABLES{TipoDoc::CSF, TipoDoc::OPINION_SAT, TipoDoc::OPINION_IMSS,
                                                          TipoDoc::OPINION_INFONAVIT};

// Factory validity rules; kinds missing from the tables take 30 days and do not block.
inline const std::map<TipoDoc, int> VIGENCIA_DEFAULT_DIAS{
    {TipoDoc::CSF, 90}, {TipoDoc::OPINION_SAT, 30}, {TipoDoc::OPINION_IMSS, 1}, {TipoDoc::OPINION_INFONAVIT, 30}};
inline const std::map<TipoDoc, bool> BLOQUEA_DEFAULT{{TipoDoc::CSF, false},
                                                     {TipoDoc::OPINION_SAT, false},
                                                     {TipoDoc::OPINION_IMSS, false},
                                                     {TipoDoc::OPINION_INFONAVIT, false}};

int vigencia_default_dias(TipoDoc t);
bool bloquea_default(TipoDoc t);

// Long-running services report (position from 1, total, text) and poll a predicate.
using Progreso = std::function<void(int posicion, int total, const QString& texto)>;
using Cancelado = std::function<bool()>;

}  // namespace tessivo

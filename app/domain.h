#pragma once
// The program's shared vocabulary: document kinds, verdicts, traffic-light
// colours, item states, batch kinds, contact roles, attachment origins, RFC
// origins and SMTP security modes.
// Each member carries the text that is stored in the database, written into
// exchange files and used in configuration keys.
#include <QString>
#include <QStringView>
#include <array>
#include <cstddef>
#include <functional>
#include <map>
#include <optional>
#include <span>

namespace tessivo {

// DESCONOCIDO stays last: the kinds before it are the attachable ones.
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

inline constexpr std::size_t N_TIPOS = std::size_t(TipoDoc::DESCONOCIDO) + 1;

// Every kind, in the enum's order.
inline constexpr std::array<TipoDoc, N_TIPOS> TODOS_LOS_TIPOS = [] {
    std::array<TipoDoc, N_TIPOS> r{};
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = TipoDoc(i);
    return r;
}();

// The kinds that can travel as attachments, in their canonical order.
inline constexpr std::array<TipoDoc, N_TIPOS - 1> TIPOS_ADJUNTABLES = [] {
    std::array<TipoDoc, N_TIPOS - 1> r{};
    for (std::size_t i = 0; i < r.size(); ++i) r[i] = TipoDoc(i);
    return r;
}();

// One template variable a kind feeds; `nombre` null where the kind has none.
struct VariableDeTipo {
    const char* nombre = nullptr;
    const char* descripcion = nullptr;  // shown in the template editor
    const char* ejemplo = nullptr;      // value in the template preview
};

// Everything the program knows about one kind of document, as one row of the
// table in domain.cpp. Texts are UTF-8; every one of them is stored, written
// into file names or shown exactly as it is here.
struct DescriptorTipo {
    TipoDoc tipo;
    const char* texto;            // stored value: database, exchange files, setting keys
    const char* etiqueta;         // long display label
    const char* etiqueta_corta;   // column headers, short warnings
    const char* mencion;          // "El texto menciona <mencion> ..."; null without a reader
    const char* nombre_boveda;    // file name in a vault month folder, without ".pdf"; null: never filed
    const char* prefijo_adjunto;  // first part of the name it travels under in a mail
    int vigencia_dias;            // factory validity rule
    bool bloquea;                 // factory: an expired one stops the mail
    // Readers try a text in rising order (0: no reader); a kind whose title
    // contains another kind's title is tried before it.
    int orden_lectura;
    VariableDeTipo fecha;    // its issue date, in words
    VariableDeTipo sentido;  // its verdict
    VariableDeTipo folio;    // its folio
};

// The row of a kind.
const DescriptorTipo& descriptor(TipoDoc tipo);
// Every row, in the enum's order.
std::span<const DescriptorTipo> descriptores();

int vigencia_default_dias(TipoDoc t);
bool bloquea_default(TipoDoc t);

// Long-running services report (position from 1, total, text) and poll a predicate.
using Progreso = std::function<void(int posicion, int total, const QString& texto)>;
using Cancelado = std::function<bool()>;

}  // namespace tessivo

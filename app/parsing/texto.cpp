/*
 * Gives every text helper a fixed answer: checks and searches return false, nothing or an empty
 * value, transforms hand back their input unchanged, and extraer_texto throws ErrorLectura before
 * reading anything, so a caller gets no result from any of them.
 */
#include "app/parsing/texto.h"

#include "app/parsing/errores.h"

namespace tessivo {

const QString RFC_RE;
// The two generic RFCs, held as a list so callers can test membership.
const QStringList RFC_GENERICOS{QStringLiteral("XAXX010101000"), QStringLiteral("XEXX010101000")};
const std::map<QString, int> MESES;
const std::map<int, QString> MESES_NOMBRE;

bool rfc_valido(const QString&) { return false; }
std::optional<QString> normalizar_rfc(const std::optional<QString>&) { return std::nullopt; }
QStringList buscar_rfcs(const QString&) { return {}; }
std::optional<QString> rfc_desde_nombre(const QString&) { return std::nullopt; }
// Returns its argument as given, accents included.
QString quitar_acentos(const QString& t) { return t; }
std::optional<QDate> parsear_fecha(const std::optional<QString>&) { return std::nullopt; }
QString fecha_en_letra(const QDate&) { return {}; }
QString hash_archivo(const QString&, qint64) { return {}; }
QString hash_bytes(const QByteArray&) { return {}; }
QString separar_pegado(const QString& t) { return t; }
std::optional<QString> limpiar_razon_social(const std::optional<QString>& t) { return t; }
TextoPdf extraer_texto(const QString&) { throw ErrorLectura(QStringLiteral("Sin implementar.")); }

} // namespace tessivo

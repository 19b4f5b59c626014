#pragma once
// Text utilities shared by the document readers, the repositories and several
// services: RFCs, accents, Spanish dates, file hashing, glued-word repair and
// names. Pure text: reading a PDF's text is app/parsing/pdf.h.
#include <QDate>
#include <QString>
#include <QStringList>
#include <map>
#include <memory>
#include <optional>

class QFile;

namespace tessivo {

// Applied to upper-case text: 3-4 of [A-ZÑ&], 6 digits, 3 of [A-Z0-9], bounded by words.
extern const QString RFC_RE;
// "XAXX010101000" (general public) and "XEXX010101000" (foreign taxpayer).
extern const QStringList RFC_GENERICOS;

// Upper-case Spanish month name without accents -> month number ("SETIEMBRE" too).
extern const std::map<QString, int> MESES;
// Month number -> name with a capital initial ("Enero" ... "Diciembre").
extern const std::map<int, QString> MESES_NOMBRE;

bool rfc_valido(const QString& texto);
// The one normal form of an RFC: no spaces, "-" or "."; upper case; valid, else absent.
std::optional<QString> normalizar_rfc(const std::optional<QString>& texto);
inline std::optional<QString> normalizar_rfc(const QString& texto) {
    return normalizar_rfc(std::optional<QString>(texto));
}
// Every valid RFC in the text, once each, in order of first appearance.
QStringList buscar_rfcs(const QString& texto);
// The RFC held in a file name or path, if any.
std::optional<QString> rfc_desde_nombre(const QString& nombre_o_ruta);

// NFD and drop non-spacing marks ("Ñ" becomes "N").
QString quitar_acentos(const QString& texto);
// First date found: yyyy/mm/dd, "15 de enero de 2026", dd/mm/yyyy, dd-mm-yyyy.
std::optional<QDate> parsear_fecha(const std::optional<QString>& texto);
inline std::optional<QDate> parsear_fecha(const QString& texto) { return parsear_fecha(std::optional<QString>(texto)); }
// "1 de julio de 2026".
QString fecha_en_letra(const QDate& fecha);

// Opens a file for reading only when it is a regular file (a FIFO or a
// device is never opened). Throws ErrorLectura: "No es un archivo normal", or
// "No se pudo abrir el archivo {ruta}: {reason}".
std::unique_ptr<QFile> abrir_archivo(const QString& ruta);
// SHA-256 of the file in lower-case hex, read in blocks. Throws ErrorLectura
// when the file cannot be opened or read, or is not a regular file.
QString hash_archivo(const QString& ruta, qint64 bloque = 1048576);
// Same, of what is left to read of a file opened by abrir_archivo.
QString hash_archivo(QFile& archivo, qint64 bloque = 1048576);
// Same digest of bytes already in memory.
QString hash_bytes(const QByteArray& datos);

// Splits lower->upper case changes and letter/digit borders, collapses runs of whitespace.
QString separar_pegado(const QString& texto);
// Collapses whitespace, strips " .,:;-" at both ends, cuts at the first "|".
std::optional<QString> limpiar_razon_social(const std::optional<QString>& texto);
inline std::optional<QString> limpiar_razon_social(const QString& texto) {
    return limpiar_razon_social(std::optional<QString>(texto));
}

}  // namespace tessivo

#pragma once
// Reading spreadsheets as plain text rows: our own small XLSX/XLSM reader
// (libzip + QXmlStreamReader) and a delimited-text reader that guesses the
// encoding, the separator and the quote character.
#include "app/error.h"

#include <QByteArray>
#include <QChar>
#include <QString>
#include <QStringList>
#include <vector>

namespace tessivo {

// A workbook that cannot be opened or read.
class ErrorTabla : public ErrorTessivo {
public:
    using ErrorTessivo::ErrorTessivo;
};

// Largest uncompressed part of a workbook we accept (a guard against
// compression bombs): 50 MB.
inline constexpr qint64 XLSX_MAXIMO_PARTE = 50LL * 1024 * 1024;

// Most a table may take once its cells are read (a guard against a small
// file whose shared texts are repeated in every cell, or whose rows each hold
// one cell far to the right): 200 MB, counting each row as wide as its last
// cell (empty texts in the holes) and each cell's text and bookkeeping.
inline constexpr qint64 XLSX_MAXIMO_LEIDO = 200LL * 1024 * 1024;

// Largest delimited-text file read: 50 MB (like a workbook part); its cells
// are then bounded by XLSX_MAXIMO_LEIDO as a workbook's are.
inline constexpr qint64 DELIMITADO_MAXIMO = 50LL * 1024 * 1024;

// Rows of the workbook's active sheet, cells as text (not trimmed), holes
// filled with empty text, trailing empty cells dropped. Formulas give their
// stored result. Rows and columns beyond Excel's own limits are left out.
// Throws ErrorTabla, also when the cells add up to more than
// XLSX_MAXIMO_LEIDO. What was damaged but could still be read (a cut sheet,
// damaged shared texts) is described in `avisos`, when given.
std::vector<QStringList> leer_xlsx(const QString& ruta, QStringList* avisos = nullptr);

// UTF-16 (little or big endian) when the text starts with its byte-order mark,
// as Excel's "Texto Unicode" does; else UTF-8 (byte-order mark dropped), else
// Windows-1252, else ISO-8859-1.
QString decodificar_texto(const QByteArray& bytes);

struct FormatoDelimitado {
    QChar separador = QLatin1Char(',');
    QChar comillas = QLatin1Char('"');
};

// Separator among comma, semicolon, tab and bar, and quote among double and
// single quote, guessed from the first 4096 characters; comma and double
// quote when nothing fits better.
FormatoDelimitado detectar_formato(const QString& texto);

// Splits delimited text into records: quoted fields may hold separators,
// line breaks and doubled quotes; records end at LF, CR LF or CR.
std::vector<QStringList> partir_delimitado(const QString& texto, const FormatoDelimitado& formato);

// Reads a delimited text file (decoding and detection included). Throws
// ErrorTabla when the file cannot be read at all, is larger than
// DELIMITADO_MAXIMO, or its fields would take more than XLSX_MAXIMO_LEIDO.
std::vector<QStringList> leer_delimitado(const QString& ruta);

}  // namespace tessivo

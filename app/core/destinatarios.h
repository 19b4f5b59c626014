#pragma once
// The recipients of a batch, whatever their source: clients ticked in the
// catalogue, a spreadsheet or CSV whose columns the user maps, or a pasted
// list with one recipient per line. The RFC is the key; where the catalogue
// knows it, the catalogue fills in what the source leaves out.
#include <QString>
#include <QStringList>
#include <map>
#include <optional>
#include <utility>
#include <vector>

namespace tessivo {

struct Cliente;

struct Destinatario {
    QString rfc;
    QString razon_social;
    QString alias;
    QStringList correos;  // To
    QStringList cc;
    QStringList cco;
    std::optional<qint64> cliente_id;
};

// RFC, name, alias and id of the client; its addresses by role, in contact order.
Destinatario desde_cliente(const Cliente& cliente);

// The address pattern: word characters of any script, ".", "-", "+" and "'"
// before "@"; then a domain of at least two labels.
extern const QString EMAIL_RE;

// Every address in the text, lower-cased, once each, in order of appearance.
QStringList extraer_correos(const std::optional<QString>& texto);
inline QStringList extraer_correos(const QString& texto) { return extraer_correos(std::optional<QString>(texto)); }

// Something written as an address that is not one, and why (a Spanish phrase
// that completes "no es una dirección de correo válida: ...").
struct CorreoRechazado {
    QString texto;
    QString motivo;
};

struct RevisionCorreos {
    QStringList correos;                      // as extraer_correos gives them
    std::vector<CorreoRechazado> rechazados;  // in order of appearance
    bool valida() const { return rechazados.empty(); }
};

// The addresses of a text and what was meant as an address but is not one:
// every word holding "@" (words end at spaces, line breaks, ";", quotes,
// brackets and angle brackets; commas split a word into addresses) must be
// wholly an address. Other words are names around the addresses and are
// left alone. With `una_por_linea` (the address boxes of a client), a
// non-blank line without any "@" is refused too.
RevisionCorreos revisar_correos(const QString& texto, bool una_por_linea = false);

// "'juan@empresa' no es una dirección de correo válida: <motivo>."
QString explicar(const CorreoRechazado& r);

// The text as shown inside problem messages: 'abc', "it's", with
// backslashes doubled and control characters escaped (\t, \n, \r, \xNN).
// A text longer than 200 characters is quoted up to there, followed by
// "... (N caracteres)".
QString literal_citado(const QString& texto);

// One recipient per id that still exists, in the order given.
std::vector<Destinatario> desde_catalogo(const std::vector<qint64>& ids);

struct ResultadoPegado {
    std::vector<Destinatario> destinatarios;
    QStringList problemas;  // in line order
};

// One recipient per non-blank line: an RFC, optionally a name, addresses;
// fields separated by ";", ",", tab or "|".
ResultadoPegado desde_texto_pegado(const QString& texto, bool completar_del_catalogo = true);

// A sheet read as text, before its columns are mapped.
struct TablaImportada {
    QStringList encabezados;         // cells of the first non-empty row
    std::vector<QStringList> filas;  // later non-empty rows, cells trimmed
    QString ruta;
    // What was wrong with the file but could be read around (a damaged
    // workbook part, NUL characters taken out of a row), in order.
    QStringList avisos;

    std::vector<QStringList> vista_previa(int n = 10) const;
};

// Field name -> column (0 for the first). Fields: "rfc", "razon_social",
// "email", "cc", "cco".
using MapeoColumnas = std::map<QString, int>;

// Recognised headers per field, in the order the fields are tried.
extern const std::vector<std::pair<QString, QStringList>> ALIAS_COLUMNAS;

// ".xlsx"/".xlsm" as a workbook (active sheet, stored formula results), any
// other file as delimited text. Throws ErrorTabla when the file cannot be
// opened or is not a readable workbook.
TablaImportada leer_tabla(const QString& ruta);

// Leftmost recognised header wins for each field; a header maps to at most one field.
MapeoColumnas sugerir_mapeo(const QStringList& encabezados);

// An address of a row that was refused, with the row it came from.
struct CorreoRechazadoEnFila {
    int fila = 0;    // numbered as in `problemas` (the header is row 1)
    QString rfc;     // the row's RFC, normalised
    QString campo;   // "email", "cc" or "cco"
    QString texto;   // as written in the cell
    QString motivo;  // why it is not an address (Spanish)
};

struct ResultadoTabla {
    std::vector<Destinatario> destinatarios;
    QStringList problemas;  // in row order
    int creados = 0;        // clients registered by dar_de_alta
    // Every address refused, in row order; each such row also has its line
    // in `problemas` and gave neither a recipient nor a new client.
    std::vector<CorreoRechazadoEnFila> correos_rechazados;
};

// Rows to recipients. With dar_de_alta, RFCs missing from the catalogue are
// registered as clients with the row's To, Cc and Bcc addresses as their
// contacts (one unit of work: a failure rolls them all back). A row with an
// address that is not one (revisar_correos) is left out whole and reported:
// its client would otherwise be stored, or the batch sent, without it.
ResultadoTabla desde_tabla(const TablaImportada& tabla, const MapeoColumnas& mapeo, bool dar_de_alta = false);

}  // namespace tessivo

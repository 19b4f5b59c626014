/*
 * Reads spreadsheets into rows of cell texts: the active sheet of an XLSX workbook, or a delimited
 * text file whose encoding, quote and separator are guessed. For a workbook, package relationships
 * lead from the root to the workbook part, and from there to the active sheet, the shared texts
 * and the styles. The last two, together with the date system, go into a Libro that the sheet
 * reader consults to turn each stored value into displayable text. Both paths bound what they
 * build: the archive wrapper caps each part, and the sheet and delimited readers count the bytes
 * of the rows they build and throw ErrorTabla past the limit. Damage that still leaves something
 * usable becomes a warning instead of an error.
 */
#include "app/formatos/tabla_lector.h"

#include "app/formatos/zip_lector.h"

#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QRegularExpression>
#include <QStringDecoder>
#include <QTime>
#include <QXmlStreamReader>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace tessivo {

namespace {

QString nativa(const QString& ruta) { return QDir::toNativeSeparators(ruta); }

// ---------------------------------------------------------------- ZIP access

// The workbook's archive: parts are looked up the way Excel writes them,
// letter case aside, and each is refused above XLSX_MAXIMO_PARTE; there is no
// limit on the sum of the parts (a workbook reads only a handful of them).
class Zip {
public:
    // m_ruta is declared before m_lector, so it is already set when abrir runs. A file that is
    // missing or unreadable throws here, and no Zip is ever built for it.
    explicit Zip(const QString& ruta) : m_ruta(ruta), m_lector(abrir(ruta)) {}

    // The part's bytes, or absent when the archive has no such part.
    std::optional<QByteArray> leer(const QString& nombre) const {
        // The name in the archive may differ in letter case from the one asked for, so the found
        // entry, not `nombre`, is what gets read.
        const std::optional<QString> entrada = m_lector->buscar(nombre);
        if (!entrada) return std::nullopt;
        try {
            return m_lector->leer(*entrada, XLSX_MAXIMO_PARTE);
        } catch (const zip::ErrorZip& e) {
            // A part past the size cap gets its own message; every other read failure is reported
            // as a damaged workbook.
            if (e.tipo() == zip::ErrorZip::Tipo::Excedido)
                throw ErrorTabla(QStringLiteral("El libro «%1» tiene una parte (%2) de más de 50 MB sin comprimir; "
                                                "no se lee por seguridad.")
                                     .arg(nativa(m_ruta), nombre));
            throw ErrorTabla(
                QStringLiteral("El libro «%1» está dañado: no se pudo leer la parte %2.").arg(nativa(m_ruta), nombre));
        }
    }

private:
    static std::unique_ptr<zip::Lector> abrir(const QString& ruta) {
        // Checked first so that a missing path, or a path naming a folder, gets a plain message
        // instead of a ZIP error.
        if (!QFileInfo(ruta).isFile()) throw ErrorTabla(QStringLiteral("No existe el archivo «%1».").arg(nativa(ruta)));
        try {
            return std::make_unique<zip::Lector>(ruta, std::nullopt);
        } catch (const zip::ErrorZip& e) {
            // libzip's description is English: say it in the user's words.
            if (e.tipo() == zip::ErrorZip::Tipo::Demasiadas)
                throw ErrorTabla(QStringLiteral("El libro «%1» tiene demasiadas partes (el máximo es %2); no se lee "
                                                "por seguridad.")
                                     .arg(nativa(ruta), QString::number(e.limite())));
            // The user is told whether the file is not a ZIP at all or is a damaged one, instead
            // of seeing the library's wording.
            throw ErrorTabla(QStringLiteral("El archivo «%1» no es un libro de Excel legible (%2).")
                                 .arg(nativa(ruta), e.tipo() == zip::ErrorZip::Tipo::NoEsZip
                                                        ? QStringLiteral("no es un archivo ZIP")
                                                        : QStringLiteral("el archivo está dañado")));
        }
    }

    QString m_ruta;
    std::unique_ptr<zip::Lector> m_lector;
};

// ---------------------------------------------------------------- package paths

QString carpeta_de(const QString& parte) {
    // Everything before the last slash. For example, "xl/workbook.xml" gives "xl", and a part at
    // the package root gives an empty folder.
    const qsizetype i = parte.lastIndexOf(QLatin1Char('/'));
    return i < 0 ? QString() : parte.left(i);
}

// Relationship targets are relative to the source part's folder, or absolute
// from the package root when they start with "/".
QString resolver(const QString& carpeta, const QString& destino) {
    // Backslashes become slashes before the path is resolved. For example, from folder
    // "xl/worksheets" the target "../sharedStrings.xml" cleans to "xl/sharedStrings.xml", and the
    // target "/xl/workbook.xml" gives "xl/workbook.xml".
    QString d = destino;
    d.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (d.startsWith(QLatin1Char('/'))) return QDir::cleanPath(d.mid(1));
    return QDir::cleanPath(carpeta.isEmpty() ? d : carpeta + QLatin1Char('/') + d);
}

// Where a part's relationships live. For example, "xl/workbook.xml" gives
// "xl/_rels/workbook.xml.rels", and the empty part gives "_rels/.rels", the package's own
// relationships.
QString rels_de(const QString& parte) {
    const QString carpeta = carpeta_de(parte);
    const QString nombre = parte.mid(carpeta.isEmpty() ? 0 : carpeta.size() + 1);
    return (carpeta.isEmpty() ? QString() : carpeta + QLatin1Char('/')) + QStringLiteral("_rels/") + nombre +
           QStringLiteral(".rels");
}

struct Relacion {
    QString tipo;
    QString destino;  // already resolved
};

// Maps each relationship Id to its type and resolved target. A part without a rels file gives an
// empty map, external targets are skipped, and a repeated Id keeps the last entry.
std::map<QString, Relacion> leer_relaciones(const Zip& zip, const QString& parte) {
    std::map<QString, Relacion> r;
    const auto datos = zip.leer(rels_de(parte));
    if (!datos) return r;
    QXmlStreamReader x(*datos);
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement || x.name() != QLatin1String("Relationship")) continue;
        const auto a = x.attributes();
        if (a.value(QLatin1String("TargetMode")).compare(QLatin1String("External"), Qt::CaseInsensitive) == 0) continue;
        r[a.value(QLatin1String("Id")).toString()] =
            Relacion{a.value(QLatin1String("Type")).toString(),
                     resolver(carpeta_de(parte), a.value(QLatin1String("Target")).toString())};
    }
    return r;
}

// Returns the first match in Id order (the map is sorted by Id), testing the end of the type URI
// so that different namespace prefixes still match.
std::optional<QString> relacion_de_tipo(const std::map<QString, Relacion>& rels, QLatin1String sufijo) {
    for (const auto& [id, rel] : rels)
        if (rel.tipo.endsWith(sufijo)) return rel.destino;
    return std::nullopt;
}

// ---------------------------------------------------------------- text of runs

// Text of an <si> or <is> element: every <t>, phonetic runs (<rPh>) left out.
// The reader must stand on the start element; it ends on its end element.
QString texto_de_cadena(QXmlStreamReader& x) {
    // Depth starts at 1 for the element the reader stands on. Each nested start adds one and each
    // end takes one away, so the loop stops on the element's own end. readElementText consumes the
    // end of each <t> element, so <t> never changes the depth. For example,
    // <si><r><t>A</t></r><r><t>B</t></r></si> gives "AB".
    QString texto;
    int profundidad = 1;
    while (profundidad > 0 && !x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::StartElement) {
            if (x.name() == QLatin1String("rPh")) {
                x.skipCurrentElement();
            } else if (x.name() == QLatin1String("t")) {
                texto += x.readElementText(QXmlStreamReader::IncludeChildElements);
            } else {
                ++profundidad;
            }
        } else if (t == QXmlStreamReader::EndElement) {
            --profundidad;
        }
    }
    return texto;
}

// Line of the reader's error, for a message that does not repeat Qt's
// English description.
QString linea_de(const QXmlStreamReader& x) { return QString::number(x.lineNumber()); }

// The shared texts; damage is reported and what came before it is kept.
QStringList leer_cadenas_compartidas(const QByteArray& datos, QStringList& avisos) {
    // Each shared text's index is its position in this list. If reading stops early, later indices
    // fall past the end, and leer_hoja leaves those cells empty with its own warning.
    QStringList lista;
    QXmlStreamReader x(datos);
    while (!x.atEnd()) {
        if (x.readNext() == QXmlStreamReader::StartElement && x.name() == QLatin1String("si"))
            lista << texto_de_cadena(x);
    }
    if (x.hasError())
        avisos << QStringLiteral(
                      "La lista de textos del libro está dañada (línea %1); las celdas que usan los "
                      "textos posteriores quedan vacías.")
                      .arg(linea_de(x));
    return lista;
}

// ---------------------------------------------------------------- styles and dates

enum class ClaseFormato { NUMERO, FECHA, HORA };

// Strips the parts of a format code that cannot decide its class (quoted literals, bracketed
// sections, and each escaped or padding character together with the one after it), then
// lower-cases the rest. A "d" or "y" means a date, and so does an "m" with no "h" or "s".
// Otherwise an "h" or "s" means a time. For example, "hh:mm" is HORA, "mmm-yy" is FECHA, and
// "0.00" is NUMERO.
ClaseFormato clase_de_codigo(const QString& codigo) {
    QString c;
    bool comillas = false, corchete = false;
    for (qsizetype i = 0; i < codigo.size(); ++i) {
        const QChar ch = codigo[i];
        if (comillas) {
            if (ch == QLatin1Char('"')) comillas = false;
            continue;
        }
        if (corchete) {
            if (ch == QLatin1Char(']')) corchete = false;
            continue;
        }
        if (ch == QLatin1Char('"'))
            comillas = true;
        else if (ch == QLatin1Char('['))
            corchete = true;
        else if (ch == QLatin1Char('\\') || ch == QLatin1Char('_') || ch == QLatin1Char('*'))
            ++i;
        else
            c += ch.toLower();
    }
    const bool fecha = c.contains(QLatin1Char('d')) || c.contains(QLatin1Char('y'));
    const bool hora = c.contains(QLatin1Char('h')) || c.contains(QLatin1Char('s'));
    if (fecha || (c.contains(QLatin1Char('m')) && !hora)) return ClaseFormato::FECHA;
    if (hora) return ClaseFormato::HORA;
    return ClaseFormato::NUMERO;
}

// For format ids that have no code of their own in the styles part, these fixed id ranges are
// treated as dates or times, and every other id as a plain number.
ClaseFormato clase_integrada(int id) {
    if ((id >= 14 && id <= 17) || id == 22 || (id >= 27 && id <= 36) || (id >= 50 && id <= 58) ||
        (id >= 71 && id <= 81))
        return ClaseFormato::FECHA;
    if ((id >= 18 && id <= 21) || (id >= 45 && id <= 47)) return ClaseFormato::HORA;
    return ClaseFormato::NUMERO;
}

// Number-format class of each cell style index.
std::vector<ClaseFormato> leer_estilos(const QByteArray& datos) {
    // Custom codes from <numFmt> are keyed by id. The <xf> entries are taken only inside
    // <cellXfs>, because a cell's style index counts positions in that list, and the <xf> entries
    // elsewhere must not shift it.
    std::map<int, QString> propios;
    std::vector<int> formatos;
    QXmlStreamReader x(datos);
    bool en_xfs = false;
    while (!x.atEnd()) {
        const auto t = x.readNext();
        if (t == QXmlStreamReader::StartElement) {
            const auto a = x.attributes();
            if (x.name() == QLatin1String("numFmt")) {
                propios[a.value(QLatin1String("numFmtId")).toInt()] = a.value(QLatin1String("formatCode")).toString();
            } else if (x.name() == QLatin1String("cellXfs")) {
                en_xfs = true;
            } else if (en_xfs && x.name() == QLatin1String("xf")) {
                formatos.push_back(a.value(QLatin1String("numFmtId")).toInt());
            }
        } else if (t == QXmlStreamReader::EndElement && x.name() == QLatin1String("cellXfs")) {
            en_xfs = false;
        }
    }
    std::vector<ClaseFormato> clases;
    clases.reserve(formatos.size());
    // A custom code overrides the fixed class of the same id. An <xf> without a numFmtId parses as
    // id 0, which is a plain number unless the workbook defines a code for id 0.
    for (int id : formatos) {
        auto it = propios.find(id);
        clases.push_back(it != propios.end() ? clase_de_codigo(it->second) : clase_integrada(id));
    }
    return clases;
}

// Text that is not a finite number comes back unchanged. A whole number below 1e15 prints without
// decimals ("3.0" gives "3", "1E3" gives "1000"); anything else uses the shortest form that reads
// back the same value.
QString texto_numero(const QString& v) {
    bool ok = false;
    const double d = v.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d)) return v;
    if (d == std::floor(d) && std::fabs(d) < 1e15) return QString::number(qint64(d));
    return QString::number(d, 'g', QLocale::FloatingPointShortest);
}

// Negative values, values above 2958466 and non-numbers fall back to number text. The day count is
// the integer part, and the seconds are the rounded fraction of a day. For example, 1.25 in the
// 1900 system gives "31/12/1899 06:00:00", and 0.75 in a time style gives "18:00:00".
QString texto_fecha(const QString& v, ClaseFormato clase, bool fecha1904) {
    bool ok = false;
    const double d = v.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(d) || d < 0 || d > 2958466) return texto_numero(v);
    qint64 dias = qint64(std::floor(d));
    qint64 segundos = qint64(std::llround((d - double(dias)) * 86400.0));
    // A fraction that rounds to a full day, such as 0.999999999, moves on to the next midnight
    // instead of producing the time 24:00:00.
    if (segundos >= 86400) {
        ++dias;
        segundos = 0;
    }
    const QTime hora = QTime(0, 0).addSecs(int(segundos));
    if (clase == ClaseFormato::HORA && dias == 0) return hora.toString(QStringLiteral("HH:mm:ss"));
    const QDate base = fecha1904 ? QDate(1904, 1, 1) : QDate(1899, 12, 30);
    const QDate fecha = base.addDays(dias);
    if (segundos == 0) return fecha.toString(QStringLiteral("dd/MM/yyyy"));
    return fecha.toString(QStringLiteral("dd/MM/yyyy ")) + hora.toString(QStringLiteral("HH:mm:ss"));
}

// "AB12" -> 27 (columns from 0); -1 when there are no letters.
int columna_de_referencia(QStringView ref) {
    // Letters are read as a base-26 number with A=1, and the first non-letter stops the reading.
    // For example, "AB12" gives 1*26+2 = 28, and the function returns 27. Passing the 16384th
    // column returns -1, just as a reference with no letters does.
    int col = 0;
    qsizetype i = 0;
    for (; i < ref.size(); ++i) {
        const QChar c = ref[i].toUpper();
        if (c < QLatin1Char('A') || c > QLatin1Char('Z')) break;
        col = col * 26 + (c.unicode() - 'A' + 1);
        if (col > 16384) return -1;
    }
    return i == 0 ? -1 : col - 1;
}

// Bookkeeping of one read cell (its node in the maps below), in bytes.
constexpr qint64 COSTO_CELDA = 64;

// Excel's own limits: a row or column number past them is not a cell.
constexpr int MAX_FILA = 1048576;
constexpr int MAX_COLUMNA = 16384;

// What the sheet reader needs from the rest of the workbook: its path and sheet part for messages,
// the shared texts, the style classes, and the date system.
struct Libro {
    QString ruta;
    QString hoja;
    QStringList compartidas;
    std::vector<ClaseFormato> estilos;
    bool fecha1904 = false;
};

// Builds rows from the sheet's cells, keyed by row number and then by column, so cells given out
// of order still land in place. When a cell position repeats, the later value replaces the earlier
// one.
std::vector<QStringList> leer_hoja(const QByteArray& datos, const Libro& libro, QStringList& avisos) {
    std::map<int, std::map<int, QString>> celdas;
    QXmlStreamReader x(datos);
    // Row and column stay within Excel's limits: numbers past them (or
    // missing, counted on from the last one) put the cell out of the sheet
    // instead of wrapping around.
    int fila = 0;
    // -1 so that the first cell of a row with no readable reference lands in column 0.
    int columna = -1;
    bool fuera = false;
    bool sin_texto = false;
    qint64 leido = 0;
    while (!x.atEnd()) {
        if (x.readNext() != QXmlStreamReader::StartElement) continue;
        if (x.name() == QLatin1String("row")) {
            bool ok = false;
            const qint64 r = x.attributes().value(QLatin1String("r")).toLongLong(&ok);
            // A missing or non-positive row number continues from the previous row. Both cases are
            // capped one past the limit, so an oversized row is rejected below instead of
            // overflowing the int.
            fila = ok && r > 0 ? int(std::min<qint64>(r, MAX_FILA + 1)) : std::min(fila + 1, MAX_FILA + 1);
            columna = -1;
            continue;
        }
        if (x.name() != QLatin1String("c")) continue;
        const auto a = x.attributes();
        const int c = columna_de_referencia(a.value(QLatin1String("r")));
        // A cell with no usable reference takes the column after the previous one, capped at
        // MAX_COLUMNA, which counts as outside the sheet.
        columna = c >= 0 ? c : std::min(columna + 1, MAX_COLUMNA);
        const QString tipo = a.value(QLatin1String("t")).toString();
        bool tiene_estilo = false;
        const int estilo = a.value(QLatin1String("s")).toInt(&tiene_estilo);
        QString valor;
        bool hay_valor = false;
        QString en_linea;
        bool hay_en_linea = false;
        // Reads to the cell's own end, keeping the stored value <v> and the inline text <is>; any
        // other child element is skipped whole.
        while (!x.atEnd()) {
            const auto t = x.readNext();
            if (t == QXmlStreamReader::EndElement && x.name() == QLatin1String("c")) break;
            if (t != QXmlStreamReader::StartElement) continue;
            if (x.name() == QLatin1String("v")) {
                valor = x.readElementText(QXmlStreamReader::IncludeChildElements);
                hay_valor = true;
            } else if (x.name() == QLatin1String("is")) {
                en_linea = texto_de_cadena(x);
                hay_en_linea = true;
            } else {
                x.skipCurrentElement();  // the formula itself, extensions
            }
        }
        // The check comes after the cell's children have been consumed, so a rejected cell does
        // not leave the reader inside it. A cell that appears before any row has fila 0 and is
        // rejected as well.
        if (columna >= MAX_COLUMNA || fila > MAX_FILA || fila < 1) {
            fuera = true;
            continue;
        }
        QString texto;
        // Cell types are resolved in a fixed order: inline string, then no stored value, shared
        // index, boolean, formula text or error, ISO date, and finally a number whose style
        // decides between plain number, date and time.
        if (tipo == QLatin1String("inlineStr")) {
            texto = hay_en_linea ? en_linea : valor;
        } else if (!hay_valor) {
            texto = en_linea;  // a formula without a stored result gives nothing
        } else if (tipo == QLatin1String("s")) {
            bool ok = false;
            const int i = valor.trimmed().toInt(&ok);
            if (ok && i >= 0 && i < libro.compartidas.size())
                texto = libro.compartidas.at(i);
            else
                sin_texto = true;
        } else if (tipo == QLatin1String("b")) {
            texto = valor.trimmed() == QLatin1String("1") ? QStringLiteral("VERDADERO") : QStringLiteral("FALSO");
        } else if (tipo == QLatin1String("str") || tipo == QLatin1String("e")) {
            texto = valor;
        } else if (tipo == QLatin1String("d")) {
            const QDateTime dt = QDateTime::fromString(valor.trimmed(), Qt::ISODate);
            texto = !dt.isValid()              ? valor
                    : dt.time() == QTime(0, 0) ? dt.date().toString(QStringLiteral("dd/MM/yyyy"))
                                               : dt.toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
        } else {
            // A missing style, a negative style or one past the list reads as a plain number, so a
            // workbook without a styles part shows dates as their serial numbers.
            const ClaseFormato clase = tiene_estilo && estilo >= 0 && size_t(estilo) < libro.estilos.size()
                                           ? libro.estilos[size_t(estilo)]
                                           : ClaseFormato::NUMERO;
            texto = clase == ClaseFormato::NUMERO ? texto_numero(valor) : texto_fecha(valor, clase, libro.fecha1904);
        }
        if (texto.isEmpty()) continue;
        // A small file can repeat one long shared text in every cell, or put
        // one cell far to the right in every row: what the rows take once
        // built is bounded, not only the parts of the archive. A row is a list
        // as wide as its last cell (the holes are empty texts), so widening it
        // costs the new slots; a cell costs its text and its place here.
        auto& cols = celdas[fila];
        // The row's width is its highest column plus one. For example, if the first cell of a row
        // is at column 9, the 10 slots from 0 to 9 are charged at once, and a later cell at column
        // 4 adds no slots.
        const int ancho = cols.empty() ? 0 : cols.rbegin()->first + 1;
        if (columna + 1 > ancho) leido += qint64(columna + 1 - ancho) * qint64(sizeof(QString));
        leido += texto.size() * qint64(sizeof(QChar)) + COSTO_CELDA;
        if (leido > XLSX_MAXIMO_LEIDO)
            throw ErrorTabla(QStringLiteral("El libro «%1» ocupa más de %2 MB una vez leídas sus celdas; no se lee "
                                            "por seguridad.")
                                 .arg(nativa(libro.ruta), QString::number(XLSX_MAXIMO_LEIDO / (1024 * 1024))));
        cols[columna] = texto;
    }
    // A sheet that is only cut short keeps the rows read so far, with a warning that names the
    // last row reached. Any other XML error throws, and all the rows are lost.
    if (x.hasError() && x.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        throw ErrorTabla(QStringLiteral("La hoja %1 del libro está dañada: no es XML válido (línea %2).")
                             .arg(libro.hoja, linea_de(x)));
    if (x.error() == QXmlStreamReader::PrematureEndOfDocumentError)
        avisos << QStringLiteral(
                      "La hoja %1 del libro está cortada: se leyeron las filas hasta la %2 y pueden "
                      "faltar las siguientes.")
                      .arg(libro.hoja, QString::number(fila));
    if (sin_texto)
        avisos << QStringLiteral(
                      "Algunas celdas de la hoja %1 apuntan a textos que el libro no tiene; quedan "
                      "vacías.")
                      .arg(libro.hoja);
    if (fuera)
        avisos << QStringLiteral(
                      "La hoja %1 tiene celdas fuera de los límites de Excel (%2 filas, %3 columnas); "
                      "se dejaron fuera.")
                      .arg(libro.hoja, QString::number(MAX_FILA), QString::number(MAX_COLUMNA));
    std::vector<QStringList> filas;
    // Rows without any cell are left out here; callers drop blank rows anyway.
    for (const auto& [n, cols] : celdas) {
        QStringList f;
        const int ultima = cols.rbegin()->first;
        f.reserve(ultima + 1);
        for (int i = 0; i <= ultima; ++i) {
            auto it = cols.find(i);
            f << (it != cols.end() ? it->second : QString());
        }
        filas.push_back(std::move(f));
    }
    return filas;
}

// ---------------------------------------------------------------- encodings

constexpr char16_t CP1252_ALTOS[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                       0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                       0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                       0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// Bytes below 0x80 and from 0xA0 up keep their own code point; the 32 bytes in between go through
// the table. Any byte the table leaves at 0 makes the whole text absent, so the caller can fall
// back to Latin-1.
std::optional<QString> desde_cp1252(const QByteArray& bytes) {
    QString s;
    s.reserve(bytes.size());
    for (char b : bytes) {
        const auto u = static_cast<unsigned char>(b);
        if (u >= 0x80 && u < 0xA0) {
            const char16_t c = CP1252_ALTOS[u - 0x80];
            if (c == 0) return std::nullopt;  // undefined in Windows-1252
            s += QChar(c);
        } else {
            s += QChar(u);
        }
    }
    return s;
}

}  // namespace

// ---------------------------------------------------------------- public API

std::vector<QStringList> leer_xlsx(const QString& ruta, QStringList* avisos) {
    // When the caller passes no warning list, warnings go to a local one and are discarded.
    QStringList propios;
    QStringList& notas = avisos ? *avisos : propios;
    Zip zip(ruta);
    QString parte_libro = QStringLiteral("xl/workbook.xml");
    // The workbook part's name comes from the package root's relationships, which may name another
    // folder. The usual name is used only when no officeDocument relationship exists.
    if (auto destino = relacion_de_tipo(leer_relaciones(zip, QString()), QLatin1String("/officeDocument")))
        parte_libro = *destino;
    const auto datos_libro = zip.leer(parte_libro);
    if (!datos_libro)
        throw ErrorTabla(
            QStringLiteral("El archivo «%1» no es un libro de Excel: le falta %2.").arg(nativa(ruta), parte_libro));

    Libro libro;
    libro.ruta = ruta;
    int activa = 0;
    QStringList ids_hojas;
    {
        QXmlStreamReader x(*datos_libro);
        while (!x.atEnd()) {
            if (x.readNext() != QXmlStreamReader::StartElement) continue;
            const auto a = x.attributes();
            // Besides the list of sheets, only three facts are taken from the workbook part: the
            // date system, which tab is active, and each sheet's relationship id.
            if (x.name() == QLatin1String("workbookPr")) {
                const auto v = a.value(QLatin1String("date1904"));
                libro.fecha1904 = v == QLatin1String("1") || v == QLatin1String("true");
            } else if (x.name() == QLatin1String("workbookView") && a.hasAttribute(QLatin1String("activeTab"))) {
                activa = std::max(0, a.value(QLatin1String("activeTab")).toInt());
            } else if (x.name() == QLatin1String("sheet")) {
                QString id;
                for (const auto& at : a)
                    if (at.name() == QLatin1String("id") && !at.namespaceUri().isEmpty()) id = at.value().toString();
                ids_hojas << id;
            }
        }
        if (x.hasError())
            throw ErrorTabla(QStringLiteral("El libro «%1» está dañado: %2 no es XML válido (línea %3).")
                                 .arg(nativa(ruta), parte_libro, linea_de(x)));
    }
    if (ids_hojas.isEmpty()) throw ErrorTabla(QStringLiteral("El libro «%1» no tiene hojas.").arg(nativa(ruta)));
    // An active tab past the last sheet is treated as the first one. Only this one sheet is read.
    if (activa >= ids_hojas.size()) activa = 0;

    const auto rels = leer_relaciones(zip, parte_libro);
    const QString carpeta = carpeta_de(parte_libro);
    auto it = rels.find(ids_hojas.at(activa));
    // A sheet whose id has no relationship is looked for under its 1-based position in the
    // workbook folder. For example, the third tab gives "worksheets/sheet3.xml".
    libro.hoja = it != rels.end() ? it->second.destino
                                  : resolver(carpeta, QStringLiteral("worksheets/sheet%1.xml").arg(activa + 1));

    const QString parte_cadenas = relacion_de_tipo(rels, QLatin1String("/sharedStrings"))
                                      .value_or(resolver(carpeta, QStringLiteral("sharedStrings.xml")));
    // Shared texts and styles are optional. Without them, shared-text cells are left empty and
    // numbers are never shown as dates.
    if (auto d = zip.leer(parte_cadenas)) libro.compartidas = leer_cadenas_compartidas(*d, notas);
    const QString parte_estilos =
        relacion_de_tipo(rels, QLatin1String("/styles")).value_or(resolver(carpeta, QStringLiteral("styles.xml")));
    if (auto d = zip.leer(parte_estilos)) libro.estilos = leer_estilos(*d);

    const auto datos_hoja = zip.leer(libro.hoja);
    if (!datos_hoja)
        throw ErrorTabla(QStringLiteral("El libro «%1» está dañado: falta la hoja %2.").arg(nativa(ruta), libro.hoja));
    return leer_hoja(*datos_hoja, libro, notas);
}

// Tried in order: UTF-16 when it starts with a byte-order mark (the mark's two bytes are dropped),
// then strict UTF-8, then Windows-1252, then Latin-1. Latin-1 accepts any bytes, so decoding never
// fails.
QString decodificar_texto(const QByteArray& bytes) {
    // Excel's "Texto Unicode" (tab-separated) is UTF-16 with its mark.
    const bool le = bytes.startsWith("\xFF\xFE"), be = bytes.startsWith("\xFE\xFF");
    if (le || be) {
        QStringDecoder d(le ? QStringDecoder::Utf16LE : QStringDecoder::Utf16BE, QStringDecoder::Flag::Stateless);
        return d(QByteArrayView(bytes).sliced(2));
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString s = utf8(bytes);
    if (!utf8.hasError()) return s;
    if (auto w = desde_cp1252(bytes)) return *w;
    return QString::fromLatin1(bytes);
}

namespace {

// The records of `texto`; absent as soon as they would take more than
// `maximo` bytes once built (each field a QString, each record a list).
std::optional<std::vector<QStringList>> partir_con_tope(const QString& texto, const FormatoDelimitado& formato,
                                                        qint64 maximo) {
    // The cost starts with the text itself, then adds each field's QString header, its characters
    // and half a cell's bookkeeping (empty fields pay only the header), and each record's list.
    // Decisions are made on this estimate; the actual allocations are never measured.
    qint64 costo = texto.size() * qint64(sizeof(QChar));
    auto campo_hecho = [&](const QString& c) {
        costo += qint64(sizeof(QString)) + (c.isEmpty() ? 0 : c.size() * qint64(sizeof(QChar)) + COSTO_CELDA / 2);
    };
    std::vector<QStringList> registros;
    QStringList actual;
    QString campo;
    bool en_comillas = false;
    bool citado = false;   // the current field was opened by a quote
    bool abierto = false;  // something of the current record was read
    const QChar sep = formato.separador;
    const QChar q = formato.comillas;
    const qsizetype n = texto.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = texto[i];
        abierto = true;
        if (en_comillas) {
            if (c == q) {
                // Inside quotes, a doubled quote stands for one literal quote and any other quote
                // closes the field. For example, `a,"b""c",d` gives a, b"c and d. Newlines and
                // separators inside quotes stay in the field.
                if (i + 1 < n && texto[i + 1] == q) {
                    campo += q;
                    ++i;
                } else {
                    en_comillas = false;
                }
            } else {
                campo += c;
            }
            continue;
        }
        // A quote opens a quoted field only when nothing but spaces precedes it in the field;
        // those spaces are dropped. A quote anywhere else, or text after the closing quote, is
        // kept as it is: "ab"c gives abc.
        if (c == q && !citado && campo.trimmed().isEmpty()) {
            en_comillas = true;
            citado = true;
            campo.clear();
        } else if (c == sep) {
            campo_hecho(campo);
            if (costo > maximo) return std::nullopt;
            actual << campo;
            campo.clear();
            citado = false;
        } else if (c == QLatin1Char('\n') || c == QLatin1Char('\r')) {
            // CR, LF and CRLF each end one record. CRLF is consumed as a pair so that it does not
            // also produce an empty record.
            if (c == QLatin1Char('\r') && i + 1 < n && texto[i + 1] == QLatin1Char('\n')) ++i;
            campo_hecho(campo);
            costo += qint64(sizeof(QStringList)) + COSTO_CELDA;
            if (costo > maximo) return std::nullopt;
            actual << campo;
            registros.push_back(actual);
            actual.clear();
            campo.clear();
            citado = false;
            abierto = false;
        } else {
            campo += c;
        }
    }
    // A last record without a line break is kept only if something of it was read. A text that
    // ends in a line break therefore gets no trailing empty record, and an empty text gives no
    // records at all.
    if (abierto) {
        campo_hecho(campo);
        if (costo > maximo) return std::nullopt;
        actual << campo;
        registros.push_back(actual);
    }
    return registros;
}

}  // namespace

std::vector<QStringList> partir_delimitado(const QString& texto, const FormatoDelimitado& formato) {
    // With no cap the cost can never exceed the maximum, so the result is always present.
    return *partir_con_tope(texto, formato, std::numeric_limits<qint64>::max());
}

FormatoDelimitado detectar_formato(const QString& texto) {
    constexpr qsizetype MUESTRA = 4096;
    // Only the first 4096 characters are examined, so large files cost the same to analyse.
    const QString muestra = texto.left(MUESTRA);
    const bool truncado = texto.size() > MUESTRA;
    FormatoDelimitado f;

    // Quote: the one that more often wraps a whole field.
    auto citas = [&](QChar q) {
        const QString e = QRegularExpression::escape(QString(q));
        // Counts fields that the quote wraps whole: the quote sits at the line's start or after a
        // candidate separator, is followed by text with no quote or line break, and is closed
        // before the next separator or the line's end. The single quote wins only with a strictly
        // higher count.
        const QRegularExpression re(QStringLiteral("(?:^|[,;\\t|])[ ]*%1[^%1\\n]*%1[ ]*(?=[,;\\t|]|\\r?$)").arg(e),
                                    QRegularExpression::MultilineOption);
        qsizetype k = 0;
        for (auto it = re.globalMatch(muestra); it.hasNext(); it.next()) ++k;
        return k;
    };
    if (citas(QLatin1Char('\'')) > citas(QLatin1Char('"'))) f.comillas = QLatin1Char('\'');

    // Separator: the one that splits the records into the same number (>1)
    // of fields most consistently.
    double mejor_ratio = 0.0;
    qsizetype mejor_campos = 0;
    for (QChar sep : {QLatin1Char(','), QLatin1Char(';'), QLatin1Char('\t'), QLatin1Char('|')}) {
        if (!muestra.contains(sep)) continue;
        auto regs = partir_delimitado(muestra, FormatoDelimitado{sep, f.comillas});
        // When the sample was cut, its last record is probably incomplete, so it is left out
        // unless it is the only one.
        if (truncado && regs.size() > 1) regs.pop_back();
        std::map<qsizetype, int> frecuencia;
        int total = 0;
        for (const auto& r : regs) {
            if (std::all_of(r.begin(), r.end(), [](const QString& c) { return c.trimmed().isEmpty(); })) continue;
            ++frecuencia[r.size()];
            ++total;
        }
        qsizetype moda = 0;
        int veces = 0;
        // Finds the most common number of fields. Counts are visited in ascending order, and >=
        // lets a tie go to the larger count.
        for (const auto& [campos, v] : frecuencia)
            if (v >= veces) {
                moda = campos;
                veces = v;
            }
        // A separator that splits no record into at least two fields is skipped, and so is one
        // whose sample holds only blank records.
        if (moda < 2 || total == 0) continue;
        const double ratio = double(veces) / double(total);
        // The highest share of records that agree with the most common count wins, and equal
        // shares go to more fields. For example, with 10 records, if a comma gives 8 of them 4
        // fields (0.8) and a semicolon gives all 10 two fields (1.0), the semicolon wins.
        // Candidates are tried in the order comma, semicolon, tab, bar, and if none qualifies the
        // default separator stays.
        if (ratio > mejor_ratio + 1e-9 || (std::fabs(ratio - mejor_ratio) <= 1e-9 && moda > mejor_campos)) {
            mejor_ratio = ratio;
            mejor_campos = moda;
            f.separador = sep;
        }
    }
    return f;
}

std::vector<QStringList> leer_delimitado(const QString& ruta) {
    const QFileInfo fi(ruta);
    // Existence is checked apart from the kind of file, so a missing path and a folder or device
    // get different messages.
    if (!fi.exists()) throw ErrorTabla(QStringLiteral("No existe el archivo «%1».").arg(nativa(ruta)));
    // A FIFO or a device would keep the reading waiting or never end.
    if (!fi.isFile())
        throw ErrorTabla(
            QStringLiteral("No se pudo abrir el archivo «%1»: no es un archivo normal.").arg(nativa(ruta)));
    const QString demasiado = QStringLiteral("El archivo «%1» pesa más de %2 MB; no se lee por seguridad.")
                                  .arg(nativa(ruta), QString::number(DELIMITADO_MAXIMO / (1024 * 1024)));
    // The size is checked before opening and again while reading, because the size recorded in
    // QFileInfo may be out of date.
    if (fi.size() > DELIMITADO_MAXIMO) throw ErrorTabla(demasiado);
    QFile archivo(ruta);
    if (!archivo.open(QIODevice::ReadOnly))
        throw ErrorTabla(QStringLiteral("No se pudo abrir el archivo «%1»: %2.")
                             .arg(nativa(ruta), archivo.error() == QFileDevice::PermissionsError
                                                    ? QStringLiteral("no hay permiso para leerlo")
                                                    : QStringLiteral("el sistema no lo deja leer")));
    // In pieces, counted: the file may grow while it is read.
    QByteArray bytes;
    bytes.reserve(qsizetype(fi.size()));
    char pieza[64 * 1024];
    for (qint64 n; (n = archivo.read(pieza, sizeof pieza)) > 0;) {
        // The limit applies to the bytes actually read: a file that grows past it after the first
        // check still throws before the extra bytes are kept.
        if (bytes.size() + n > DELIMITADO_MAXIMO) throw ErrorTabla(demasiado);
        bytes.append(pieza, qsizetype(n));
    }
    const QString texto = decodificar_texto(bytes);
    // The texts are split with the same cap on built size as a workbook's cells, so both kinds of
    // file bound their memory the same way.
    auto registros = partir_con_tope(texto, detectar_formato(texto), XLSX_MAXIMO_LEIDO);
    if (!registros)
        throw ErrorTabla(QStringLiteral("El archivo «%1» ocupa más de %2 MB una vez leídas sus celdas; no se lee "
                                        "por seguridad.")
                             .arg(nativa(ruta), QString::number(XLSX_MAXIMO_LEIDO / (1024 * 1024))));
    return std::move(*registros);
}

}  // namespace tessivo

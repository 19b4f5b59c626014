/*
 * Writes spreadsheet workbooks through libxlsxwriter into a temporary file beside the destination,
 * and moves that file into place only after the whole workbook has closed without error. Libro
 * keeps its state in Impl: the open workbook, the current sheet, one shared header format, one
 * cached fill format per colour, the widest content seen in each column and the next row to write.
 * The calls must run in this order: hoja() starts each sheet and settles the previous sheet's
 * column widths, fila() appends rows, and cerrar() finishes. A Libro destroyed without cerrar()
 * closes the writer and discards the temporary file.
 */
#include "app/io/libro_xlsx.h"

#include "app/io/archivos.h"

#include <xlsxwriter.h>
#include <QDir>
#include <QFile>
#include <algorithm>
#include <map>

namespace tessivo::xlsx {
namespace {

constexpr std::uint32_t VINO = 0x79244F;
constexpr std::uint32_t BLANCO = 0xFFFFFF;
constexpr qsizetype MAX_CELDA = 32000;  // a cell holds at most 32767 characters

qsizetype largo(const QString& s) {
    // Characters as people count them: code points, not UTF-16 units.
    qsizetype n = 0;
    // Only low surrogates are skipped, so a character stored as two UTF-16 units counts once.
    for (qsizetype i = 0; i < s.size(); ++i)
        if (!s.at(i).isLowSurrogate()) ++n;
    return n;
}

// The writer's own descriptions are English: say what went wrong in Spanish.
QString causa(lxw_error e) {
    switch (e) {
    case LXW_ERROR_MEMORY_MALLOC_FAILED: return QStringLiteral("no hay memoria suficiente");
    case LXW_ERROR_CREATING_XLSX_FILE:
    case LXW_ERROR_CREATING_TMPFILE:
    case LXW_ERROR_READING_TMPFILE:
        return QStringLiteral("no se pudo crear el archivo (sin permiso o sin espacio en el disco)");
    case LXW_ERROR_ZIP_FILE_OPERATION:
    case LXW_ERROR_ZIP_PARAMETER_ERROR:
    case LXW_ERROR_ZIP_BAD_ZIP_FILE:
    case LXW_ERROR_ZIP_INTERNAL_ERROR:
    case LXW_ERROR_ZIP_FILE_ADD:
    case LXW_ERROR_ZIP_CLOSE:
        return QStringLiteral("no se pudo escribir el archivo (sin espacio en el disco o sin permiso)");
    case LXW_ERROR_WORKSHEET_INDEX_OUT_OF_RANGE:
    case LXW_ERROR_WORKSHEET_MAX_NUMBER_URLS_EXCEEDED: return QStringLiteral("los datos no caben en una hoja de Excel");
    case LXW_ERROR_MAX_STRING_LENGTH_EXCEEDED:
    case LXW_ERROR_255_STRING_LENGTH_EXCEEDED: return QStringLiteral("un texto es demasiado largo para una celda");
    default: break;
    }
    // Any other code keeps the writer's number so the message still identifies it.
    return QStringLiteral("error %1 del escritor de hojas de cálculo").arg(int(e));
}

}  // namespace

// Groups the digits of the magnitude and then restores the sign. For 1048575, i starts at 4
// ("1048,575"), then moves to 1 ("1,048,575"), then to -2, where the loop stops.
QString con_miles(std::int64_t n) {
    QString s = QString::number(n < 0 ? -n : n);
    for (qsizetype i = s.size() - 3; i > 0; i -= 3) s.insert(i, QLatin1Char(','));
    return n < 0 ? QLatin1Char('-') + s : s;
}

struct Libro::Impl {
    QString destino;
    QString temporal;
    lxw_workbook* libro = nullptr;
    lxw_worksheet* hoja = nullptr;
    lxw_format* encabezado = nullptr;
    std::map<std::uint32_t, lxw_format*> rellenos;
    std::vector<qsizetype> anchos;
    lxw_row_t fila = 0;
    // The first writer error seen on any cell; cerrar() reports it.
    lxw_error fallo = LXW_NO_ERROR;

    // Keeps only the earliest error, so later knock-on failures do not hide its cause.
    void anotar(lxw_error e) {
        if (e != LXW_NO_ERROR && fallo == LXW_NO_ERROR) fallo = e;
    }

    // Width is the content length plus 2, clamped to between 10 and 60. An empty column counts as
    // 8 and gets 10; a 5-character column gets 10; a 70-character column gets 60. Clearing hoja
    // makes a second call do nothing, which both hoja() and cerrar() rely on.
    void cerrar_hoja() {
        if (!hoja) return;
        for (size_t c = 0; c < anchos.size(); ++c) {
            const qsizetype base = anchos[c] > 0 ? anchos[c] : 8;
            const double ancho = double(std::clamp<qsizetype>(base + 2, 10, 60));
            anotar(worksheet_set_column(hoja, lxw_col_t(c), lxw_col_t(c), ancho, nullptr));
        }
        hoja = nullptr;
    }

    // Each colour gets one format that all rows with that fill share, instead of a new workbook
    // format for every row.
    lxw_format* formato_relleno(std::uint32_t color) {
        auto it = rellenos.find(color);
        if (it != rellenos.end()) return it->second;
        lxw_format* f = workbook_add_format(libro);
        format_set_pattern(f, LXW_PATTERN_SOLID);
        format_set_bg_color(f, color);
        rellenos[color] = f;
        return f;
    }
};

// The C library takes the path as bytes in the platform's file-name encoding. If the workbook
// cannot be created, the temporary file is removed before the exception is thrown.
Libro::Libro(const QString& ruta, bool memoria_constante) : m(std::make_unique<Impl>()) {
    m->destino = ruta;
    m->temporal = preparar_temporal(ruta);
    const QByteArray nativo = QFile::encodeName(m->temporal);
    lxw_workbook_options opciones{};
    opciones.constant_memory = memoria_constante ? LXW_TRUE : LXW_FALSE;
    m->libro = workbook_new_opt(nativo.constData(), &opciones);
    if (!m->libro) {
        descartar_temporal(m->temporal);
        throw ErrorExportacion(QStringLiteral("No se pudo crear el libro %1.").arg(QDir::toNativeSeparators(ruta)));
    }
    m->encabezado = workbook_add_format(m->libro);
    format_set_bold(m->encabezado);
    format_set_font_color(m->encabezado, BLANCO);
    format_set_font_name(m->encabezado, "Calibri");
    format_set_pattern(m->encabezado, LXW_PATTERN_SOLID);
    format_set_bg_color(m->encabezado, VINO);
    format_set_align(m->encabezado, LXW_ALIGN_VERTICAL_CENTER);
}

// cerrar() sets libro to null, so only a workbook that was never finished reaches this branch.
Libro::~Libro() {
    if (m && m->libro) {
        // Not closed: the file is abandoned. workbook_close also frees it.
        m->hoja = nullptr;
        workbook_close(m->libro);
        descartar_temporal(m->temporal);
    }
}

// The header goes in row 0 and data starts in row 1. Header text sets each column's starting
// width.
void Libro::hoja(const QString& titulo, const QStringList& encabezados) {
    m->cerrar_hoja();
    const QByteArray t = titulo.toUtf8();
    m->hoja = workbook_add_worksheet(m->libro, t.constData());
    if (!m->hoja) throw ErrorExportacion(QStringLiteral("No se pudo crear la hoja %1.").arg(titulo));
    m->anchos.assign(size_t(encabezados.size()), 0);
    for (qsizetype c = 0; c < encabezados.size(); ++c) {
        const QByteArray b = encabezados[c].toUtf8();
        m->anotar(worksheet_write_string(m->hoja, 0, lxw_col_t(c), b.constData(), m->encabezado));
        m->anchos[size_t(c)] = std::max(m->anchos[size_t(c)], largo(encabezados[c]));
    }
    worksheet_freeze_panes(m->hoja, 1, 0);
    m->fila = 1;
}

void Libro::fila(const std::vector<Celda>& celdas, std::optional<std::uint32_t> relleno) {
    // Row 0 is the header, so data rows 1 to MAX_FILAS_DATOS are accepted; the next row throws
    // before anything is written.
    if (m->fila > lxw_row_t(MAX_FILAS_DATOS))
        throw ErrorExportacion(QStringLiteral("Los datos no caben en una hoja de Excel: admite %1 filas.")
                                   .arg(con_miles(MAX_FILAS_DATOS)));
    lxw_format* f = relleno ? m->formato_relleno(*relleno) : nullptr;
    // A row wider than the header grows the width list, so the extra columns are sized too.
    if (m->anchos.size() < celdas.size()) m->anchos.resize(celdas.size(), 0);
    for (size_t c = 0; c < celdas.size(); ++c) {
        const Celda& celda = celdas[c];
        qsizetype n = 0;
        if (const auto* s = std::get_if<QString>(&celda)) {
            // An empty text is written only as a formatted blank when the row has a fill, so the
            // coloured band has no gaps.
            if (s->isEmpty()) {
                if (f) m->anotar(worksheet_write_blank(m->hoja, m->fila, lxw_col_t(c), f));
                continue;
            }
            // Longer texts do not fit in a spreadsheet cell.
            const QByteArray b = (s->size() > MAX_CELDA ? s->left(MAX_CELDA) : *s).toUtf8();
            m->anotar(worksheet_write_string(m->hoja, m->fila, lxw_col_t(c), b.constData(), f));
            // The width uses the full length, but it is clamped to 60 later anyway.
            n = largo(*s);
        } else if (const auto* i = std::get_if<std::int64_t>(&celda)) {
            // Whole numbers are stored as doubles. Their width is the count of decimal digits,
            // including any minus sign.
            m->anotar(worksheet_write_number(m->hoja, m->fila, lxw_col_t(c), double(*i), f));
            n = QString::number(*i).size();
        } else {
            if (f) m->anotar(worksheet_write_blank(m->hoja, m->fila, lxw_col_t(c), f));
            continue;
        }
        m->anchos[c] = std::max(m->anchos[c], n);
    }
    ++m->fila;
}

// libro is cleared before closing so the destructor never closes it a second time, even if this
// call throws. The close error comes before the first cell error. The destination is replaced only
// when both are clean.
void Libro::cerrar() {
    m->cerrar_hoja();
    lxw_workbook* libro = m->libro;
    m->libro = nullptr;
    const lxw_error e = workbook_close(libro);
    if (e != LXW_NO_ERROR || m->fallo != LXW_NO_ERROR) {
        descartar_temporal(m->temporal);
        const lxw_error fallo = e != LXW_NO_ERROR ? e : m->fallo;
        throw ErrorExportacion(
            QStringLiteral("No se pudo escribir %1: %2").arg(QDir::toNativeSeparators(m->destino), causa(fallo)));
    }
    reemplazar_con_temporal(m->temporal, m->destino);
}

}  // namespace tessivo::xlsx

/*
 * Lays out one batch's delivery receipt as a landscape Letter PDF with libharu and saves it
 * through escribir_reemplazando. Acuse owns one HPDF document: escribir draws a title, a summary
 * paragraph and a table. Each cell's text is broken into lines by envolver_todas and envolver,
 * which measure it with ancho. A running m_y, counted from the top of the page, places everything,
 * and a new page with a repeated header starts whenever the next row would cross the bottom
 * margin. Library errors are only recorded in m_error by the handler, then checked before and
 * after saving and turned into ErrorExportacion.
 */
#include "app/io/acuse_pdf.h"

#include "app/branding.h"
#include "app/config.h"
#include "app/io/archivos.h"

#include <hpdf.h>
#include <QDir>
#include <QFile>
#include <optional>

namespace tessivo {
namespace {

// Windows-1252, the byte encoding of the standard fonts' WinAnsiEncoding,
// done here: Qt converts it only through ICU, which its Windows build lacks.
// A character outside it is drawn as '?'.
QByteArray cp1252(const QString& s) {
    // Slot k holds the character that byte 0x80 + k stands for; a zero marks a byte with no
    // character, which the lookup below skips.
    static constexpr char16_t ALTOS[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                           0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                           0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                           0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};
    // One byte per UTF-16 unit at most, so the reservation covers the whole result.
    QByteArray r;
    r.reserve(s.size());
    for (qsizetype i = 0; i < s.size(); ++i) {
        const char16_t c = s[i].unicode();
        // These two ranges share their values with Windows-1252, so the code unit is the byte
        // itself.
        if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
            r += char(c);
            continue;
        }
        // A character not in the table falls through as '?'.
        char b = '?';
        for (int k = 0; k < 32; ++k)
            if (ALTOS[k] != 0 && ALTOS[k] == c) b = char(0x80 + k);
        // One character outside the basic plane, one mark.
        if (QChar::isHighSurrogate(c) && i + 1 < s.size() && s[i + 1].isLowSurrogate()) ++i;
        r += b;
    }
    return r;
}

// Points per millimetre; every length below is given in millimetres and converted once here.
constexpr double MM = 72.0 / 25.4;
constexpr double ANCHO_PAGINA = 279.4 * MM;
constexpr double ALTO_PAGINA = 215.9 * MM;
constexpr double MARGEN = 14.0 * MM;
constexpr double RELLENO = 3.0;  // inner space of every cell, in points
// An error text longer than this is cut at the last space before it: server
// replies can repeat a whole message, and the row would take a page.
constexpr int LARGO_ERROR = 300;

struct Color {
    float r = 0, g = 0, b = 0;
};

// Skips the leading '#' and reads six hex digits as 0xRRGGBB, each channel scaled to 0..1:
// "#336699" gives 0.2, 0.4, 0.6.
Color color(const char* hex) {
    const uint v = QByteArray(hex + 1).toUInt(nullptr, 16);
    return {float((v >> 16) & 0xFF) / 255.f, float((v >> 8) & 0xFF) / 255.f, float(v & 0xFF) / 255.f};
}

const Color VINO = color(branding::VINO);
const Color CORAL = color(branding::CORAL);
const Color TURQUESA = color(branding::TURQUESA);
const Color VERDE = color(branding::VERDE);
const Color AMBAR = color(branding::AMBAR);
const Color SUAVE = color(branding::TEXTO_SUAVE_CORREO);
const Color BORDE = color(branding::BORDE);
const Color GRIS_CLARO = color("#F2F3F5");
const Color BLANCO = color("#FFFFFF");

// Within the side margins (251.4 mm of a landscape Letter page); the state
// column is wide enough for a server's reply in a few lines.
const double ANCHOS_MM[] = {7, 26, 37, 46, 42, 40, 34, 19};
const char* const ENCABEZADOS[] = {"#",      "RFC",      "Razón social", "Destinatarios",
                                   "Asunto", "Adjuntos", "Estado",       "Enviado"};

// One piece of text in one font.
struct Tramo {
    QString texto;
    bool negrita = false;
};

struct Estilo {
    double tamano = 7.6;
    double interlinea = 9.5;
    Color color;
};

struct Linea {
    std::vector<Tramo> tramos;
    Estilo estilo;
};

// Installed by HPDF_New with &m_error as `datos`; only the first error is kept, so later calls
// cannot hide the cause.
void manejador_errores(HPDF_STATUS error, HPDF_STATUS detalle, void* datos) {
    // Only recorded here: throwing across the library's C frames is not safe.
    auto* e = static_cast<HPDF_STATUS*>(datos);
    // When `error` is zero, the detail code is kept instead, so some nonzero status is still
    // recorded.
    if (*e == HPDF_OK) *e = error ? error : detalle;
}

class Acuse {
public:
    explicit Acuse(const QDateTime& generado) : m_generado(generado) {
        // The handler writes into m_error, so this object must not be moved after construction;
        // copying is deleted below.
        m_pdf = HPDF_New(manejador_errores, &m_error);
        if (!m_pdf) throw ErrorExportacion(QStringLiteral("No se pudo preparar el PDF del acuse."));
        HPDF_SetCompressionMode(m_pdf, HPDF_COMP_ALL);
        m_normal = HPDF_GetFont(m_pdf, "Helvetica", "WinAnsiEncoding");
        m_negrita = HPDF_GetFont(m_pdf, "Helvetica-Bold", "WinAnsiEncoding");
        // The columns are centred between the side margins: 251 mm of columns in 251.4 mm leaves
        // 0.2 mm on each side.
        double total = 0;
        for (double a : ANCHOS_MM) total += a * MM;
        double x = MARGEN + (ANCHO_PAGINA - 2 * MARGEN - total) / 2.0;
        for (double a : ANCHOS_MM) {
            m_x.push_back(x);
            m_anchos.push_back(a * MM);
            x += a * MM;
        }
    }
    // Runs on every exit, including a throw from escribir, so the document is freed whatever
    // happens.
    ~Acuse() { HPDF_Free(m_pdf); }
    Acuse(const Acuse&) = delete;
    Acuse& operator=(const Acuse&) = delete;

    void escribir(const ResumenLote& lote, const std::vector<DetalleItem>& items, const QString& ruta) {
        // Metadata strings go through the same encoding as page text.
        const QByteArray titulo = cp1252(QStringLiteral("Acuse de envío ") + QString::number(lote.id));
        const QByteArray autor = cp1252(QString::fromUtf8(APP_NAME));
        HPDF_SetInfoAttr(m_pdf, HPDF_INFO_TITLE, titulo.constData());
        HPDF_SetInfoAttr(m_pdf, HPDF_INFO_AUTHOR, autor.constData());
        HPDF_SetInfoAttr(m_pdf, HPDF_INFO_CREATOR, autor.constData());
        // Opens page 1 and sets m_y to the top margin; everything drawn below depends on m_pagina
        // being set.
        nueva_pagina();

        // Title.
        parrafo({Linea{{Tramo{QStringLiteral("Acuse de envío de correos"), true}}, Estilo{17, 22, VINO}}}, MARGEN,
                ANCHO_PAGINA - 2 * MARGEN);
        // m_y only grows; nothing is ever drawn above the current position.
        m_y += 2 * MM;

        // Summary.
        const QString sep = QStringLiteral(" \u00a0|\u00a0 ");
        const QString sep2 = QStringLiteral(" \u00a0 ");
        const Estilo resumen{9.5, 12, SUAVE};
        std::vector<Linea> lineas;
        lineas.push_back(Linea{{Tramo{QStringLiteral("Lote ") + QString::number(lote.id) + sep + lote.fecha + sep +
                                      QStringLiteral("Plantilla: ")},
                                Tramo{lote.plantilla, true},
                                Tramo{sep + QStringLiteral("Periodo: ") +
                                      (lote.periodo.isEmpty() ? QStringLiteral("n/d") : lote.periodo)}},
                               resumen});
        lineas.push_back(Linea{{Tramo{QStringLiteral("Enviados: ")}, Tramo{QString::number(lote.exitosos), true},
                                Tramo{sep2 + QStringLiteral("Fallidos: ")}, Tramo{QString::number(lote.fallidos), true},
                                Tramo{sep2 + QStringLiteral("Omitidos: ")}, Tramo{QString::number(lote.omitidos), true},
                                Tramo{sep2 + QStringLiteral("Total: ")}, Tramo{QString::number(lote.total), true}},
                               resumen});
        // The extra count appears only when some items were never sent.
        if (lote.pendientes() > 0) {
            lineas.back().tramos.push_back(Tramo{sep2 + QStringLiteral("Sin enviar: ")});
            lineas.back().tramos.push_back(Tramo{QString::number(lote.pendientes()), true});
        }
        if (lote.cancelado)
            lineas.push_back(Linea{{Tramo{QStringLiteral("Lote cancelado por el usuario."), true}}, resumen});
        else if (lote.interrumpido)
            lineas.push_back(
                Linea{{Tramo{QStringLiteral("Lote interrumpido: el programa se detuvo antes de terminarlo."), true}},
                      resumen});
        // The summary is wrapped to the full text width, so a long template name or period flows
        // onto further lines.
        parrafo(lineas, MARGEN, ANCHO_PAGINA - 2 * MARGEN);
        m_y += 5 * MM;

        // Table. The closing line goes under it on the same page: the last row
        // moves to a new page with it rather than leave the line alone there.
        const Estilo pie{7.5, 9, SUAVE};
        // Room for the gap and the closing line; the last row, or the header when there are no
        // rows, reserves it so the closing line never lands alone on a page.
        const double cierre = 6 * MM + pie.interlinea;
        encabezado_tabla(items.empty() ? cierre : 0);
        int n = 0;
        for (const DetalleItem& it : items) {
            ++n;
            // Only the last row passes the reserve; every other row needs just its own height.
            fila(n, it, n == int(items.size()) ? cierre : 0);
        }

        // Closing line.
        m_y += 6 * MM;
        const QString generado = QStringLiteral("Generado el ") + m_generado.toString(QStringLiteral("dd/MM/yyyy")) +
                                 QStringLiteral(" a las ") + m_generado.toString(QStringLiteral("HH:mm")) +
                                 QStringLiteral(" por Envio Tessivo.");
        // The closing line's baseline is placed with the same formula as cell text, right-aligned
        // at the right margin.
        texto_derecha(generado, pie, ANCHO_PAGINA - MARGEN, m_y + linea_base(pie));
        m_y += pie.interlinea;

        // A layout error stops here, before anything is written to disk.
        if (m_error != HPDF_OK) fallar(ruta);
        escribir_reemplazando(ruta, [&](const QString& tmp) {
            // HPDF_SaveToFile takes a C string, so the path is converted to the system's local
            // file-name encoding.
            const QByteArray nativo = QFile::encodeName(tmp);
            // A throw here lands in escribir_reemplazando, which removes the temporary file and
            // rethrows, leaving any earlier receipt at `ruta` untouched.
            if (HPDF_SaveToFile(m_pdf, nativo.constData()) != HPDF_OK || m_error != HPDF_OK) fallar(ruta);
        });
    }

private:
    HPDF_Doc m_pdf = nullptr;
    HPDF_STATUS m_error = HPDF_OK;
    HPDF_Font m_normal = nullptr;
    HPDF_Font m_negrita = nullptr;
    HPDF_Page m_pagina = nullptr;
    int m_paginas = 0;
    double m_y = 0;  // distance from the top of the page, in points
    std::vector<double> m_x, m_anchos;
    QDateTime m_generado;

    [[noreturn]] void fallar(const QString& ruta) {
        // The status is shown as at least four hex digits: 0x15 prints as 0015.
        throw ErrorExportacion(QStringLiteral("No se pudo escribir el acuse %1 (error 0x%2 del generador de PDF).")
                                   .arg(QDir::toNativeSeparators(ruta),
                                        QString::number(qulonglong(m_error), 16).rightJustified(4, QLatin1Char('0'))));
    }

    // Also leaves that font and size set on the current page, since libharu measures with the
    // page's font.
    double ancho(const QString& s, bool negrita, double tamano) {
        const QByteArray b = cp1252(s);
        HPDF_Page_SetFontAndSize(m_pagina, negrita ? m_negrita : m_normal, HPDF_REAL(tamano));
        return double(HPDF_Page_TextWidth(m_pagina, b.constData()));
    }

    // Centres the font's size inside the line height and drops the baseline to 80% of the size;
    // for 7.6 pt in 9.5 pt lines: 0.95 + 6.08 = 7.03 pt below the line's top.
    static double linea_base(const Estilo& e) { return (e.interlinea - e.tamano) / 2.0 + e.tamano * 0.8; }

    void rellenar(const Color& c) { HPDF_Page_SetRGBFill(m_pagina, c.r, c.g, c.b); }

    // Resets m_y to the top margin, so callers that need a repeated header must draw it
    // afterwards, as fila does.
    void nueva_pagina() {
        m_pagina = HPDF_AddPage(m_pdf);
        HPDF_Page_SetWidth(m_pagina, HPDF_REAL(ANCHO_PAGINA));
        HPDF_Page_SetHeight(m_pagina, HPDF_REAL(ALTO_PAGINA));
        ++m_paginas;
        m_y = MARGEN;
        // Decoration: turquoise bar 6 mm above the lower edge and the page number.
        rellenar(TURQUESA);
        // libharu measures from the bottom-left corner, so this bar lies 6 mm above the bottom
        // edge and stays in page coordinates.
        HPDF_Page_Rectangle(m_pagina, 0, HPDF_REAL(6 * MM), HPDF_REAL(ANCHO_PAGINA), HPDF_REAL(1.6 * MM));
        HPDF_Page_Fill(m_pagina);
        const Estilo e{7.5, 9, SUAVE};
        // The number is right-aligned at the right margin, its baseline 1 mm above the bottom
        // edge, below the bar.
        texto_en(QStringLiteral("Página ") + QString::number(m_paginas), false, e,
                 ANCHO_PAGINA - MARGEN - ancho(QStringLiteral("Página ") + QString::number(m_paginas), false, 7.5),
                 ALTO_PAGINA - 1 * MM);
    }

    // Draws text with its baseline at `y_base` (from the top of the page).
    void texto_en(const QString& s, bool negrita, const Estilo& e, double x, double y_base) {
        // The text colour is the fill colour in PDF, so it is set before the text object opens.
        const QByteArray b = cp1252(s);
        rellenar(e.color);
        HPDF_Page_BeginText(m_pagina);
        HPDF_Page_SetFontAndSize(m_pagina, negrita ? m_negrita : m_normal, HPDF_REAL(e.tamano));
        // Converts the top-based baseline to libharu's bottom-based y.
        HPDF_Page_TextOut(m_pagina, HPDF_REAL(x), HPDF_REAL(ALTO_PAGINA - y_base), b.constData());
        HPDF_Page_EndText(m_pagina);
    }

    void texto_derecha(const QString& s, const Estilo& e, double x_derecha, double y_base) {
        texto_en(s, false, e, x_derecha - ancho(s, false, e.tamano), y_base);
    }

    // Breaks one line of pieces into lines no wider than `maximo`: at spaces
    // when it can, inside a word only when the word alone is too wide.
    std::vector<Linea> envolver(const Linea& entrada, double maximo) {
        std::vector<Linea> salida;
        // Each output line keeps the input's style; pieces of equal weight are merged so a line
        // holds as few Tramo as possible.
        Linea actual{{}, entrada.estilo};
        double ocupado = 0;
        auto agregar = [&](const QString& s, bool negrita) {
            if (!actual.tramos.empty() && actual.tramos.back().negrita == negrita)
                actual.tramos.back().texto += s;
            else
                actual.tramos.push_back(Tramo{s, negrita});
            // Width accumulates piece by piece; adjacent pieces are measured separately, so the
            // sum ignores kerning across them.
            ocupado += ancho(s, negrita, entrada.estilo.tamano);
        };
        // Trailing spaces are dropped before the line is stored, so they never count against the
        // right edge.
        auto cortar = [&]() {
            if (!actual.tramos.empty()) {
                QString& ultimo = actual.tramos.back().texto;
                while (ultimo.endsWith(QLatin1Char(' '))) ultimo.chop(1);
            }
            salida.push_back(actual);
            actual = Linea{{}, entrada.estilo};
            ocupado = 0;
        };
        for (const Tramo& t : entrada.tramos) {
            // Pieces: runs of non-spaces and single spaces.
            qsizetype i = 0;
            while (i < t.texto.size()) {
                if (t.texto[i] == QLatin1Char(' ')) {
                    // Spaces at the start of a line are dropped, so a wrapped line never begins
                    // indented.
                    if (!actual.tramos.empty()) agregar(QStringLiteral(" "), t.negrita);
                    ++i;
                    continue;
                }
                qsizetype j = i;
                while (j < t.texto.size() && t.texto[j] != QLatin1Char(' ')) ++j;
                QString palabra = t.texto.mid(i, j - i);
                i = j;
                const double tam = entrada.estilo.tamano;
                // The space before the word was already added; cortar strips it when the word
                // moves down.
                if (!actual.tramos.empty() && ocupado + ancho(palabra, t.negrita, tam) > maximo) cortar();
                // A word wider than the whole column is cut where it no longer fits.
                while (palabra.size() > 1 && ancho(palabra, t.negrita, tam) > maximo - ocupado) {
                    // k starts at 1 and only grows, so at least one character is placed per pass
                    // and the loop always ends, even when a single character is wider than the
                    // room left.
                    qsizetype k = 1;
                    while (k < palabra.size() && ancho(palabra.left(k + 1), t.negrita, tam) <= maximo - ocupado) ++k;
                    // Addresses and paths break best after their punctuation.
                    for (qsizetype p = k - 1; p > 0; --p)
                        if (QStringLiteral("@.-_/:;,>)").contains(palabra[p - 1])) {
                            // Moves the cut to just after the last punctuation mark, but only when
                            // that keeps over half the piece: with k = 10, a '.' at index 6 gives
                            // k = 7; a '.' at index 3 leaves k at 10.
                            if (p > k / 2) k = p;
                            break;
                        }
                    agregar(palabra.left(k), t.negrita);
                    palabra = palabra.mid(k);
                    cortar();
                }
                // After the loop the rest fits, or it is a single character, which is placed even
                // if too wide.
                if (!palabra.isEmpty()) agregar(palabra, t.negrita);
            }
        }
        // Empty input still yields one empty line, so an empty cell keeps one line's height.
        if (!actual.tramos.empty() || salida.empty()) salida.push_back(actual);
        return salida;
    }

    std::vector<Linea> envolver_todas(const std::vector<Linea>& lineas, double maximo) {
        std::vector<Linea> r;
        for (const Linea& l : lineas) {
            // Hard line breaks inside a piece start a new line.
            bool partida = false;
            // A line with no '\n' goes straight to envolver; only lines with breaks are split
            // first.
            for (const Tramo& t : l.tramos) partida = partida || t.texto.contains(QLatin1Char('\n'));
            if (!partida) {
                for (Linea& x : envolver(l, maximo)) r.push_back(std::move(x));
                continue;
            }
            Linea actual{{}, l.estilo};
            for (const Tramo& t : l.tramos) {
                const QStringList partes = t.texto.split(QLatin1Char('\n'));
                for (qsizetype p = 0; p < partes.size(); ++p) {
                    // Each '\n' closes the line built so far: "a\n\nb" gives three lines, the
                    // middle one empty.
                    if (p > 0) {
                        for (Linea& x : envolver(actual, maximo)) r.push_back(std::move(x));
                        actual = Linea{{}, l.estilo};
                    }
                    QString s = partes[p];
                    // Carriage returns of CRLF text are dropped so they are not drawn as '?'.
                    s.remove(QLatin1Char('\r'));
                    if (!s.isEmpty()) actual.tramos.push_back(Tramo{s, t.negrita});
                }
            }
            for (Linea& x : envolver(actual, maximo)) r.push_back(std::move(x));
        }
        return r;
    }

    // Height is the sum of line heights, each line using its own style's spacing.
    static double alto(const std::vector<Linea>& lineas) {
        double h = 0;
        for (const Linea& l : lineas) h += l.estilo.interlinea;
        return h;
    }

    void dibujar_lineas(const std::vector<Linea>& lineas, double x, double y) {
        for (const Linea& l : lineas) {
            double xx = x;
            for (const Tramo& t : l.tramos) {
                texto_en(t.texto, t.negrita, l.estilo, xx, y + linea_base(l.estilo));
                xx += ancho(t.texto, t.negrita, l.estilo.tamano);
            }
            y += l.estilo.interlinea;
        }
    }

    void parrafo(const std::vector<Linea>& lineas, double x, double maximo) {
        const std::vector<Linea> envueltas = envolver_todas(lineas, maximo);
        for (const Linea& l : envueltas) {
            // Breaks pages line by line, so a long paragraph may split across pages.
            if (m_y + l.estilo.interlinea > ALTO_PAGINA - MARGEN) nueva_pagina();
            dibujar_lineas({l}, x, m_y);
            m_y += l.estilo.interlinea;
        }
    }

    // Draws one table row whose cells are already broken into lines.
    void dibujar_fila(const std::vector<std::vector<Linea>>& celdas, double h, const Color* fondo) {
        const double y = m_y;
        const double x0 = m_x.front();
        // Spans from the left edge of the first column to the right edge of the last one.
        const double total = m_x.back() + m_anchos.back() - x0;
        // The background is filled first so the text drawn next lies on top of it.
        if (fondo) {
            rellenar(*fondo);
            HPDF_Page_Rectangle(m_pagina, HPDF_REAL(x0), HPDF_REAL(ALTO_PAGINA - y - h), HPDF_REAL(total),
                                HPDF_REAL(h));
            HPDF_Page_Fill(m_pagina);
        }
        // Cells are drawn in column order; celdas must not have more entries than m_x.
        for (size_t c = 0; c < celdas.size(); ++c) dibujar_lineas(celdas[c], m_x[c] + RELLENO, y + RELLENO);
        HPDF_Page_SetLineWidth(m_pagina, 0.4f);
        HPDF_Page_SetRGBStroke(m_pagina, BORDE.r, BORDE.g, BORDE.b);
        // All cell borders go into one path and are stroked once.
        for (size_t c = 0; c < celdas.size(); ++c)
            HPDF_Page_Rectangle(m_pagina, HPDF_REAL(m_x[c]), HPDF_REAL(ALTO_PAGINA - y - h), HPDF_REAL(m_anchos[c]),
                                HPDF_REAL(h));
        HPDF_Page_Stroke(m_pagina);
        m_y += h;
    }

    std::vector<std::vector<Linea>> m_encabezado;
    double m_alto_encabezado = 0;

    // `reserva`: room that must stay free under the header on its page.
    void encabezado_tabla(double reserva = 0) {
        // The header is wrapped and measured on the first call only, then reused on every page.
        if (m_encabezado.empty()) {
            const Estilo e{8, 10, BLANCO};
            for (size_t c = 0; c < m_anchos.size(); ++c) {
                m_encabezado.push_back(envolver_todas({Linea{{Tramo{QString::fromUtf8(ENCABEZADOS[c]), true}}, e}},
                                                      m_anchos[c] - 2 * RELLENO));
                // The header's height is that of its tallest cell plus padding above and below.
                m_alto_encabezado = std::max(m_alto_encabezado, alto(m_encabezado.back()) + 2 * RELLENO);
            }
        }
        // With the reserve, a header with no rows under it moves to a fresh page together with the
        // closing line.
        if (m_y + m_alto_encabezado + reserva > ALTO_PAGINA - MARGEN) nueva_pagina();
        dibujar_fila(m_encabezado, m_alto_encabezado, &VINO);
    }

    // A message delivered by a resend in this batch is green whatever its recorded state.
    static const Color& color_estado(const DetalleItem& it) {
        if (it.reenviado_en_lote) return VERDE;
        switch (it.estado) {
        case EstadoItem::ENVIADO: return VERDE;
        case EstadoItem::ERROR: return CORAL;
        case EstadoItem::PENDIENTE: return AMBAR;
        case EstadoItem::OMITIDO: break;
        }
        // OMITIDO, and any state the switch does not name, use the muted colour.
        return SUAVE;
    }

    // The error under the state: whole words only, cut with "..." past LARGO_ERROR.
    static QString error_corto(const QString& error) {
        // Example: a 400-character error whose last space within its first 300 characters is at
        // index 250 becomes those 250 characters plus " ..."; were that space at index 100 (not
        // past 150), all 300 characters are kept, cutting a word.
        if (error.size() <= LARGO_ERROR) return error;
        QString r = error.left(LARGO_ERROR);
        const qsizetype espacio = r.lastIndexOf(QLatin1Char(' '));
        if (espacio > LARGO_ERROR / 2) r.truncate(espacio);
        return r + QStringLiteral(" ...");
    }

    // `reserva`: room that must stay free under the row on its page.
    void fila(int numero, const DetalleItem& it, double reserva) {
        const Color negro = color(branding::TEXTO);
        const Estilo cuerpo{7.6, 9.5, negro};
        // Who received it: To, then the copies (the Bcc stay in the program's history).
        const QString textos[] = {QString::number(numero),
                                  it.rfc,
                                  it.razon_social,
                                  destinatarios_completos(it, false, QStringLiteral("\n")),
                                  it.asunto,
                                  it.adjuntos.join(QLatin1Char('\n'))};
        std::vector<std::vector<Linea>> celdas;
        // The first six columns are plain text; the state and sent columns are built separately
        // below.
        for (size_t c = 0; c < 6; ++c)
            celdas.push_back(envolver_todas({Linea{{Tramo{textos[c]}}, cuerpo}}, m_anchos[c] - 2 * RELLENO));
        const Color& ce = color_estado(it);
        std::vector<Linea> estado{Linea{{Tramo{estado_exportado(it)}}, Estilo{7.6, 9.5, ce}}};
        // The error goes under the state in a smaller size and the same colour.
        if (!it.error.isEmpty()) estado.push_back(Linea{{Tramo{error_corto(it.error)}}, Estilo{6, 7.5, ce}});
        celdas.push_back(envolver_todas(estado, m_anchos[6] - 2 * RELLENO));
        const QString enviado = it.reenviado_en_lote ? it.reenviado_en : it.enviado_en;
        celdas.push_back(envolver_todas({Linea{{Tramo{enviado}}, cuerpo}}, m_anchos[7] - 2 * RELLENO));
        double h = 0;
        // The row is as tall as its tallest cell plus top and bottom padding.
        for (const auto& c : celdas) h = std::max(h, alto(c));
        h += 2 * RELLENO;
        // A row that does not fit moves whole to a new page, where the header is repeated first.
        if (m_y + h + reserva > ALTO_PAGINA - MARGEN) {
            nueva_pagina();
            encabezado_tabla();
        }
        // Rows with an even number get the light background, so the shading alternates from the
        // second row on.
        dibujar_fila(celdas, h, numero % 2 == 0 ? &GRIS_CLARO : nullptr);
    }
};

}  // namespace

QString escribir_acuse(const QString& destino, const ResumenLote& lote, const std::vector<DetalleItem>& items,
                       const QDateTime& generado) {
    // The .pdf extension replaces any other the chosen name has.
    const QString ruta = con_extension(destino, QStringLiteral(".pdf"));
    Acuse acuse(generado);
    acuse.escribir(lote, items, ruta);
    return ruta;
}

QString exportar_acuse(const QString& destino, std::int64_t envio_id, const HistoryService* historial) {
    // A HistoryService is constructed only when the caller gave none, and lives until this
    // function returns.
    std::optional<HistoryService> propio;
    if (!historial) historial = &propio.emplace();
    const std::optional<ResumenLote> lote = historial->resumen(envio_id);
    if (!lote) throw ErrorExportacion(QStringLiteral("No existe el lote ") + QString::number(envio_id));
    // `generado` takes its default, the current date and time.
    return escribir_acuse(destino, *lote, historial->detalle(envio_id));
}

}  // namespace tessivo

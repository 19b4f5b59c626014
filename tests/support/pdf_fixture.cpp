/*
 * Builds small PDF files for tests with libharu: a thin writer class places Helvetica text and
 * grey bars at positions measured from the top of a Letter page, and free functions use it to lay
 * out imitations of a CSF, SAT and IMSS opinions, an INFONAVIT certificate, decoy documents and
 * text-less pages. libharu errors are collected into a string by a callback and turned into
 * std::runtime_error at the writer's next check, so a failure stops building that file. Every
 * builder creates a writer, adds pages in order, draws on the current page and ends with guardar.
 */
#include "tests/support/pdf_fixture.h"

#include <hpdf.h>

#include <QFile>
#include <cstdio>
#include <stdexcept>
#include <string>

namespace tessivo::pruebas {

namespace {

// Every y given to the writer is measured down from the top and converted with ALTO_PAGINA - y,
// since PDF coordinates grow upward.
constexpr double ALTO_PAGINA = 792;  // Letter

// datos points at Impl::error. Only the first error is kept, so follow-on errors do not hide its
// cause. Nothing is thrown here: revisar and guardar throw once the string is non-empty, and
// because it is never cleared every later check on the same writer throws too.
void manejar_error(HPDF_STATUS error, HPDF_STATUS detalle, void* datos) {
    auto* e = static_cast<std::string*>(datos);
    if (e->empty()) {
        char buf[96];
        std::snprintf(buf, sizeof buf, "libharu error 0x%04X (detalle %u)", unsigned(error), unsigned(detalle));
        *e = buf;
    }
}

// Base-14 fonts take single-byte WinAnsi text; the Spanish letters we use sit
// at the same code points in Latin-1.
QByteArray winansi(const QString& s) { return s.toLatin1(); }

// Indexed by QDate::month() - 1; lower case, and the CSF header upper-cases them.
const char* const MESES_MIN[] = {"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                                 "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};

// The day is zero-padded to two digits: day 3 of July gives "03 de julio de" followed by the year.
QString en_letra(const QDate& f) {
    return QStringLiteral("%1 de %2 de %3")
        .arg(f.day(), 2, 10, QLatin1Char('0'))
        .arg(QString::fromLatin1(MESES_MIN[f.month() - 1]))
        .arg(f.year());
}

// Splits a name in two lines of about equal word count (single words stay whole).
std::pair<QString, QString> partir_nombre(const QString& nombre) {
    // Runs of spaces are dropped by SkipEmptyParts, so they never count as words.
    const QStringList w = nombre.split(u' ', Qt::SkipEmptyParts);
    // Empty and one-word names come back unchanged, with an empty second line.
    if (w.size() < 2) return {nombre, QString()};
    // The first line takes the extra word on odd counts: three words split 2 and 1, four split 2
    // and 2.
    const qsizetype mitad = (w.size() + 1) / 2;
    return {w.mid(0, mitad).join(u' '), w.mid(mitad).join(u' ')};
}

// Removes only the space character, so a value reads as one glued run; other whitespace stays.
QString pegar(const QString& s) {
    QString r = s;
    r.remove(u' ');
    return r;
}

// Filler pages that look like the rest of a real document.
void paginas_extra(EscritorPdf& w, int desde, int total, const QString& pie) {
    // Adds pages desde through total inclusive; when total is below desde, as for a one-page
    // document, nothing is added.
    for (int p = desde; p <= total; ++p) {
        w.pagina();
        w.lineas(40, 60,
                 {QStringLiteral("Obligaciones y datos complementarios del contribuyente."),
                  QStringLiteral("Los datos se presentan con fines informativos y pueden consultarse en el"),
                  QStringLiteral("portal del servicio en cualquier momento del año, de lunes a viernes."),
                  QStringLiteral("Descripción de la Obligación    Fecha Inicio    Fecha Fin")},
                 9);
        w.texto(40, 160, QStringLiteral("Declaración informativa anual de pagos y retenciones"), 9);
        w.texto(400, 160, QStringLiteral("01/03/2013"), 9);
        // pie takes the page number as %1 and the total as %2.
        w.texto(260, 760, pie.arg(p).arg(total), 8);
    }
}

}  // namespace

// Holds the libharu handles; font and pages belong to the document, so only pdf is freed. error is
// the string the callback fills.
struct EscritorPdf::Impl {
    std::string error;
    HPDF_Doc pdf = nullptr;
    HPDF_Font fuente = nullptr;
    HPDF_Page pagina = nullptr;

    // Called after each drawing step so a recorded libharu error surfaces as an exception at the
    // call that caused it.
    void revisar() const {
        if (!error.empty()) throw std::runtime_error(error);
    }
    // Drawing before any pagina() call opens the first page implicitly.
    HPDF_Page actual(EscritorPdf& w) {
        if (!pagina) w.pagina();
        return pagina;
    }
};

// The callback gets &m->error; Impl lives on the heap, so that address stays fixed for the
// document's life.
EscritorPdf::EscritorPdf() : m(std::make_unique<Impl>()) {
    m->pdf = HPDF_New(manejar_error, &m->error);
    if (!m->pdf) throw std::runtime_error("libharu: no se pudo crear el documento");
    HPDF_SetCompressionMode(m->pdf, HPDF_COMP_ALL);
    // Base-14 Helvetica with WinAnsi encoding, which is why all text passes through winansi before
    // drawing.
    m->fuente = HPDF_GetFont(m->pdf, "Helvetica", "WinAnsiEncoding");
    // A failed font lookup is reported only through the callback, so this check must come right
    // after it.
    m->revisar();
}

EscritorPdf::~EscritorPdf() {
    if (m->pdf) HPDF_Free(m->pdf);
}

// Each call appends a new page and makes it the current one; later drawing always goes to the
// newest page, with no way back to earlier ones.
EscritorPdf& EscritorPdf::pagina() {
    m->pagina = HPDF_AddPage(m->pdf);
    HPDF_Page_SetSize(m->pagina, HPDF_PAGE_SIZE_LETTER, HPDF_PAGE_PORTRAIT);
    m->revisar();
    return *this;
}

// y is the baseline's distance from the top: y 50 becomes 792 - 50 = 742 in PDF space. Font and
// size are set on every call, so calls do not depend on each other.
EscritorPdf& EscritorPdf::texto(double x, double y, const QString& t, double tam) {
    HPDF_Page p = m->actual(*this);
    const QByteArray b = winansi(t);
    HPDF_Page_BeginText(p);
    HPDF_Page_SetFontAndSize(p, m->fuente, HPDF_REAL(tam));
    HPDF_Page_TextOut(p, HPDF_REAL(x), HPDF_REAL(ALTO_PAGINA - y), b.constData());
    HPDF_Page_EndText(p);
    m->revisar();
    return *this;
}

// Each piece is drawn where the previous one ended, with no gap, so ["RFC:", value] reads as
// "RFC:value"; widths come from ancho at the same size.
EscritorPdf& EscritorPdf::pegado(double x, double y, const QStringList& trozos, double tam) {
    for (const QString& t : trozos) {
        texto(x, y, t, tam);
        x += ancho(t, tam);
    }
    return *this;
}

// Empty strings draw nothing but still advance y by interlineado, leaving a blank line.
EscritorPdf& EscritorPdf::lineas(double x, double y, const QStringList& ls, double tam, double interlineado) {
    for (const QString& l : ls) {
        if (!l.isEmpty()) texto(x, y, l, tam);
        y += interlineado;
    }
    return *this;
}

// (x, y) is the top-left corner measured from the top; PDF wants the bottom-left, so y 62 with
// alto 120 becomes 792 - 62 - 120 = 610.
EscritorPdf& EscritorPdf::rectangulo(double x, double y, double ancho, double alto) {
    HPDF_Page p = m->actual(*this);
    HPDF_Page_SetRGBFill(p, 0.6f, 0.6f, 0.6f);
    HPDF_Page_Rectangle(p, HPDF_REAL(x), HPDF_REAL(ALTO_PAGINA - y - alto), HPDF_REAL(ancho), HPDF_REAL(alto));
    HPDF_Page_Fill(p);
    m->revisar();
    return *this;
}

// libharu takes the owner password first and the user password second, hence the swapped order.
// The encryption mode can only be set once a password is, and 16 bytes gives a 128-bit key for
// revision 3.
EscritorPdf& EscritorPdf::contrasena(const QString& usuario, const QString& propietario) {
    const QByteArray u = usuario.toLatin1(), p = propietario.toLatin1();
    HPDF_SetPassword(m->pdf, p.constData(), u.constData());
    HPDF_SetEncryptionMode(m->pdf, HPDF_ENCRYPT_R3, 16);
    m->revisar();
    return *this;
}

// The text is converted exactly as texto converts it so widths match what is drawn.
// HPDF_Font_TextWidth measures in thousandths of the font size: width 2000 at size 9 gives 18
// points.
double EscritorPdf::ancho(const QString& t, double tam) const {
    const QByteArray b = winansi(t);
    const HPDF_TextWidth tw =
        HPDF_Font_TextWidth(m->fuente, reinterpret_cast<const HPDF_BYTE*>(b.constData()), HPDF_UINT(b.size()));
    return double(tw.width) * tam / 1000.0;
}

// A document with no page gets a blank one before saving. Fails on a bad save status or on any
// error recorded earlier, even when the save itself returned HPDF_OK.
void EscritorPdf::guardar(const QString& ruta) {
    if (!m->pagina) pagina();
    // encodeName turns the path into the local file-system encoding libharu expects.
    const QByteArray r = QFile::encodeName(ruta);
    if (HPDF_SaveToFile(m->pdf, r.constData()) != HPDF_OK || !m->error.empty())
        throw std::runtime_error("libharu: no se pudo guardar " + r.toStdString() + ": " + m->error);
}

// One page per list, lines starting at (50, 60) with the writer's default size and spacing.
void escribir_pdf_lineas(const QString& ruta, const QList<QStringList>& paginas) {
    EscritorPdf w;
    for (const QStringList& p : paginas) {
        w.pagina();
        w.lineas(50, 60, p);
    }
    w.guardar(ruta);
}

// Pages of 20 grey bars and no text: each bar 8 high, 30 apart from y 60, widths cycling 300, 360,
// 420 through k % 3. Zero pages still yields one blank page via guardar.
void escribir_pdf_sin_texto(const QString& ruta, int paginas) {
    EscritorPdf w;
    for (int i = 0; i < paginas; ++i) {
        w.pagina();
        for (int k = 0; k < 20; ++k) w.rectangulo(50, 60 + k * 30, 300 + (k % 3) * 60, 8);
    }
    w.guardar(ruta);
}

// Lays out page 1 of a CSF whose options pick a header box (recuadro) or a grey block, glued or
// spaced field text, individual or company name, and which chain line appears, then adds filler
// pages up to o.paginas.
void escribir_csf(const QString& ruta, const QString& rfc, const QDate& fecha, const OpcionesCsf& o) {
    EscritorPdf w;
    // A label and its value: glued word after word, or spaced.
    const auto campo = [&](double x, double y, const QString& etiqueta, const QString& valor, double tam) {
        // Glued: the label split on spaces plus the value become separate runs, so "Primer
        // Apellido:" with value X reads "PrimerApellido:X". Spaced: label, a space, value; an
        // empty value leaves just the label after trimmed().
        if (o.palabras_pegadas)
            w.pegado(x, y, etiqueta.split(u' ') + (valor.isEmpty() ? QStringList{} : QStringList{valor}), tam);
        else
            w.texto(x, y, (etiqueta + u' ' + valor).trimmed(), tam);
    };
    w.pagina();
    // Without the box, the grey block covers y 62 to 182, where the boxed variant prints the name,
    // place and date.
    if (!o.recuadro) {
        w.texto(200, 50, QStringLiteral("CONSTANCIA DE SITUACIÓN FISCAL"), 10);
        w.rectangulo(60, 62, 300, 120);
        w.texto(60, 196, QStringLiteral("Lugar y Fecha de Emisión"), 8);
    } else {
        w.texto(200, 50, QStringLiteral("CÉDULA DE IDENTIFICACIÓN FISCAL"), 10);
        w.texto(60, 72, rfc, 10);
        w.texto(330, 72, QStringLiteral("CONSTANCIA DE SITUACIÓN FISCAL"), 10);
        w.texto(60, 92, QStringLiteral("Registro Federal de Contribuyentes"), 8);
    }

    // Header name with real spaces, wrapped in two lines; its second line runs
    // on into the place of issue; day and month end one line and the year
    // stands two lines lower with the label between them.
    QString visible = o.razon_social;
    QStringList partes;
    if (o.persona_fisica) {
        // For individuals razon_social holds given names and both surnames separated by '|'.
        // Missing parts are padded with empty strings so partes[0..2] always exist; parts past the
        // third are ignored. "A B|C|" shows as "A B C".
        partes = o.razon_social.split(u'|');
        while (partes.size() < 3) partes.append(QString());
        visible = QStringList{partes[0], partes[1], partes[2]}.join(u' ').simplified();
    }
    if (o.recuadro) {
        const auto [n1, n2] = partir_nombre(visible);
        // value() yields an empty string when " , " is absent, so the whole place then rides on
        // the second name line and the third line starts with the date.
        const QStringList lugar = o.lugar.split(QStringLiteral(" , "));
        w.texto(60, 112, n1, 10);
        // trimmed() drops the leading space when the name fits on one line and n2 is empty.
        w.texto(60, 126, (n2 + u' ' + lugar.value(0) + QStringLiteral(" ,")).trimmed(), 10);
        // The year is drawn alone at y 168, with the label at 154 between it and this line.
        w.texto(60, 140,
                (lugar.value(1) + QStringLiteral(" A %1 DE %2 DE")
                                      .arg(fecha.day(), 2, 10, QLatin1Char('0'))
                                      .arg(QString::fromLatin1(MESES_MIN[fecha.month() - 1]).toUpper()))
                    .trimmed(),
                10);
        w.texto(60, 154, QStringLiteral("Lugar y Fecha de Emisión"), 8);
        w.texto(60, 168, QString::number(fecha.year()), 10);
        w.texto(60, 186, QStringLiteral("Nombre, denominación o razón"), 8);
        w.texto(60, 196, QStringLiteral("social"), 8);
        w.texto(60, 216, QStringLiteral("idCIF: ") + o.folio, 9);
        w.texto(400, 216, QStringLiteral("VALIDA TU INFORMACIÓN"), 8);
        w.texto(400, 226, QStringLiteral("FISCAL"), 8);
    }

    // Identification block: by default drawn run after run without gaps, so it
    // reads glued; the name's value is glued too when the box is there to
    // give its spaced form.
    campo(40, 250, QStringLiteral("Datos de Identificación del Contribuyente:"), QString(), 10);
    campo(40, 266, QStringLiteral("RFC:"), rfc, 9);
    if (o.persona_fisica) {
        // Name parts lose their spaces in both modes; only the boxed header shows them spaced.
        campo(40, 280, QStringLiteral("Nombre (s):"), pegar(partes[0]), 9);
        campo(40, 294, QStringLiteral("Primer Apellido:"), pegar(partes[1]), 9);
        campo(40, 308, QStringLiteral("Segundo Apellido:"), pegar(partes[2]), 9);
    } else {
        // Without the box the company name keeps its spaces here, since this is the only place it
        // appears on the page.
        campo(40, 280, QStringLiteral("Denominación/Razón Social:"),
              o.recuadro && o.palabras_pegadas ? pegar(o.razon_social) : o.razon_social, 9);
        campo(40, 294, QStringLiteral("Régimen Capital:"), QStringLiteral("SOCIEDADANONIMADECAPITALVARIABLE"), 9);
    }
    campo(40, 322, QStringLiteral("Fecha inicio de operaciones:"), QStringLiteral("05DEMAYODE2005"), 9);
    campo(40, 336, QStringLiteral("Estatus en el padrón:"), QStringLiteral("ACTIVO"), 9);
    campo(40, 360, QStringLiteral("Datos del domicilio registrado"), QString(), 10);
    // Address and activity lines go through texto, so they look the same in glued and spaced mode.
    w.texto(40, 376, QStringLiteral("Código Postal:66220"), 9);
    w.texto(300, 376, QStringLiteral("Tipo de Vialidad: CALLE"), 9);
    campo(40, 400, QStringLiteral("Actividades Económicas:"), QString(), 10);
    w.texto(40, 414, QStringLiteral("1    Otros servicios profesionales, científicos y técnicos    100"), 9);
    campo(40, 438, QStringLiteral("Regímenes:"), QString(), 10);
    w.texto(40, 452, QStringLiteral("Régimen General de Ley Personas Morales    05/05/2005"), 9);
    campo(40, 476, QStringLiteral("Obligaciones:"), QString(), 10);
    w.texto(40, 490, QStringLiteral("Declaración anual de ISR del ejercicio Personas morales.    05/05/2005"), 9);

    const QString sello = QStringLiteral("200001088888800000031||");
    const double yc = 640;
    // The chain line appears only with the box; without it o.cadena is ignored.
    switch (o.recuadro ? o.cadena : CadenaCsf::NINGUNA) {
    // yyyy/MM/dd date with a fixed time, then the rfc and the title, closed by sello.
    case CadenaCsf::CON_HORA:
        w.texto(40, yc, QStringLiteral("Cadena Original Sello:"), 8);
        w.texto(140, yc,
                QStringLiteral("||%1|%2|CONSTANCIA DE SITUACIÓN FISCAL|")
                        .arg(fecha.toString(QStringLiteral("yyyy/MM/dd")) + QStringLiteral(" 18:12:36"), rfc) +
                    sello,
                7);
        break;
    // Same content as CON_HORA, broken after "CONSTANCIA DE" and continued 10 lower at the same x.
    case CadenaCsf::PARTIDA:
        w.texto(40, yc, QStringLiteral("Cadena Original Sello:"), 8);
        w.texto(140, yc,
                QStringLiteral("||%1 18:12:36|%2|CONSTANCIA DE").arg(fecha.toString(QStringLiteral("yyyy/MM/dd")), rfc),
                7);
        w.texto(140, yc + 10, QStringLiteral("SITUACIÓN FISCAL|") + sello, 7);
        break;
    // Like CON_HORA without the time.
    case CadenaCsf::SOLO_FECHA:
        w.texto(40, yc, QStringLiteral("Cadena Original Sello:"), 8);
        w.texto(140, yc,
                QStringLiteral("||%1|%2|CONSTANCIA DE SITUACIÓN FISCAL|")
                        .arg(fecha.toString(QStringLiteral("yyyy/MM/dd")), rfc) +
                    sello,
                7);
        break;
    case CadenaCsf::NINGUNA: break;
    }
    w.texto(40, 670, QStringLiteral("Sello Digital:"), 8);
    w.texto(140, 670, QStringLiteral("gk8U0bZULsu9JoLroGLw+HcyozY15MvYkzMgXE1G//hwDPogTo4kROh35+Eo"), 7);
    // Page 1's footer uses the bracketed form, and the filler pages repeat it.
    w.texto(260, 760, QStringLiteral("Página [1] de [%1]").arg(o.paginas), 8);
    paginas_extra(w, 2, o.paginas, QStringLiteral("Página [%1] de [%2]"));
    w.guardar(ruta);
}

void escribir_opinion_sat(const QString& ruta, const QString& rfc, const QDate& fecha, const OpcionesOpinionSat& o) {
    // Any sentido other than POSITIVO or NEGATIVO maps to the no-opinion word and to the letter S.
    const QString palabra = o.sentido == Sentido::POSITIVO   ? QStringLiteral("POSITIVO")
                            : o.sentido == Sentido::NEGATIVO ? QStringLiteral("NEGATIVO")
                                                             : QStringLiteral("SIN OPINIÓN");
    const QString letra = o.sentido == Sentido::POSITIVO   ? QStringLiteral("P")
                          : o.sentido == Sentido::NEGATIVO ? QStringLiteral("N")
                                                           : QStringLiteral("S");
    EscritorPdf w;
    w.pagina();
    w.texto(150, 50, QStringLiteral("Opinión del cumplimiento de obligaciones fiscales"), 12);
    // Two-column table: name wrapped in two lines, verdict in the right-hand
    // cell on the baseline of the first name line.
    w.texto(60, 90, QStringLiteral("Nombre, denominación o razón social"), 9);
    w.texto(460, 90, QStringLiteral("Sentido"), 9);
    const auto [n1, n2] = partir_nombre(o.razon_social);
    w.texto(60, 108, n1, 9);
    w.texto(460, 108, palabra, 9);
    // A one-word name has no second line to draw.
    if (!n2.isEmpty()) w.texto(60, 120, n2, 9);
    w.texto(60, 146, QStringLiteral("RFC"), 9);
    w.texto(300, 146, QStringLiteral("Folio"), 9);
    w.texto(60, 160, rfc, 9);
    w.texto(300, 160, o.folio, 9);
    w.texto(60, 186, QStringLiteral("Fecha y hora de emisión"), 9);
    w.texto(60, 200, en_letra(fecha) + QStringLiteral(" a las 16:17 horas"), 9);
    // Size 8, 12 apart; the empty entry leaves a blank line. Every sentido other than POSITIVO
    // gets the "no se encuentra" wording.
    w.lineas(60, 230,
             {QStringLiteral("Apreciable contribuyente"),
              o.sentido == Sentido::POSITIVO
                  ? QStringLiteral("Se le informa que al momento de esta revisión se encuentra al corriente en los")
                  : QStringLiteral("Se le informa que al momento de esta revisión no se encuentra al corriente en los"),
              QStringLiteral("puntos que revisa la opinión del cumplimiento de obligaciones fiscales."), QString(),
              QStringLiteral("Artículos: 17-D, 32-D del CFF; Reglas 2.1.27., 2.1.28. y 2.1.37. de la RMF.")},
             8, 12);
    // The chain carries rfc, folio, a dd-MM-yyyy date and the one-letter verdict.
    if (o.cadena) {
        w.texto(60, 330, QStringLiteral("Cadena Original"), 9);
        w.texto(60, 344,
                QStringLiteral("||%1|%2|%3|%4||00001088888800000031||")
                    .arg(rfc, o.folio, fecha.toString(QStringLiteral("dd-MM-yyyy")), letra),
                8);
    }
    w.texto(60, 370, QStringLiteral("Sello Digital"), 9);
    w.texto(60, 384, QStringLiteral("n1mDNwVk2P448xArNuqy9RHaIus1hB2ZfbHv2dWlrAL/TEBrwUOfoAb9d2YWHyhnKQfG"), 7);
    w.texto(270, 760, QStringLiteral("Página 1 de %1").arg(o.paginas), 8);
    paginas_extra(w, 2, o.paginas, QStringLiteral("Página %1 de %2"));
    w.guardar(ruta);
}

void escribir_opinion_imss(const QString& ruta, const QString& rfc, const QDate& fecha, const OpcionesOpinionImss& o) {
    // Validity defaults to the issue date.
    const QDate vigencia = o.vigencia.value_or(fecha);
    const QString palabra = o.sentido == Sentido::POSITIVO   ? QStringLiteral("POSITIVA")
                            : o.sentido == Sentido::NEGATIVO ? QStringLiteral("NEGATIVA")
                                                             : QStringLiteral("SIN OPINION");
    EscritorPdf w;
    w.pagina();
    w.texto(400, 40, QStringLiteral("FECHA: ") + en_letra(fecha), 9);
    w.texto(150, 70, QStringLiteral("INSTITUTO MEXICANO DEL SEGURO SOCIAL"), 11);
    w.texto(60, 86, QStringLiteral("Opinión del cumplimiento de obligaciones fiscales en materia de Seguridad Social"),
            10);
    // The RFC is printed a little lower than its label, so it reads on the
    // line under "Folio:".
    w.texto(60, 120, QStringLiteral("Folio: ") + o.folio, 9);
    w.texto(330, 120, QStringLiteral("Clave de R.F.C.:"), 9);
    w.texto(420, 134, rfc, 9);
    w.texto(60, 160, QStringLiteral("Nombre, Denominación o Razón Social: ") + o.razon_social, 9);
    // The verdict in the prose keeps only its first letter upper case: "POSITIVA" becomes
    // "Positiva", "SIN OPINION" becomes "Sin opinion".
    w.lineas(
        60, 190,
        {QStringLiteral("Usted tiene registrado(s) %1 trabajador(es) ante el Instituto.").arg(o.trabajadores),
         QStringLiteral("Revisión practicada el día %1, a las 10:15 horas, en los sistemas del Instituto.")
             .arg(en_letra(fecha)),
         QStringLiteral("Con base en lo anterior se emite opinión %1 en términos del artículo 32-D.")
             .arg(palabra.at(0) + palabra.mid(1).toLower()),
         QStringLiteral("La presente opinión tiene vigencia hasta el %1, 23:59:59 horas.").arg(en_letra(vigencia))},
        9, 14);
    w.texto(60, 300, QStringLiteral("Cadena original:"), 8);
    w.texto(60, 312,
            QStringLiteral("||%1|RFC:%2|NOMBRE:%3|FECHA:%4|")
                .arg(o.folio, rfc, o.razon_social, fecha.toString(QStringLiteral("dd/MM/yyyy"))),
            7);
    w.texto(60, 322, QStringLiteral("Opinion:%1|TRABAJADORES:%2||").arg(palabra).arg(o.trabajadores), 7);
    w.texto(270, 760, QStringLiteral("Página 1 de %1").arg(o.paginas), 8);
    paginas_extra(w, 2, o.paginas, QStringLiteral("Página %1 de %2"));
    w.guardar(ruta);
}

void escribir_infonavit(const QString& ruta, const QString& rfc, const QDate& fecha, const OpcionesInfonavit& o) {
    EscritorPdf w;
    w.pagina();
    // The day is not zero-padded here, unlike en_letra: day 3 prints as "3".
    w.texto(330, 40,
            QStringLiteral("Ciudad de México, a %1 de %2 de %3")
                .arg(fecha.day())
                .arg(QString::fromLatin1(MESES_MIN[fecha.month() - 1]))
                .arg(fecha.year()),
            9);
    w.texto(60, 70, QStringLiteral("Constancia de Situación Fiscal del Instituto del Fondo Nacional de la Vivienda"),
            10);
    w.texto(60, 84, QStringLiteral("para los Trabajadores (INFONAVIT)"), 10);
    // The folio is followed by /year, and the chain at y 300 repeats that same form.
    w.texto(60, 114, QStringLiteral("Folio: %1/%2").arg(o.folio).arg(fecha.year()), 9);
    w.texto(60, 128, QStringLiteral("RFC: ") + rfc, 9);
    w.texto(60, 142, QStringLiteral("Nombre o Razón Social: ") + o.razon_social, 9);
    // con_adeudo alone chooses between the debt and no-debt line.
    w.lineas(60, 172,
             {QStringLiteral("Se hace constar que el patrón, registrado con %1 trabajadores, se encuentra")
                  .arg(o.trabajadores),
              o.con_adeudo ? QStringLiteral("con adeudo en sus aportaciones patronales y amortizaciones.")
                           : QStringLiteral("sin adeudo en sus aportaciones patronales y amortizaciones."),
              QStringLiteral("La presente constancia tiene una vigencia de %1 días naturales a partir de su")
                  .arg(o.dias_vigencia),
              QStringLiteral("fecha de emisión.")},
             9, 14);
    w.texto(60, 300, QStringLiteral("||%1/%2|%3||").arg(o.folio).arg(fecha.year()).arg(rfc), 7);
    w.texto(270, 760, QStringLiteral("Página 1 de %1").arg(o.paginas), 8);
    paginas_extra(w, 2, o.paginas, QStringLiteral("Página %1 de %2"));
    w.guardar(ruta);
}

// Seven decoy documents, each pairing a file name with a label naming what its text mentions;
// every one inserts the given rfc into its lines.
QList<Impostor> impostores(const QString& rfc) {
    const QString imss = QStringLiteral("IMSS"), infonavit = QStringLiteral("INFONAVIT");
    return {
        {QStringLiteral("recibo_nomina_quincena13.pdf"),
         infonavit,
         {QStringLiteral("RECIBO DE NÓMINA (CFDI)    Folio fiscal: 6F1C2A7E-1D2B-4C3A-9E8F-0A1B2C3D4E5F"),
          QStringLiteral("Emisor: TALLERES DEL NORTE SA DE CV    Registro patronal: Y5412345108"),
          QStringLiteral("Empleado: JUAN CARLOS PÉREZ LÓPEZ"), QStringLiteral("RFC: %1    NSS: 43998212345").arg(rfc),
          QStringLiteral("Periodo de pago: 01/07/2026 al 15/07/2026    Días pagados: 15"),
          QStringLiteral("Percepciones    Sueldo    9,250.00"), QStringLiteral("Deducciones    ISR    1,102.35"),
          QStringLiteral("Deducciones    Cuota obrera IMSS    238.40"),
          QStringLiteral("Deducciones    Crédito INFONAVIT    1,385.00"), QStringLiteral("Neto a pagar    6,524.25")}},
        {QStringLiteral("alta_proveedores.pdf"),
         imss,
         {QStringLiteral("LISTA DE DOCUMENTOS PARA ALTA DE PROVEEDORES"),
          QStringLiteral("Proveedor: TALLERES DEL NORTE SA DE CV    RFC: %1").arg(rfc),
          QStringLiteral("Entregue los siguientes documentos vigentes, en PDF:"),
          QStringLiteral("1. Constancia de Situación Fiscal (CSF) con antigüedad no mayor a 30 días."),
          QStringLiteral("2. Opinión del cumplimiento de obligaciones fiscales (32-D del CFF), positiva."),
          QStringLiteral("3. Opinión de cumplimiento en materia de seguridad social (IMSS)."),
          QStringLiteral("4. Constancia de situación fiscal del INFONAVIT."),
          QStringLiteral("Los documentos se revisan en un plazo de 5 días hábiles.")}},
        {QStringLiteral("carta_julio.pdf"),
         QStringLiteral("la opinión 32-D"),
         {QStringLiteral("Monterrey, N.L., a 3 de julio de 2026"), QStringLiteral("TALLERES DEL NORTE SA DE CV"),
          QStringLiteral("RFC: %1").arg(rfc), QStringLiteral("Estimado cliente:"),
          QStringLiteral("Le hacemos llegar su Opinión del cumplimiento de obligaciones fiscales,"),
          QStringLiteral("conforme al artículo 32-D del CFF, emitida en sentido POSITIVO."),
          QStringLiteral("Quedamos a sus órdenes para cualquier aclaración.")}},
        {QStringLiteral("aviso_de_privacidad.pdf"),
         imss,
         {QStringLiteral("AVISO DE PRIVACIDAD INTEGRAL"),
          QStringLiteral("TALLERES DEL NORTE SA DE CV, con RFC %1, es responsable de sus datos.").arg(rfc),
          QStringLiteral("Sus datos se usan para dar de alta al personal ante el Instituto Mexicano"),
          QStringLiteral("del Seguro Social (IMSS) y el Instituto del Fondo Nacional de la Vivienda"),
          QStringLiteral("para los Trabajadores (INFONAVIT), y para cumplir las obligaciones del"),
          QStringLiteral("patrón en materia de seguridad social."),
          QStringLiteral("Derechos ARCO: privacidad@talleresdelnorte.mx")}},
        {QStringLiteral("contrato_servicios.pdf"),
         imss,
         {QStringLiteral("CONTRATO DE PRESTACIÓN DE SERVICIOS"),
          QStringLiteral("DÉCIMA. EL PRESTADOR, con RFC %1, entregará cada mes al CLIENTE la").arg(rfc),
          QStringLiteral("opinión positiva de cumplimiento en materia de seguridad social del IMSS"),
          QStringLiteral("y la opinión positiva del SAT a que se refiere el artículo 32-D del CFF,"),
          QStringLiteral("y acreditará estar sin adeudos ante el INFONAVIT."),
          QStringLiteral("DÉCIMA PRIMERA. El contrato tendrá vigencia hasta el 31 de diciembre de 2026.")}},
        {QStringLiteral("estado_de_cuenta_julio.pdf"),
         imss,
         {QStringLiteral("ESTADO DE CUENTA    BANCO DEL NORTE    Cuenta: 0123456789"),
          QStringLiteral("Titular: TALLERES DEL NORTE SA DE CV    RFC: %1").arg(rfc),
          QStringLiteral("Fecha    Concepto    Cargo    Abono"),
          QStringLiteral("03/07    DEPÓSITO CLIENTE REF 88123        45,000.00"),
          QStringLiteral("17/07    PAGO IMSS INSTITUTO MEXICANO DEL SEGURO SOCIAL    18,230.00"),
          QStringLiteral("18/07    COMISIÓN SPEI    6.00")}},
        {QStringLiteral("solicitud_datos.pdf"),
         QStringLiteral("la constancia"),
         {QStringLiteral("Asunto: actualización de datos fiscales"), QStringLiteral("Estimado proveedor:"),
          QStringLiteral("Para programar sus pagos necesitamos su Constancia de Situación Fiscal"),
          QStringLiteral("reciente del RFC %1, con su idCIF visible, en PDF.").arg(rfc)}},
    };
}

// Writes the decoy as a one-page PDF and returns its path; carpeta is joined with '/' as given.
QString escribir_impostor(const QString& carpeta, const Impostor& i) {
    const QString ruta = carpeta + QLatin1Char('/') + i.archivo;
    escribir_pdf_lineas(ruta, {i.lineas});
    return ruta;
}

// Each known type is written with default options except the page count.
void escribir_documento(const QString& ruta, TipoDoc tipo, const QString& rfc, const QDate& fecha, int paginas) {
    switch (tipo) {
    case TipoDoc::CSF: {
        OpcionesCsf o;
        o.paginas = paginas;
        escribir_csf(ruta, rfc, fecha, o);
        return;
    }
    case TipoDoc::OPINION_SAT: {
        OpcionesOpinionSat o;
        o.paginas = paginas;
        escribir_opinion_sat(ruta, rfc, fecha, o);
        return;
    }
    case TipoDoc::OPINION_IMSS: {
        OpcionesOpinionImss o;
        o.paginas = paginas;
        escribir_opinion_imss(ruta, rfc, fecha, o);
        return;
    }
    case TipoDoc::OPINION_INFONAVIT: {
        OpcionesInfonavit o;
        o.paginas = paginas;
        escribir_infonavit(ruta, rfc, fecha, o);
        return;
    }
    // DESCONOCIDO leaves the switch and gets a plain letter carrying the rfc and date.
    case TipoDoc::DESCONOCIDO: break;
    }
    EscritorPdf w;
    w.pagina();
    w.lineas(60, 60,
             {QStringLiteral("Estimado cliente:"),
              QStringLiteral("Le hacemos llegar el resumen del mes con el detalle de sus pagos."),
              QStringLiteral("Referencia %1, %2.").arg(rfc, fecha.toString(QStringLiteral("dd/MM/yyyy")))});
    // Filler pages from 2 carry a "Hoja" footer; page 1 has none.
    paginas_extra(w, 2, paginas, QStringLiteral("Hoja %1 de %2"));
    w.guardar(ruta);
}

}  // namespace tessivo::pruebas

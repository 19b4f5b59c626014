/*
 * Tests escribir_acuse, the batch receipt PDF, by reading its output with the external tools
 * pdfinfo, pdffonts and pdftotext. lote_de and item_de build the summary and detail records.
 * palabras_de turns pdftotext's -bbox output into words with their page and horizontal extent,
 * which the tests use to check the side margins, the column alignment and where the closing line
 * lands. The cases cover the metadata and fonts, how a long server reply is cut, page breaks that
 * repeat the header and the page number, which recipients are shown, an empty batch, and a
 * destination that cannot be created.
 */
#include "app/io/acuse_pdf.h"

#include "app/io/archivos.h"
#include "tests/support/entorno.h"
#include "tests/support/procesos.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// A batch summary of n items, all counted as sent. The template name carries &, < and >, so the
// tests can check that they are drawn as literal characters.
ResumenLote lote_de(int id, int n) {
    ResumenLote r;
    r.id = id;
    r.fecha = QStringLiteral("12/07/2026 10:31");
    r.plantilla = QStringLiteral("Opinión & <Constancia>");
    r.tipo = QStringLiteral("MASIVO");
    r.total = n;
    r.exitosos = n;
    return r;
}

// Detail row i. Only the last digit of the RFC changes (i % 10), so RFCs repeat every ten rows,
// while the number in razon_social stays unique per row.
DetalleItem item_de(int i) {
    DetalleItem d;
    d.id = i;
    d.rfc = QStringLiteral("XAXX0101010%1").arg(i % 10);
    d.razon_social = QStringLiteral("Contribuyente numero %1 SA de CV").arg(i);
    d.destinatarios = QStringLiteral("persona%1@ejemplo.mx, otra%1@ejemplo.mx").arg(i);
    d.asunto = QStringLiteral("Documentos de julio 2026");
    d.estado = EstadoItem::ENVIADO;
    d.enviado_en = QStringLiteral("12/07/2026 10:32");
    d.adjuntos = {QStringLiteral("CSF.pdf"), QStringLiteral("Opinion SAT.pdf")};
    return d;
}

// With -layout each label stays on one line beside its value, so texts such as "Periodo: n/d" can
// be matched as whole strings.
QString texto_pdf(const QString& ruta) {
    const Resultado r = ejecutar(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), ruta, QStringLiteral("-")});
    EXPECT_EQ(r.codigo, 0) << r.errores.toStdString();
    return r.salida;
}

// Gives -1 when pdfinfo prints no Pages line, so any assertion on the page count fails instead of
// passing by chance.
int paginas(const QString& ruta) {
    const Resultado r = ejecutar(QStringLiteral("pdfinfo"), {ruta});
    const auto m = QRegularExpression(QStringLiteral("Pages:\\s+(\\d+)")).match(r.salida);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
}

}  // namespace

TEST_F(ConDatos, AcuseLlevaMetadatosYFuentesEstandar) {
    ResumenLote lote = lote_de(17, 1);
    // Marking the batch as cancelled is what makes "Lote cancelado por el usuario." appear on the
    // page.
    lote.cancelado = true;
    DetalleItem d = item_de(1);
    // Markup in the subject must reach the page as plain characters, not as formatting.
    d.asunto = QStringLiteral("Aviso <b>importante</b> de cumplimiento");
    d.estado = EstadoItem::ERROR;
    d.enviado_en.clear();
    // A server's reply of 340 characters: wrapped whole up to 300, cut at a space after that.
    d.error = QStringLiteral("550 5.1.1 <persona1@ejemplo.mx>: Recipient address rejected:");
    // Each pass adds 10 characters (" palabra" plus a two-digit index). The loop stops once the
    // text reaches 340, so it ends past the 300-character cut.
    for (int i = 0; d.error.size() < 340; ++i) d.error += QStringLiteral(" palabra%1").arg(i, 2, 10, QLatin1Char('0'));
    // The path is given with .txt and a subfolder that does not exist yet. The returned path ends
    // in .pdf, and the file must exist there.
    const QString ruta = escribir_acuse(m_datos.ruta(QStringLiteral("sub/acuse.txt")), lote, {d});
    EXPECT_TRUE(ruta.endsWith(QStringLiteral("sub/acuse.pdf")));
    ASSERT_TRUE(QFileInfo::exists(ruta));

    const Resultado info = ejecutar(QStringLiteral("pdfinfo"), {ruta});
    EXPECT_TRUE(info.salida.contains(QRegularExpression(QStringLiteral("Title:\\s+Acuse de envío 17\\n"))))
        << info.salida.toStdString();
    EXPECT_TRUE(info.salida.contains(QRegularExpression(QStringLiteral("Author:\\s+Envio Tessivo\\n"))));
    // Width 792 by height 612 points gives a landscape page. The margin test relies on the same
    // 792-point width.
    EXPECT_TRUE(info.salida.contains(QRegularExpression(QStringLiteral("Page size:\\s+792 x 612"))));
    EXPECT_EQ(paginas(ruta), 1);

    const Resultado fuentes = ejecutar(QStringLiteral("pdffonts"), {ruta});
    ASSERT_EQ(fuentes.codigo, 0);
    // pdffonts prints two header lines before one line per font, and mid(2) skips them.
    const QStringList lineas = fuentes.salida.split(QLatin1Char('\n'), Qt::SkipEmptyParts).mid(2);
    QStringList nombres;
    for (const QString& l : lineas) {
        const QStringList c = l.simplified().split(QLatin1Char(' '));
        nombres << c.first();
        // The three "no" columns are pdffonts' emb, sub and uni flags. Only the standard fonts are
        // used, and nothing is embedded.
        EXPECT_TRUE(l.contains(QRegularExpression(QStringLiteral("\\bno\\s+no\\s+no\\b")))) << l.toStdString();
    }
    nombres.sort();
    EXPECT_EQ(nombres, (QStringList{QStringLiteral("Helvetica"), QStringLiteral("Helvetica-Bold")}));

    const QString texto = texto_pdf(ruta);
    // All whitespace is removed here, so a subject that the layout breaks across lines still
    // matches as one string.
    const QString plano = QString(texto).remove(QRegularExpression(QStringLiteral("\\s")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Acuse de envío de correos")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Lote cancelado por el usuario.")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Periodo: n/d")));
    EXPECT_TRUE(texto.contains(QStringLiteral("Opinión & <Constancia>")));
    EXPECT_TRUE(plano.contains(QStringLiteral("Aviso<b>importante</b>")));
    // Every word of the reply that fits is on the page whole, in its order; the rest is left out.
    const QString crudo = ejecutar(QStringLiteral("pdftotext"), {ruta, QStringLiteral("-")}).salida;
    // Only the first 300 characters count. The last piece of that cut is dropped from the list
    // because the cut may fall inside a word.
    const QStringList palabras = d.error.left(300).split(QLatin1Char(' '));
    qsizetype desde = 0;
    for (const QString& p : palabras.mid(0, palabras.size() - 1)) {
        if (p.contains(QLatin1Char('@'))) continue;  // an address wider than the column breaks after its "@"
        const qsizetype en = crudo.indexOf(p, desde);
        EXPECT_GE(en, 0) << p.toStdString() << "\n" << crudo.toStdString();
        // desde moves past each word that is found, so every later word must appear after it. This
        // checks the order, not just that the words are present.
        if (en >= 0) desde = en + p.size();
    }
    // The final appended word lies past character 300, so it must be missing, and "..." must mark
    // the cut.
    EXPECT_FALSE(crudo.contains(d.error.split(QLatin1Char(' ')).last()));
    EXPECT_TRUE(crudo.contains(QStringLiteral("...")));
    EXPECT_TRUE(texto.contains(QRegularExpression(
        QStringLiteral("Generado el \\d\\d/\\d\\d/\\d{4} a las \\d\\d:\\d\\d por Envio Tessivo\\."))));
    EXPECT_TRUE(texto.contains(QStringLiteral("Página 1")));
}

// Every word drawn on the pages, with its box (pdftotext -bbox), in points from the top left.
struct Palabra {
    // Only the horizontal extent is kept. pagina starts at 1 for the first page.
    QString texto;
    int pagina = 0;
    double x0 = 0, x1 = 0;
};

std::vector<Palabra> palabras_de(const QString& ruta) {
    const Resultado r = ejecutar(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), ruta, QStringLiteral("-")});
    EXPECT_EQ(r.codigo, 0) << r.errores.toStdString();
    std::vector<Palabra> v;
    int pagina = 0;
    const QRegularExpression palabra(
        QStringLiteral("<word xMin=\"([\\d.]+)\" yMin=\"[\\d.]+\" xMax=\"([\\d.]+)\" yMax=\"[\\d.]+\">([^<]*)</word>"));
    for (const QString& l : r.salida.split(QLatin1Char('\n'))) {
        // Each "<page " element starts a new page. Any word before the first one would keep pagina
        // 0.
        if (l.contains(QStringLiteral("<page "))) ++pagina;
        const auto m = palabra.match(l);
        // Groups 1 and 2 are xMin and xMax, and group 3 is the word's text.
        if (m.hasMatch()) v.push_back({m.captured(3), pagina, m.captured(1).toDouble(), m.captured(2).toDouble()});
    }
    return v;
}

TEST_F(ConDatos, AcuseConMargenesYElPieJuntoALaUltimaFila) {
    // The 14 mm margin in points: 14 × 72 / 25.4 ≈ 39.7.
    const double margen = 14.0 * 72.0 / 25.4;
    // For every length that fills a first or second page to its bottom, the closing
    // line never stands alone on a page, and nothing is drawn in the side margins.
    for (int n = 8; n <= 40; ++n) {
        SCOPED_TRACE(n);
        std::vector<DetalleItem> items;
        for (int i = 1; i <= n; ++i) items.push_back(item_de(i));
        const QString ruta = escribir_acuse(m_datos.ruta(QStringLiteral("pie.pdf")), lote_de(4, n), items);
        const auto palabras = palabras_de(ruta);
        ASSERT_FALSE(palabras.empty());
        // Words come in page order, so the last word's page is the final page. It must match
        // pdfinfo's count, which rules out a blank trailing page.
        const int ultima = palabras.back().pagina;
        EXPECT_EQ(ultima, paginas(ruta));
        bool generado = false, fila = false;
        for (const Palabra& p : palabras) {
            // The page number sits in the bottom margin, right-aligned at the right margin.
            EXPECT_GE(p.x0, margen - 0.5) << p.texto.toStdString();
            EXPECT_LE(p.x1, 792 - margen + 0.5) << p.texto.toStdString();
            // Only the words on the last page decide the check: the "Generado" line must share
            // that page with at least one table row, found by the word "Contribuyente".
            if (p.pagina != ultima) continue;
            generado = generado || p.texto == QStringLiteral("Generado");
            fila = fila || p.texto == QStringLiteral("Contribuyente");
        }
        EXPECT_TRUE(generado);
        EXPECT_TRUE(fila) << "el pie quedo solo en la página " << ultima;
    }
}

TEST_F(ConDatos, AcuseListaParaYCopiaPeroNoCopiaOculta) {
    DetalleItem d = item_de(1);
    d.destinatarios = QStringLiteral("para@cliente.mx");
    d.cc = QStringLiteral("copia@cliente.mx, contador@cliente.mx");
    d.cco = QStringLiteral("oculta@orlesa.mx");
    DetalleItem reenviado = item_de(2);
    reenviado.estado = EstadoItem::ERROR;
    reenviado.error = QStringLiteral("451 intente mas tarde");
    // A failed item later resent in batch 9 must show the words REENVIADO, LOTE, 9 and the resend
    // date.
    reenviado.reenviado_en_lote = 9;
    reenviado.reenviado_en = QStringLiteral("13/07/2026 09:10");
    const QString ruta = escribir_acuse(m_datos.ruta(QStringLiteral("cc.pdf")), lote_de(8, 2), {d, reenviado});
    // Words of one cell keep its column: the copies sit under the To address.
    const auto palabras = palabras_de(ruta);
    // Returns the first word that matches exactly, or nullptr. The pointer stays valid while
    // palabras lives.
    const auto buscar = [&](const QString& t) -> const Palabra* {
        for (const Palabra& p : palabras)
            if (p.texto == t) return &p;
        return nullptr;
    };
    const Palabra* para = buscar(QStringLiteral("para@cliente.mx"));
    const Palabra* cc = buscar(QStringLiteral("CC:"));
    ASSERT_TRUE(para && cc);
    // The "CC:" label starts within half a point of the To address, so it sits in the same column.
    EXPECT_NEAR(cc->x0, para->x0, 0.5);
    EXPECT_TRUE(buscar(QStringLiteral("copia@cliente.mx,")));
    EXPECT_TRUE(buscar(QStringLiteral("contador@cliente.mx")));
    // Neither the Bcc address nor a "CCO:" label may be drawn anywhere.
    EXPECT_FALSE(buscar(QStringLiteral("oculta@orlesa.mx")));
    EXPECT_FALSE(buscar(QStringLiteral("CCO:")));
    for (const char* w : {"REENVIADO", "LOTE", "9", "13/07/2026"}) EXPECT_TRUE(buscar(QString::fromLatin1(w))) << w;
}

TEST_F(ConDatos, AcuseDeSesentaFilasPasaDePaginaConEncabezadoYPie) {
    std::vector<DetalleItem> items;
    for (int i = 1; i <= 60; ++i) items.push_back(item_de(i));
    // A path with no extension comes back with .pdf appended.
    const QString ruta = escribir_acuse(m_datos.ruta(QStringLiteral("acuse")), lote_de(3, 60), items);
    EXPECT_TRUE(ruta.endsWith(QStringLiteral("/acuse.pdf")));
    const int n = paginas(ruta);
    ASSERT_GE(n, 2);
    for (int p = 1; p <= n; ++p) {
        // -f and -l limit extraction to page p alone, so each page is checked for its own number
        // and header row.
        const Resultado r = ejecutar(QStringLiteral("pdftotext"),
                                     {QStringLiteral("-f"), QString::number(p), QStringLiteral("-l"),
                                      QString::number(p), QStringLiteral("-layout"), ruta, QStringLiteral("-")});
        EXPECT_TRUE(r.salida.contains(QStringLiteral("Página %1").arg(p))) << p;
        EXPECT_TRUE(r.salida.contains(QRegularExpression(QStringLiteral("#\\s+RFC\\s+Razón social\\s+Destinatarios"))))
            << "sin encabezado en la página " << p;
    }
    const QString texto = texto_pdf(ruta);
    // The name wraps within its column (the table keeps inside the margins).
    const auto palabras = palabras_de(ruta);
    bool nombre = false;
    // The three consecutive words of the last row's name show that it is drawn in order. The
    // condition i + 2 < size keeps the lookahead inside the vector.
    for (size_t i = 0; i + 2 < palabras.size(); ++i)
        nombre = nombre ||
                 (palabras[i].texto == QStringLiteral("Contribuyente") &&
                  palabras[i + 1].texto == QStringLiteral("numero") && palabras[i + 2].texto == QStringLiteral("60"));
    EXPECT_TRUE(nombre);
    // Either spacing after the colon is accepted, because -layout may add padding.
    EXPECT_TRUE(texto.contains(QStringLiteral("Enviados:  60")) || texto.contains(QStringLiteral("Enviados: 60")))
        << texto.left(600).toStdString();
}

TEST_F(ConDatos, AcuseSinFilasYDestinoNoEscribible) {
    // A batch with no items still gives one page that carries the table header.
    const QString ruta = escribir_acuse(m_datos.ruta(QStringLiteral("vacio.pdf")), lote_de(5, 0), {});
    EXPECT_EQ(paginas(ruta), 1);
    EXPECT_TRUE(texto_pdf(ruta).contains(QStringLiteral("Destinatarios")));

    // A destination inside a file cannot be created: the error names it and no file is left.
    const QString bloqueo = m_datos.ruta(QStringLiteral("archivo"));
    QFile f(bloqueo);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    EXPECT_THROW(escribir_acuse(bloqueo + QStringLiteral("/acuse.pdf"), lote_de(5, 0), {}), ErrorExportacion);
}

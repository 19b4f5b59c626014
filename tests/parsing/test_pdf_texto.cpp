// The shape of the extracted text: the readers depend on it line by line.
#include "app/parsing/pdf.h"
#include "app/texto/errores.h"
#include "tests/support/pdf_fixture.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QTemporaryDir>

using namespace tessivo;
using namespace tessivo::pruebas;

// Fixture that gives each test its own temporary folder, removed when the fixture is destroyed, so
// names like a.pdf can repeat from test to test.
class PdfTexto : public ::testing::Test {
protected:
    QString ruta(const QString& nombre) const { return m_dir.filePath(nombre); }
    QTemporaryDir m_dir;
};

TEST_F(PdfTexto, LineasVisualesCeldasYBloquesPegados) {
    // Expected order follows rising y: the title at 100, the pasted block at 150, the two cells at
    // 200 and the label pair at 250. So a smaller y means earlier in reading order, whatever order
    // the calls were made in.
    EscritorPdf w;
    w.pagina();
    // Written bottom-up and right-to-left on purpose: the output must be in reading order.
    w.texto(300, 200, QStringLiteral("POSITIVO"), 10);
    w.texto(60, 200, QStringLiteral("ORLESA SA DE CV"), 10);
    w.texto(60, 100, QStringLiteral("Opinión del cumplimiento"), 10);
    // The three pieces are placed with no gap between them and must come back joined with no
    // separator at all, as the second expected line shows.
    w.pegado(60, 150, {QStringLiteral("Denominación/Razón"), QStringLiteral("Social:"), QStringLiteral("ORLESASADECV")},
             10);
    // A label and its value with a small visible gap, slightly off the baseline.
    w.texto(60, 250, QStringLiteral("RFC:"), 10);
    // The value starts 3 units past the label's measured width and sits one unit off the label's
    // baseline. It must still join the label's line, with the gap turned into exactly one space.
    w.texto(60 + w.ancho(QStringLiteral("RFC:"), 10) + 3, 251, QStringLiteral("ORL0505057K2"), 10);
    w.guardar(ruta(QStringLiteral("a.pdf")));

    const TextoPdf t = extraer_texto(ruta(QStringLiteral("a.pdf")));
    EXPECT_EQ(t.paginas, 1);
    const QStringList lineas = t.texto.split(u'\n');
    // Four lines, one per distinct y; the cells at y 200 share a single line.
    ASSERT_EQ(lineas.size(), 4) << t.texto.toStdString();
    EXPECT_EQ(lineas[0], QStringLiteral("Opinión del cumplimiento"));
    EXPECT_EQ(lineas[1], QStringLiteral("Denominación/RazónSocial:ORLESASADECV"));
    // Side-by-side cells: one line, apart by whitespace, left cell first.
    EXPECT_TRUE(lineas[2].startsWith(QStringLiteral("ORLESA SA DE CV ")));
    EXPECT_TRUE(lineas[2].endsWith(QStringLiteral(" POSITIVO")));
    // simplified() collapses the run of whitespace between the cells, so any gap width passes as
    // long as both cells are present and the left one comes first.
    EXPECT_EQ(lineas[2].simplified(), QStringLiteral("ORLESA SA DE CV POSITIVO"));
    EXPECT_EQ(lineas[3], QStringLiteral("RFC: ORL0505057K2"));
}

TEST_F(PdfTexto, PaginasUnidasPorUnSaltoYPaginaEnBlanco) {
    // Pages are joined by one line break and a blank page adds an empty string: "Primera
    // línea\nSegunda línea" + "\n" + "" gives the trailing break, and "uno" + "\n" + "" + "\n" +
    // "tres" gives "uno\n\ntres". No break follows the last page.
    escribir_pdf_lineas(ruta(QStringLiteral("b.pdf")),
                        {{QStringLiteral("Primera línea"), QStringLiteral("Segunda línea")}, {}});
    const TextoPdf t = extraer_texto(ruta(QStringLiteral("b.pdf")));
    EXPECT_EQ(t.paginas, 2);
    EXPECT_EQ(t.texto, QStringLiteral("Primera línea\nSegunda línea\n"));

    escribir_pdf_lineas(ruta(QStringLiteral("c.pdf")), {{QStringLiteral("uno")}, {}, {QStringLiteral("tres")}});
    const TextoPdf c = extraer_texto(ruta(QStringLiteral("c.pdf")));
    EXPECT_EQ(c.paginas, 3);
    EXPECT_EQ(c.texto, QStringLiteral("uno\n\ntres"));
}

TEST_F(PdfTexto, EscaneadoSoloEspacios) {
    // Pages with no text layer still count as pages, but their text is whitespace only, so callers
    // must trim before treating it as empty.
    escribir_pdf_sin_texto(ruta(QStringLiteral("s.pdf")), 2);
    const TextoPdf t = extraer_texto(ruta(QStringLiteral("s.pdf")));
    EXPECT_EQ(t.paginas, 2);
    EXPECT_TRUE(t.texto.trimmed().isEmpty());
}

TEST_F(PdfTexto, ArchivosIlegiblesDanErrorEnEspanol) {
    QFile vacio(ruta(QStringLiteral("vacio.pdf")));
    ASSERT_TRUE(vacio.open(QIODevice::WriteOnly));
    vacio.close();
    QFile texto(ruta(QStringLiteral("texto.pdf")));
    ASSERT_TRUE(texto.open(QIODevice::WriteOnly));
    texto.write("esto no es un PDF\n");
    texto.close();
    EscritorPdf w;
    w.texto(60, 60, QStringLiteral("secreto"));
    w.contrasena(QStringLiteral("usuario"), QStringLiteral("dueño"));
    w.guardar(ruta(QStringLiteral("cifrado.pdf")));

    // Empty file, non-PDF bytes, user-password encryption and a missing path must each throw
    // ErrorLectura with a message. Any other exception type escapes the catch and fails the test.
    for (const char* n : {"vacio.pdf", "texto.pdf", "cifrado.pdf", "no-existe.pdf"}) {
        try {
            extraer_texto(ruta(QString::fromLatin1(n)));
            ADD_FAILURE() << n << " se leyó sin error";
        } catch (const ErrorLectura& e) {
            EXPECT_FALSE(e.mensaje().isEmpty()) << n;
        }
    }
}

TEST_F(PdfTexto, CifradoSinContrasenaDeUsuarioSeLee) {
    // Portals often protect their PDFs with an owner password only; those open fine.
    EscritorPdf w;
    w.texto(60, 60, QStringLiteral("visible"));
    // An empty user password with an owner password set: the text must come back without any
    // password being supplied.
    w.contrasena(QString(), QStringLiteral("dueño"));
    w.guardar(ruta(QStringLiteral("p.pdf")));
    EXPECT_EQ(extraer_texto(ruta(QStringLiteral("p.pdf"))).texto, QStringLiteral("visible"));
}

// The parse driver: reader order, file-name fallbacks and the order of warnings.
#include "app/parsing/clasificador.h"
#include "app/texto/errores.h"
#include "tests/support/entorno.h"
#include "tests/support/pdf_fixture.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {
// Warning expected when a PDF has pages but no extractable text. The whole list of warnings is
// compared string for string, so the parser's wording and this constant must change together.
const QString ESCANEADO = QStringLiteral(
    "El PDF no contiene texto (probablemente escaneado). Se requiere carga manual; el OCR no está "
    "soportado.");
// Warning expected when neither the text nor the file name gives an RFC. In the impostor tests it
// always comes second, after the warning built by solo_menciona.
const QString SIN_RFC = QStringLiteral("No se encontró RFC; requiere asignación manual.");

// Builds the warning for a text that names a document kind without having its layout. The mention
// is put in place of %1, for example "INFONAVIT" or "la opinión 32-D", so the caller must pass
// exactly the phrase the parser reports.
QString solo_menciona(const QString& que) {
    return QStringLiteral(
               "El texto menciona %1 pero no tiene la forma del documento; se trata "
               "como desconocido.")
        .arg(que);
}
}  // namespace

// Calls clasificar on raw text only, with no file name and no PDF. Together the cases fix the
// order in which the readers are tried, and show that each reader refuses a text that carries only
// its keywords.
TEST(Clasificador, OrdenDeLectores) {
    // Each text carries the shape of the kind expected, plus the keywords of a
    // later reader, or of an earlier one without its shape.
    struct Caso {
        const char* texto;
        TipoDoc tipo;
    };
    // The first case has the SAT opinion table and the IMSS chain, and must come out as IMSS, so
    // IMSS is asked before SAT. The INFONAVIT case carries an idCIF like a CSF and must stay
    // INFONAVIT, so INFONAVIT is asked before CSF. Reordering the readers breaks these two cases
    // first.
    const Caso casos[] = {
        {"INSTITUTO MEXICANO DEL SEGURO SOCIAL\n"
         "Opinión del cumplimiento de obligaciones fiscales\n"
         "Nombre, denominación o razón social    Sentido\nORLESA SA DE CV    POSITIVO\n"
         "||1720264471208|RFC:ORL0505057K2|\nOpinion:POSITIVA|22||",
         TipoDoc::OPINION_IMSS},
        {"Constancia de Situación Fiscal del Instituto del Fondo Nacional de la Vivienda\n"
         "Folio: 0004419057/2026\nidCIF: 19087732540",
         TipoDoc::OPINION_INFONAVIT},
        {"CÉDULA DE IDENTIFICACIÓN FISCAL\nidCIF: 19087732540", TipoDoc::CSF},
        // Mentions IMSS without being its letter: the next reader is asked.
        {"CÉDULA DE IDENTIFICACIÓN FISCAL\nidCIF: 19087732540\n"
         "Obligaciones ante el Instituto Mexicano del Seguro Social",
         TipoDoc::CSF},
        {"Opinión del cumplimiento de obligaciones fiscales\n"
         "Nombre, denominación o razón social    Sentido\nORLESA SA DE CV    POSITIVO",
         TipoDoc::OPINION_SAT},
        // The SAT test refuses texts about social security even without the IMSS keywords.
        {"Opinión del cumplimiento de obligaciones fiscales; seguridad social\n"
         "Nombre, denominación o razón social    Sentido\nORLESA SA DE CV    POSITIVO",
         TipoDoc::DESCONOCIDO},
        // Keywords alone are not the document.
        {"CÉDULA DE IDENTIFICACIÓN FISCAL", TipoDoc::DESCONOCIDO},
        {"Opinión del cumplimiento de obligaciones fiscales", TipoDoc::DESCONOCIDO},
        {"Estado de cuenta", TipoDoc::DESCONOCIDO},
    };
    // The UTF-8 conversion is needed because the literals hold accented letters. The text is
    // streamed on failure so the failing case can be told apart in the loop.
    for (const auto& c : casos) EXPECT_EQ(clasificar(QString::fromUtf8(c.texto)), c.tipo) << c.texto;
}

// Layouts each kind must survive, and what only looks like them: the
// certificate without its identification box (headings glued or spaced), the
// SAT opinion with its words glued, the IMSS letter with its blocks in another
// order, the INFONAVIT certificate with its words glued.
TEST(Clasificador, VariantesDeMaquetacion) {
    struct Caso {
        const char* texto;
        TipoDoc tipo;
    };
    // Both positive CSF cases have a labelled "RFC:" plus several section headings. The three
    // negative CSF cases show that each of these is refused: the title with only two headings, the
    // headings quoted inside prose, and the headings without the RFC label. The SAT, IMSS and
    // INFONAVIT cases keep their layout with the spaces removed or the blocks reordered.
    const Caso casos[] = {
        {"CONSTANCIADESITUACIÓNFISCAL\nLugaryFechadeEmisión\nDatosdeIdentificacióndelContribuyente:\n"
         "RFC:ORL0505057K2\nDenominación/RazónSocial:ORLESA SA DE CV\nRégimenCapital:SOCIEDADANONIMA\n"
         "Estatusenelpadrón:ACTIVO\nDatosdeldomicilioregistrado\n",
         TipoDoc::CSF},
        {"CONSTANCIA DE SITUACIÓN FISCAL\nLugar y Fecha de Emisión\nRFC:    ORL0505057K2\n"
         "Código Postal:66220    Estatus en el padrón:    ACTIVO\nActividades Económicas:\nRegímenes:\n",
         TipoDoc::CSF},
        // Two headings are not enough; nor are headings quoted inside a sentence.
        {"CONSTANCIA DE SITUACIÓN FISCAL\nRFC: ORL0505057K2\nRégimen Capital: SA\nEstatus en el padrón: ACTIVO\n",
         TipoDoc::DESCONOCIDO},
        {"Envíe su Constancia de Situación Fiscal con RFC: ORL0505057K2, sus Datos de identificación del\n"
         "contribuyente, Régimen capital, Estatus en el padrón, Datos del domicilio registrado,\n"
         "actividades económicas, regímenes y obligaciones.\n",
         TipoDoc::DESCONOCIDO},
        // Without the labelled RFC the headings are a checklist's.
        {"CONSTANCIA DE SITUACIÓN FISCAL\nDatos de Identificación del Contribuyente:\nRégimen Capital:\n"
         "Estatus en el padrón:\nActividades Económicas:\n",
         TipoDoc::DESCONOCIDO},
        {"Opinióndelcumplimientodeobligacionesfiscales\nNombre,denominaciónorazónsocial    Sentido\n"
         "ORLESASADECV    POSITIVO\nRFC    Folio\nORL0505057K2    26NF0657372\n",
         TipoDoc::OPINION_SAT},
        {"||1720264471208|RFC:ORL0505057K2|\nOpinion:POSITIVA|22||\n"
         "Revisión practicada el día 12 de julio de 2026, a las 10:15 horas\nFolio: 1720264471208\n"
         "Opinión del cumplimiento de obligaciones fiscales en materia de Seguridad Social\n",
         TipoDoc::OPINION_IMSS},
        {"ConstanciadeSituaciónFiscaldelInstitutodelFondoNacionaldelaVivienda\nFolio:0004419057/2026\n"
         "RFC:ORL0505057K2\nsinadeudo en sus aportaciones\n",
         TipoDoc::OPINION_INFONAVIT},
    };
    // The loop does not stop at a failure, so one run reports every layout that is misread.
    for (const auto& c : casos) EXPECT_EQ(clasificar(QString::fromUtf8(c.texto)), c.tipo) << c.texto;
}

// Checks tipo_desde_nombre on the file name alone. The cases require matching that ignores case
// and looks at separate tokens. "CSF" counts after an underscore but not with digits glued on
// ("CSF2026"). "OP" counts only before a separator, and "OPTICA" does not count. "32-D" or "32D"
// must end the token ("32DX" fails). "cif" or "constancia" alone means CSF, but "INFONAVIT" in the
// name outranks "Constancia".
TEST(Clasificador, PistasDelNombre) {
    struct Caso {
        const char* nombre;
        TipoDoc tipo;
    };
    const Caso casos[] = {
        {"opinion imss.pdf", TipoDoc::OPINION_IMSS},
        {"Constancia_INFONAVIT.pdf", TipoDoc::OPINION_INFONAVIT},
        {"01_CSF.pdf", TipoDoc::CSF},
        {"cif.2026.pdf", TipoDoc::CSF},
        {"constancia julio.pdf", TipoDoc::CSF},
        {"CSF2026.pdf", TipoDoc::DESCONOCIDO},
        {"OP_2026.pdf", TipoDoc::OPINION_SAT},
        {"x-32-D.pdf", TipoDoc::OPINION_SAT},
        {"x 32D.pdf", TipoDoc::OPINION_SAT},
        {"Opinión de cumplimiento.pdf", TipoDoc::OPINION_SAT},
        {"OPTICA.pdf", TipoDoc::DESCONOCIDO},
        {"32DX.pdf", TipoDoc::DESCONOCIDO},
    };
    for (const auto& c : casos) EXPECT_EQ(tipo_desde_nombre(QString::fromUtf8(c.nombre)), c.tipo) << c.nombre;
}

// Gives each test its own QTemporaryDir, which is deleted with the fixture, so files written in
// one test never reach another. ruta joins a name onto that directory; the name matters because
// parsear_pdf falls back to it for the type and the RFC.
class Driver : public ::testing::Test {
protected:
    QString ruta(const QString& n) const { return m_dir.filePath(n); }
    QTemporaryDir m_dir;
};

// The page holds only a courtesy sentence, so no reader accepts it. Both the type ("op" gives
// OPINION_SAT) and the RFC at the start of the name come from the file name.
TEST_F(Driver, TextoNoConcluyenteCaeAlNombre) {
    const QString r = ruta(QStringLiteral("ORL0505057K2_op_julio.pdf"));
    escribir_pdf_lineas(r, {{QStringLiteral("Estimado cliente, le enviamos su documento.")}});
    const DocumentoParseado d = parsear_pdf(r);
    EXPECT_EQ(d.tipo, TipoDoc::OPINION_SAT);
    EXPECT_EQ(d.rfc.value_or(QString()), QStringLiteral("ORL0505057K2"));
    // A type taken from the name is expected to give confidence 0.6. The two warnings come in this
    // order: first the type fallback, then the RFC fallback.
    EXPECT_DOUBLE_EQ(d.confianza(), 0.6);
    EXPECT_EQ(d.avisos,
              (QStringList{QStringLiteral("Tipo deducido del nombre del archivo; el texto no fue concluyente."),
                           QStringLiteral("RFC tomado del nombre del archivo.")}));
    // A file name never supplies a date, so the date stays empty. paginas still counts the one
    // page that was written, even though its text was useless.
    EXPECT_FALSE(d.fecha_emision.has_value());
    EXPECT_EQ(d.paginas, 1);
}

// Covers three failures: pages with no text, the same with an RFC in the name, and a file that
// starts like a PDF but cannot be parsed.
TEST_F(Driver, EscaneadoYDanado) {
    const QString s = ruta(QStringLiteral("01_CSF.pdf"));
    escribir_pdf_sin_texto(s, 1);
    const DocumentoParseado d = parsear_pdf(s);
    // The type still comes from the "CSF" token in the name, but confidence drops to 0.0, and the
    // only warning is the scanned one. No name-fallback warnings are added on this path.
    EXPECT_EQ(d.tipo, TipoDoc::CSF);
    EXPECT_FALSE(d.rfc.has_value());
    EXPECT_DOUBLE_EQ(d.confianza(), 0.0);
    EXPECT_EQ(d.paginas, 1);
    EXPECT_EQ(d.avisos, QStringList{ESCANEADO});

    const QString e = ruta(QStringLiteral("MOVL820314JT5 escaneo.pdf"));
    escribir_pdf_sin_texto(e, 1);
    const DocumentoParseado de = parsear_pdf(e);
    // The RFC is taken from the name and its origin is recorded as "nombre_archivo", yet the
    // warnings still hold only ESCANEADO. Unlike the inconclusive-text path, no "RFC tomado del
    // nombre" warning is added here.
    EXPECT_EQ(de.rfc.value_or(QString()), QStringLiteral("MOVL820314JT5"));
    EXPECT_EQ(tessivo::texto(de.origen_rfc), QStringLiteral("nombre_archivo"));
    EXPECT_EQ(de.avisos, QStringList{ESCANEADO});

    const QString x = ruta(QStringLiteral("opinion imss.pdf"));
    QFile f(x);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    // A real header followed by a truncated catalogue, so the file exists and looks like a PDF but
    // cannot be read as one.
    f.write("%PDF-1.4\n1 0 obj << /Type /Catalog >> garbage");
    f.close();
    // The second argument is a hash the caller already has. The test expects it in hash_sha256
    // exactly as passed, so a damaged file keeps its identity. The type still comes from the name.
    const DocumentoParseado dx = parsear_pdf(x, QStringLiteral("abc"));
    EXPECT_EQ(dx.tipo, TipoDoc::OPINION_IMSS);
    EXPECT_EQ(dx.paginas, 0);
    EXPECT_EQ(dx.hash_sha256, QStringLiteral("abc"));
    ASSERT_EQ(dx.avisos.size(), 1);
    // A fixed prefix is followed by the reader's own error text, which is not fixed, so only the
    // prefix is checked.
    EXPECT_TRUE(dx.avisos[0].startsWith(QStringLiteral("No se pudo leer el PDF: ")));
}

// The fixture's text names one RFC and the file name another. The text wins and confidence stays
// 1.0, and a single warning names both RFCs so the user can check before sending.
TEST_F(Driver, RfcDelTextoGanaAlNombre) {
    const QString r = ruta(QStringLiteral("MOVL820314JT5.pdf"));
    escribir_csf(r, QStringLiteral("ORL0505057K2"), QDate(2026, 7, 1));
    const DocumentoParseado d = parsear_pdf(r);
    EXPECT_EQ(d.rfc.value_or(QString()), QStringLiteral("ORL0505057K2"));
    EXPECT_DOUBLE_EQ(d.confianza(), 1.0);
    EXPECT_EQ(d.avisos, QStringList{QStringLiteral("El nombre del archivo dice MOVL820314JT5 pero el documento es de "
                                                   "ORL0505057K2. Verifique antes de enviar.")});
}

// A missing file with no hash throws ErrorLectura. Given a hash, the same missing file gives a
// document with one "No se pudo leer el PDF" warning instead.
TEST_F(Driver, SoloUnArchivoSinHashLanza) {
    EXPECT_THROW(parsear_pdf(ruta(QStringLiteral("no-existe.pdf"))), ErrorLectura);
    // With a hash already known, a missing file is just an unreadable PDF.
    const DocumentoParseado d = parsear_pdf(ruta(QStringLiteral("no-existe.pdf")), QStringLiteral("h"));
    ASSERT_EQ(d.avisos.size(), 1);
    EXPECT_TRUE(d.avisos[0].startsWith(QStringLiteral("No se pudo leer el PDF: ")));
}

TEST_F(Driver, LoQueSoloMencionaLosDocumentosNoSeReconoce) {
    // impostores yields letters that name a document kind but lack its layout. Each must come out
    // as DESCONOCIDO with sentido NO_APLICA, and with exactly two warnings in this order: the
    // mention, then SIN_RFC.
    for (const Impostor& i : impostores(QStringLiteral("ORL0505057K2"))) {
        const DocumentoParseado d = parsear_pdf(escribir_impostor(m_dir.path(), i));
        EXPECT_EQ(d.tipo, TipoDoc::DESCONOCIDO) << i.archivo.toStdString();
        // No reader ran: the RFC the paper names is not taken as the taxpayer's.
        EXPECT_FALSE(d.rfc.has_value()) << i.archivo.toStdString();
        EXPECT_EQ(d.sentido, Sentido::NO_APLICA);
        EXPECT_EQ(d.avisos, (QStringList{solo_menciona(i.menciona), SIN_RFC}))
            << i.archivo.toStdString() << ": " << d.avisos.join(u'|').toStdString();
    }
}

TEST_F(Driver, UnImpostorConNombreDeDocumentoCaeAlNombreTrasElAviso) {
    // Picks the impostor that mentions the 32-D opinion and renames it, so the name hints at a SAT
    // opinion and carries its own RFC.
    Impostor carta;
    for (const Impostor& i : impostores(QStringLiteral("ORL0505057K2")))
        if (i.menciona == QStringLiteral("la opinión 32-D")) carta = i;
    carta.archivo = QStringLiteral("MOVL820314JT5 opinion.pdf");
    const DocumentoParseado d = parsear_pdf(escribir_impostor(m_dir.path(), carta));
    // The mention warning comes first; after it the name fallback applies as in
    // TextoNoConcluyenteCaeAlNombre. The RFC in the name is used, not the one printed in the
    // letter.
    EXPECT_EQ(d.tipo, TipoDoc::OPINION_SAT);
    EXPECT_EQ(d.rfc.value_or(QString()), QStringLiteral("MOVL820314JT5"));
    EXPECT_EQ(d.avisos,
              (QStringList{solo_menciona(QStringLiteral("la opinión 32-D")),
                           QStringLiteral("Tipo deducido del nombre del archivo; el texto no fue concluyente."),
                           QStringLiteral("RFC tomado del nombre del archivo.")}));
}

TEST(DocumentosRealesNoDocumentos, AvisoDePrivacidadYProspecto) {
    // Runs against real PDFs read from dir_fixtures_reales, guarded by the requirement macro on
    // the line below.
    TESSIVO_REQUIERE_FIXTURES_REALES();
    const QDir dir(dir_fixtures_reales());
    for (const char* n : {"no_documento_aviso_privacidad.pdf", "no_documento_prospecto_colocacion.pdf"}) {
        const DocumentoParseado d = parsear_pdf(dir.filePath(QString::fromLatin1(n)));
        // Both files mention INFONAVIT without being its certificate. Their names carry no hint,
        // so nothing falls back: the type stays unknown, there is no RFC and no date, and the
        // warnings are the mention followed by SIN_RFC.
        EXPECT_EQ(d.tipo, TipoDoc::DESCONOCIDO) << n;
        EXPECT_EQ(d.avisos, (QStringList{solo_menciona(QStringLiteral("INFONAVIT")), SIN_RFC}))
            << n << ": " << d.avisos.join(u'|').toStdString();
        EXPECT_FALSE(d.fecha_emision.has_value()) << n;
    }
}

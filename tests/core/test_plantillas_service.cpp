// The template service: factory templates, validation on saving, the
// context of one recipient and the rendering of subject and body.
#include "app/core/plantillas_service.h"
#include "app/data/semillas.h"
#include "app/mailer/mensaje.h"
#include "app/texto/texto.h"

#include <gtest/gtest.h>

using namespace tessivo;

namespace {

// Builds a parsed document with only its type, issue date, verdict and folio set. Every other
// field keeps its default, which is all that construir_contexto reads in these tests.
DocumentoParseado doc(TipoDoc tipo, QDate fecha, Sentido sentido, const QString& folio) {
    DocumentoParseado d;
    d.tipo = tipo;
    d.fecha_emision = fecha;
    d.sentido = sentido;
    d.folio = folio;
    return d;
}

// Builds a template from a subject and an HTML body. The fixed name "Prueba" only shows up in
// trace output.
Plantilla plantilla(const QString& asunto, const QString& cuerpo) {
    Plantilla p;
    p.nombre = QStringLiteral("Prueba");
    p.asunto = asunto;
    p.cuerpo_html = cuerpo;
    return p;
}

// Period date handed to construir_contexto. ContextOfOneRecipient shows it renders as "julio 2026"
// in the periodo field.
const QDate JULIO(2026, 7, 1);

}  // namespace

// Every factory template must pass validation, save without naming any variable outside
// NOMBRES_ESTANDAR, and render with no leftover tags against a context that holds one document of
// each kind.
TEST(TemplateService, EveryFactoryTemplateValidatesAndRenders) {
    const TemplateService s;
    const auto& fabrica = semillas::PLANTILLAS();
    ASSERT_FALSE(fabrica.empty());
    // The INFONAVIT entry is present but empty. Templates that mention its fields must still
    // render when that document was never found.
    const DocumentosContexto docs{
        {TipoDoc::CSF, doc(TipoDoc::CSF, QDate(2026, 7, 1), Sentido::NO_APLICA, {})},
        {TipoDoc::OPINION_SAT, doc(TipoDoc::OPINION_SAT, QDate(2026, 7, 2), Sentido::POSITIVO, "25QB7340215")},
        {TipoDoc::OPINION_IMSS, doc(TipoDoc::OPINION_IMSS, QDate(2026, 7, 12), Sentido::NEGATIVO, "504")},
        {TipoDoc::OPINION_INFONAVIT, std::nullopt},
    };
    // The empty contact falls back to the razon social, as ContextOfOneRecipient checks. No extra
    // fields are given, so only the standard names are bound.
    const auto ctx =
        s.construir_contexto("ORL0505057K2", "Perez & Hijos", {}, JULIO, docs, std::nullopt, "Contabilidad Orlesa");
    for (const Plantilla& p : fabrica) {
        SCOPED_TRACE(p.nombre.toStdString());
        // An empty result from validar means the template was accepted. Syntax errors are raised
        // instead, as SyntaxErrorsNameTheLineOfTheirSource shows.
        EXPECT_TRUE(s.validar(p.asunto, p.cuerpo_html).isEmpty());
        const Plantilla guardada = s.preparar_para_guardar(p);
        for (const QString& n : guardada.variables_detectadas())
            EXPECT_TRUE(NOMBRES_ESTANDAR.count(n)) << n.toStdString();
        const auto [asunto, cuerpo] = s.renderizar_plantilla(p, ctx);
        // A newline left in the subject would mean the subject was not folded to one line.
        EXPECT_FALSE(asunto.contains('\n'));
        EXPECT_FALSE(asunto.contains("{{") || cuerpo.contains("{{") || cuerpo.contains("{%"));
        // The razon social holds '&', so finding it verbatim shows that the subject, unlike the
        // body, is not HTML-escaped.
        if (p.asunto.contains("razon_social")) {
            EXPECT_TRUE(asunto.contains("Perez & Hijos"));
        }
        // The preview takes the saved copy, which carries its detected variables, and fills it
        // with built-in example values instead of ctx.
        const auto [asunto_ej, cuerpo_ej] = s.vista_previa_ejemplo(guardada);
        EXPECT_FALSE(asunto_ej.isEmpty());
        EXPECT_FALSE(cuerpo_ej.contains("{{"));
    }
}

// Each unknown name is reported once, sorted and in braces, however often it appears. Here abc and
// nombre_cliente are reported, while the repeated rfc is standard and is not.
TEST(TemplateService, SavingRefusesUnknownVariablesInSortedOrder) {
    const TemplateService s;
    try {
        s.preparar_para_guardar(plantilla("Hola {{ rfc }}", "<p>{{ nombre_cliente }} {{abc}} {{ rfc }}</p>"));
        FAIL() << "sin error";
    } catch (const ErrorPlantilla& e) {
        EXPECT_EQ(e.mensaje(), "La plantilla usa variables que no existen: {{ abc }}, {{ nombre_cliente }}");
    }
    // An extra field of the client is not unknown.
    const std::set<QString> extra{"nombre_cliente", "abc"};
    // Declaring the names as extra client fields makes them acceptable. variables_detectadas then
    // lists standard and extra names together in sorted order.
    const Plantilla p = s.preparar_para_guardar(plantilla("{{ rfc }}", "{{ nombre_cliente }}{{ abc }}"), extra);
    EXPECT_EQ(p.variables_detectadas(), (QStringList{"abc", "nombre_cliente", "rfc"}));
    // Names bound inside the template are not variables of the context.
    EXPECT_TRUE(
        s.validar("", "{% set x = rfc %}{{ x }}{% for d in [1] %}{{ d }}{{ loop.index }}{% endfor %}").isEmpty());
}

// Line numbers are counted within the source that fails. The unclosed if sits on the body's second
// line, so the subject's line does not shift the count.
TEST(TemplateService, SyntaxErrorsNameTheLineOfTheirSource) {
    const TemplateService s;
    try {
        s.validar("Asunto {{ rfc }}", "<p>Hola</p>\n{% if sentido_sat %}<b>ok</b>");
        FAIL() << "sin error";
    } catch (const ErrorPlantilla& e) {
        EXPECT_TRUE(e.mensaje().startsWith("Error de sintaxis en la línea 2: ")) << e.what();
    }
    // The first faulty source stops the search; empty sources are skipped.
    try {
        s.variables_usadas({"", "{{ a", "\n\n{{ b"});
        FAIL() << "sin error";
    } catch (const ErrorPlantilla& e) {
        EXPECT_TRUE(e.mensaje().startsWith("Error de sintaxis en la línea 1: ")) << e.what();
    }
    // renderizar raises the same ErrorPlantilla on bad syntax, so a template that skipped
    // validation still cannot render half-parsed.
    EXPECT_THROW(s.renderizar(QString("{% for %}"), {}), ErrorPlantilla);
}

TEST(TemplateService, ContextOfOneRecipient) {
    const TemplateService s;
    // With no documents, every document field exists as an empty string, and these render as
    // nothing.
    const auto sin_docs = s.construir_contexto("ORL0505057K2", "ORLESA", {}, JULIO);
    for (const char* n : {"fecha_csf", "sentido_sat", "folio_imss", "fecha_opinion_infonavit"})
        EXPECT_EQ(sin_docs.at(n), QString()) << n;
    EXPECT_EQ(s.renderizar(QString("[{{ fecha_csf }}{{ sentido_sat }}{{ folio_imss }}]"), sin_docs), "[]");
    EXPECT_EQ(sin_docs.at("contacto"), "ORLESA");
    EXPECT_EQ(sin_docs.at("periodo"), "julio 2026");
    // fecha_hoy follows the current date and not the period passed in.
    EXPECT_EQ(sin_docs.at("fecha_hoy"), fecha_en_letra(QDate::currentDate()));

    const DocumentosContexto docs{
        {TipoDoc::CSF, doc(TipoDoc::CSF, QDate(2026, 7, 1), Sentido::POSITIVO, "FOLIO-CSF")},
        {TipoDoc::OPINION_SAT, doc(TipoDoc::OPINION_SAT, QDate(2026, 9, 27), Sentido::NO_APLICA, "")},
        {TipoDoc::OPINION_IMSS, doc(TipoDoc::OPINION_IMSS, QDate(), Sentido::SIN_OPINION, "504")},
    };
    // Here the period is nullopt and a contact is given. The extra map both overrides the standard
    // rfc key and adds a new one.
    const auto c = s.construir_contexto("ORL0505057K2", "ORLESA", "Elena Ruiz", std::nullopt, docs,
                                        std::map<QString, QString>{{"rfc", "OTRO"}, {"sucursal", "Norte"}}, "Yo");
    EXPECT_EQ(c.at("fecha_csf"), "1 de julio de 2026");
    EXPECT_EQ(c.at("sentido_sat"), "-");      // a CSF never feeds a verdict
    EXPECT_EQ(c.at("folio_sat"), QString());  // an empty folio leaves it empty
    EXPECT_EQ(c.at("fecha_opinion_sat"), "27 de septiembre de 2026");
    // An invalid QDate leaves the date field empty, while the folio of the same document still
    // comes through.
    EXPECT_EQ(c.at("fecha_opinion_imss"), QString());
    EXPECT_EQ(c.at("sentido_imss"), "Sin opinión");
    EXPECT_EQ(c.at("folio_imss"), "504");
    EXPECT_EQ(c.at("contacto"), "Elena Ruiz");
    EXPECT_EQ(c.at("rfc"), "OTRO");  // extra fields win
    EXPECT_EQ(c.at("sucursal"), "Norte");
    EXPECT_EQ(c.at("remitente"), "Yo");
    const QDate hoy = QDate::currentDate();
    // anio and mes also come from today's date, even though no period was given.
    EXPECT_EQ(c.at("anio"), QString::number(hoy.year()));
    EXPECT_EQ(c.at("mes"), MESES_NOMBRE.at(hoy.month()).toLower());
}

TEST(TemplateService, RenderingKeepsTextAndFoldsOnlyTheSubject) {
    const TemplateService s;
    const auto ctx = s.construir_contexto("ORL0505057K2", "Perez & Hijos <SA>", {}, JULIO);
    const auto [asunto, cuerpo] = s.renderizar_plantilla(
        plantilla("Documentos de\n{{ mes }}  {{ anio }} ", "<p>{{ razon_social }}</p>\n  <p>fin</p>\n"), ctx);
    // The newline and the double space in the subject collapse to single spaces and the trailing
    // space is trimmed: "Documentos de\njulio  2026 " becomes "Documentos de julio 2026".
    EXPECT_EQ(asunto, "Documentos de julio 2026");
    // The body keeps its newlines and indentation exactly. Only the interpolated value is escaped.
    EXPECT_EQ(cuerpo, "<p>Perez &amp; Hijos &lt;SA&gt;</p>\n  <p>fin</p>\n");
    // A missing source renders to an empty string rather than raising.
    EXPECT_EQ(s.renderizar(std::nullopt, ctx), QString());
    // Unknown names render empty; reaching into them or past the sandbox fails.
    EXPECT_EQ(s.renderizar(QString("[{{ desconocida }}]"), ctx), "[]");
    // Attribute names beginning with an underscore are refused by the sandbox, even on a known
    // string value.
    EXPECT_THROW(s.renderizar(QString("{{ rfc._secreto }}"), ctx), motor::ErrorSeguridad);
    EXPECT_THROW(s.renderizar(QString("{{ rfc.__class__ }}"), ctx), motor::ErrorSeguridad);
    // An unknown name alone renders empty, but looking up an attribute on it raises
    // ErrorIndefinido.
    EXPECT_THROW(s.renderizar(QString("{{ desconocida.x }}"), ctx), motor::ErrorIndefinido);
}

// A client's data cannot add markup to the firm's mail: escaped in the HTML
// body (and in its preview), as typed in the subject and the text part.
TEST(TemplateService, ClientDataIsEscapedInTheHtmlBodyOnly) {
    const TemplateService s;
    // The name mixes a tag, an ampersand and both kinds of quote, so each escaped character is
    // checked.
    const QString nombre = QStringLiteral("ACME <img src=\"http://x/y.png\"> & \"Hijos\" 'SA'");
    const auto ctx = s.construir_contexto("ORL0505057K2", nombre, {}, JULIO);
    const Plantilla p = plantilla("Documentos de {{ razon_social }}", "<p>Estimado {{ razon_social }}:</p>");
    const auto [asunto, cuerpo] = s.renderizar_plantilla(p, ctx);
    EXPECT_EQ(asunto, "Documentos de " + nombre);
    EXPECT_EQ(cuerpo,
              "<p>Estimado ACME &lt;img src=&quot;http://x/y.png&quot;&gt; &amp; &quot;Hijos&quot; "
              "&#39;SA&#39;:</p>");
    EXPECT_FALSE(cuerpo.contains("<img"));
    // Converting the escaped body back to text restores the name exactly, so the plain-text part
    // shows what was typed.
    EXPECT_EQ(correo::html_a_texto(cuerpo), "Estimado " + nombre + ":");
    // The preview renders the body the same way.
    Plantilla extra =
        s.preparar_para_guardar(plantilla("{{ sucursal }}", "<p>{{ sucursal }}</p>"), std::set<QString>{"sucursal"});
    // An extra field has no example value, so the preview shows its name in brackets, and the
    // brackets are not escaped.
    EXPECT_EQ(s.vista_previa_ejemplo(extra).second, "<p>[sucursal]</p>");
    // The safe filter skips escaping for its value. The same literal without it is escaped.
    EXPECT_EQ(s.vista_previa_ejemplo(plantilla("", "{{ '<b>'|safe }}{{ '<b>' }}")).second, "<b>&lt;b&gt;");
}

// A preview renders within a small budget: a template made to freeze the
// screen ends with the limit error there, and still renders as a mail.
TEST(TemplateService, PreviewEndsWithinItsBudget) {
    const TemplateService s;
    // Each repeated set nests the list one level deeper with two copies of itself, so 28 rounds
    // give 2^28 leaf positions for the comparison to walk. The preview has to stop on its limit
    // instead.
    const Plantilla bomba =
        plantilla("x", QStringLiteral("{%set a=[a,a]%}").repeated(28) + QStringLiteral("{%if a==a%}x{%endif%}"));
    EXPECT_THROW(s.vista_previa_ejemplo(bomba), motor::ErrorLimite);
    const Plantilla larga = plantilla("x", "{% for i in range(20000) %}.{% endfor %}");
    EXPECT_THROW(s.vista_previa_ejemplo(larga), motor::ErrorLimite);
    const auto ctx = s.construir_contexto("ORL0505057K2", "ORLESA", {}, JULIO);
    // Rendered as a mail, the same loop completes and yields all 20000 dots.
    EXPECT_EQ(s.renderizar_plantilla(larga, ctx).second.size(), 20000);
}

TEST(TemplateService, SamplePreviewUsesExamplesAndBracketsForExtraFields) {
    const TemplateService s;
    Plantilla p = s.preparar_para_guardar(plantilla("{{ periodo }} {{ sucursal }}", "{{ rfc }}|{{ folio_imss }}"),
                                          std::set<QString>{"sucursal"});
    const auto [asunto, cuerpo] = s.vista_previa_ejemplo(p);
    EXPECT_EQ(asunto, "julio 2026 [sucursal]");
    // The example values include the sample RFC and a long sample IMSS folio. The extra field
    // sucursal appears in brackets in the subject.
    EXPECT_EQ(cuerpo, "ORL0505057K2|50417729603184472065318");
}

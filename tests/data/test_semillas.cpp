// Factory templates: texts and the seeding bookkeeping by name.
#include "app/core/plantillas_service.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/data/semillas.h"
#include "tests/support/datos_prueba.h"

#include <algorithm>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

QString aplicadas() {
    return session_scope(
        [](Sesion& s) { return ConfigRepo(s).obtener(QString::fromLatin1(semillas::CLAVE_APLICADAS)); });
}

void fijar(const char* clave, const QString& valor) {
    session_scope([&](Sesion& s) { ConfigRepo(s).fijar(QString::fromLatin1(clave), valor); });
}

QStringList nombres_guardados() {
    QStringList r;
    for (const auto& p : session_scope([](Sesion& s) { return PlantillaRepo(s).listar(); })) r << p.nombre;
    return r;
}

const QString TODAS =
    "[\"Constancia de Situación Fiscal (INFONAVIT)\", \"Constancia de Situación Fiscal (SAT)\", "
    "\"Declaraciones mensuales\", \"Documentos fiscales del periodo (los 4)\", "
    "\"Líneas de pago IMSS, ISR retenciones e ISN\", \"Opinión de Cumplimiento (IMSS)\", "
    "\"Opinión de Cumplimiento 32-D (SAT)\", "
    "\"Opinión de Cumplimiento y Constancia de Situación Fiscal\"]";

}  // namespace

class Semillas : public ConBase {};

TEST_F(Semillas, BaseNuevaRecibeLasOchoYLaSiguienteVezNinguna) {
    EXPECT_EQ(sembrar_si_hace_falta(), 8);
    EXPECT_EQ(aplicadas(), TODAS);
    EXPECT_EQ(
        session_scope([](Sesion& s) { return ConfigRepo(s).obtener(QString::fromLatin1(semillas::CLAVE_SEMILLA)); }),
        "1");
    const auto antes = session_scope([](Sesion& s) { return PlantillaRepo(s).listar(); });
    ASSERT_EQ(antes.size(), 8u);
    EXPECT_EQ(sembrar_si_hace_falta(), 0);

    // Stored as the factory defines them.
    session_scope([](Sesion& s) {
        auto p5 = PlantillaRepo(s).por_nombre("Opinión de Cumplimiento y Constancia de Situación Fiscal");
        ASSERT_TRUE(p5);
        EXPECT_EQ(p5->docs_requeridos_json, R"(["CSF", "OPINION_SAT"])");
        EXPECT_EQ(p5->asunto, "Documentos fiscales de {{ periodo }} — {{ razon_social }}");
        EXPECT_EQ(p5->categoria, "Combinada");
        EXPECT_TRUE(p5->incluir_firma);
        EXPECT_EQ(p5->version, 1);
        EXPECT_EQ(p5->variables_detectadas_json, "[]");
        auto p8 = PlantillaRepo(s).por_nombre("Declaraciones mensuales");
        EXPECT_TRUE(p8->adjuntos_libres);
        EXPECT_EQ(p8->docs_requeridos_json, "[]");
        const QString p =
            "<p style=\"margin:0 0 12px 0;font-family:'Montserrat', 'Segoe UI', "
            "Arial, Helvetica, sans-serif;font-size:14px;color:#1F2328;\">";
        EXPECT_EQ(p8->cuerpo_html, p + "¡Buen día!</p>" + p +
                                       "Le compartimos las declaraciones de {{ razon_social }}, con RFC {{ rfc }}, "
                                       "correspondientes a {{ periodo }}. Los archivos van adjuntos a este "
                                       "correo.</p>" +
                                       p + "Quedamos atentas a cualquier duda o comentario al respecto.</p>" + p +
                                       "Saludos cordiales.</p>");
        auto p3 = PlantillaRepo(s).por_nombre("Opinión de Cumplimiento (IMSS)");
        EXPECT_TRUE(p3->cuerpo_html.contains(
            "<ul style=\"padding-left:20px;margin:0 0 12px 0;\">{% if fecha_opinion_imss %}<li style=\"margin:0 0 "
            "6px 0;font-family:'Montserrat', 'Segoe UI', Arial, Helvetica, "
            "sans-serif;font-size:14px;color:#1F2328;\">Fecha de emisión: {{ fecha_opinion_imss "
            "}}</li>{% endif %}"));
        EXPECT_TRUE(p3->cuerpo_html.contains("</li>{% endif %}</ul><p style="));
    });
}

// Seeding is tracked by the applied-names list, not by what is stored, so templates that were
// removed or renamed after the first run stay gone.
TEST_F(Semillas, BorradasORenombradasNoVuelven) {
    sembrar_si_hace_falta();
    session_scope([](Sesion& s) {
        PlantillaRepo r(s);
        r.eliminar(r.por_nombre("Declaraciones mensuales")->id);
        auto p = r.por_nombre("Opinión de Cumplimiento (IMSS)");
        p->nombre = "Mi IMSS";
        r.guardar(*p);
    });
    // The result is 0 even though neither "Declaraciones mensuales" nor the IMSS name is stored
    // any more, because both are already in the applied list.
    EXPECT_EQ(sembrar_si_hace_falta(), 0);
    // 8 seeded minus 1 deleted leaves 7; the rename changes a name but not the count.
    EXPECT_EQ(nombres_guardados().size(), 7);
    EXPECT_FALSE(nombres_guardados().contains("Opinión de Cumplimiento (IMSS)"));
}

// Setting only the seed marker, with no applied list, makes the database look as if it had been
// seeded before the list was kept.
TEST_F(Semillas, BaseSembradaPorUnaVersionAnterior) {
    fijar(semillas::CLAVE_SEMILLA, "1");
    // With the marker present, the test expects every factory name except the payment-lines one to
    // be created: 7 of the 8.
    EXPECT_EQ(sembrar_si_hace_falta(), 7);
    EXPECT_FALSE(nombres_guardados().contains("Líneas de pago IMSS, ISR retenciones e ISN"));
    // The rewritten list holds 11 names: the 8 current factory names plus 3 that have no current
    // factory entry. The payment-lines name is recorded as applied without being created, so later
    // runs never add it.
    EXPECT_EQ(aplicadas(),
              "[\"Constancia de Situación Fiscal (INFONAVIT)\", "
              "\"Constancia de Situación Fiscal (SAT)\", \"Declaraciones mensuales\", "
              "\"Documentos fiscales del periodo\", \"Documentos fiscales del periodo (los 4)\", "
              "\"Líneas de pago IMSS, ISR retenciones e ISN\", "
              "\"Opiniones de cumplimiento SAT, IMSS e INFONAVIT\", "
              "\"Opinión de Cumplimiento (IMSS)\", \"Opinión de Cumplimiento 32-D (SAT)\", "
              "\"Opinión de Cumplimiento y Constancia de Situación Fiscal\", "
              "\"Solo Constancia de Situación Fiscal\"]");
}

// A user's own template that already holds a factory name takes that slot. Seeding skips it,
// creates the other 7, and leaves the user's subject as it was.
TEST_F(Semillas, PlantillaDelUsuarioConElMismoNombreYListaDanada) {
    session_scope([](Sesion& s) {
        Plantilla p;
        p.nombre = "Declaraciones mensuales";
        p.asunto = "mío";
        PlantillaRepo(s).guardar(p);
    });
    EXPECT_EQ(sembrar_si_hace_falta(), 7);
    EXPECT_EQ(session_scope([](Sesion& s) { return PlantillaRepo(s).por_nombre("Declaraciones mensuales")->asunto; }),
              "mío");
    // The name taken by the user still goes into the applied list, so the list equals TODAS.
    EXPECT_EQ(aplicadas(), TODAS);

    // A damaged list: every factory name that is free comes back, the key is rewritten.
    session_scope([](Sesion& s) {
        PlantillaRepo r(s);
        // One seeded template is removed before the list is damaged, so exactly one factory name
        // is free.
        r.eliminar(r.por_nombre("Constancia de Situación Fiscal (SAT)")->id);
    });
    fijar(semillas::CLAVE_APLICADAS, "[no es json");
    // When the list cannot be parsed, every factory name without a stored template is created
    // again. Seven are still stored, so the result is 1.
    EXPECT_EQ(sembrar_si_hace_falta(), 1);
    EXPECT_TRUE(nombres_guardados().contains("Constancia de Situación Fiscal (SAT)"));
    // After recovery the whole key is written out again from scratch.
    EXPECT_EQ(aplicadas(), TODAS);
}

namespace {

// P is the same paragraph opening tag as the local p in the first test, used to assemble expected
// bodies.
const QString P =
    "<p style=\"margin:0 0 12px 0;font-family:'Montserrat', 'Segoe UI', Arial, Helvetica, "
    "sans-serif;font-size:14px;color:#1F2328;\">";

// The stored template of that factory name.
Plantilla guardada(const QString& nombre) {
    // The optional is dereferenced directly, so callers must pass a name that is stored.
    return *session_scope([&](Sesion& s) { return PlantillaRepo(s).por_nombre(nombre); });
}

// Updates the body through guardar, the same path a user edit takes, so any version handling in
// guardar applies.
void fijar_cuerpo(const QString& nombre, const QString& cuerpo) {
    session_scope([&](Sesion& s) {
        PlantillaRepo r(s);
        auto p = r.por_nombre(nombre);
        p->cuerpo_html = cuerpo;
        r.guardar(*p);
    });
}

// The body earlier versions installed for that factory template.
QString cuerpo_anterior(const QString& nombre) {
    // Finds the factory template by name, then finds the replacement pair whose new body equals
    // that factory body and returns its old body. Returns an empty QString when the name or the
    // pair is not found.
    for (const Plantilla& f : semillas::PLANTILLAS())
        if (f.nombre == nombre)
            for (const auto& [antes, ahora] : semillas::cuerpos_reemplazados())
                if (ahora == f.cuerpo_html) return antes;
    return {};
}

const QString CSF = QStringLiteral("Constancia de Situación Fiscal (SAT)");
const QString CUATRO = QStringLiteral("Documentos fiscales del periodo (los 4)");
const QString COMBINADA = QStringLiteral("Opinión de Cumplimiento y Constancia de Situación Fiscal");

}  // namespace

TEST_F(Semillas, LasNoEditadasDeUnaBaseAnteriorRecibenElTextoCorregido) {
    sembrar_si_hace_falta();
    // As an earlier version left them: the first one exactly as installed.
    const QString antes_csf = cuerpo_anterior(CSF);
    EXPECT_EQ(antes_csf, P + "¡Buen día!</p>" + P +
                             "Le adjuntamos la <b>Constancia de Situación Fiscal</b> de {{ razon_social }}, con RFC "
                             "{{ rfc }}, emitida por el SAT el {{ fecha_csf }}.</p>" +
                             P + "Quedamos atentas a cualquier duda o comentario al respecto.</p>" + P +
                             "Saludos cordiales.</p>");
    // The replacement table holds six old-to-new body pairs.
    ASSERT_EQ(semillas::cuerpos_reemplazados().size(), 6u);  // the six that name documents
    // Puts the three templates back to the bodies an earlier version installed, so each one
    // qualifies for replacement.
    for (const QString& n : {CSF, CUATRO, COMBINADA}) fijar_cuerpo(n, cuerpo_anterior(n));
    // One edited by the user (a single character) and one renamed without editing.
    fijar_cuerpo(COMBINADA, cuerpo_anterior(COMBINADA).replace("Saludos cordiales.", "Saludos cordiales!"));
    session_scope([](Sesion& s) {
        PlantillaRepo r(s);
        // The body is left untouched and only the name changes, which shows that old bodies are
        // matched by body and not by name.
        auto p = r.por_nombre(CUATRO);
        p->nombre = "Mis cuatro";
        r.guardar(*p);
    });
    // The version is recorded so the test can show the upgrade did not rewrite the edited
    // template.
    const int version_editada = guardada(COMBINADA).version;

    // Replacing bodies creates nothing, so the seeding count stays 0.
    EXPECT_EQ(sembrar_si_hace_falta(), 0);
    const auto fabrica = [](const QString& n) {
        for (const Plantilla& f : semillas::PLANTILLAS())
            if (f.nombre == n) return f.cuerpo_html;
        return QString();
    };
    EXPECT_EQ(guardada(CSF).cuerpo_html, fabrica(CSF));
    // The renamed template is still upgraded because its body matched an old installed body.
    EXPECT_EQ(guardada("Mis cuatro").cuerpo_html, fabrica(CUATRO));
    EXPECT_TRUE(guardada(COMBINADA).cuerpo_html.contains("Saludos cordiales!"));
    EXPECT_EQ(guardada(COMBINADA).version, version_editada);
    EXPECT_FALSE(nombres_guardados().contains(CUATRO));  // renamed: not created again

    // Nothing more to do at the next start.
    const int version = guardada(CSF).version;
    EXPECT_EQ(sembrar_si_hace_falta(), 0);
    EXPECT_EQ(guardada(CSF).version, version);
}

// Every factory template is rendered with different sets of documents. No rendered body may
// contain a fragment that an empty variable leaves next to fixed text.
TEST(SemillasRender, UnDocumentoQueNoVaNoDejaSuLineaVacia) {
    const TemplateService s;
    DocumentoParseado opinion;
    opinion.tipo = TipoDoc::OPINION_SAT;
    // This parsed opinion has a date and a verdict but no folio.
    opinion.fecha_emision = QDate(2026, 7, 2);
    opinion.sentido = Sentido::POSITIVO;  // and no folio read
    DocumentoParseado imss;
    imss.tipo = TipoDoc::OPINION_IMSS;
    imss.sentido = Sentido::NEGATIVO;  // and no date read
    // In docs, a type mapped to nullopt must render the same as an absent type. esta and no_esta
    // are texts that must, or must not, appear in the four-document body.
    struct Caso {
        const char* nombre;
        DocumentosContexto docs;
        QStringList esta;
        QStringList no_esta;
    } casos[] = {
        {"ninguno", {}, {}, {"Constancia de Situación Fiscal (SAT)</b>", "32-D (SAT)</b>"}},
        {"solo la opinión del SAT",
         {{TipoDoc::CSF, std::nullopt}, {TipoDoc::OPINION_SAT, opinion}},
         {"<b>Opinión de cumplimiento 32-D (SAT)</b> del 2 de julio de 2026, con sentido Positivo.</li>"},
         {"Constancia de Situación Fiscal (SAT)</b>", "(IMSS)</b>", "(INFONAVIT)</b>"}},
        {"el IMSS sin fecha",
         {{TipoDoc::OPINION_IMSS, imss}},
         {"<b>Opinión de cumplimiento (IMSS)</b>, con sentido Negativo."},
         {}},
    };
    // What an empty variable leaves in the factory texts.
    const QStringList huecos{"el .",      "el <",      "del ,",   " del .",  "folio .", "sentido .",
                             "sentido ,", "sentido <", ": </li>", "<b></b>", "RFC ,"};
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Only the documents change between cases; the RFC, name, empty third argument and date
        // stay the same.
        const auto ctx = s.construir_contexto("ORL0505057K2", "Perez & Hijos", {}, QDate(2026, 7, 1), c.docs);
        for (const Plantilla& p : semillas::PLANTILLAS()) {
            SCOPED_TRACE(p.nombre.toStdString());
            const QString cuerpo = s.renderizar_plantilla(p, ctx).second;
            for (const QString& h : huecos) EXPECT_FALSE(cuerpo.contains(h)) << h.toStdString();
            // Every template is checked for gaps, but only the four-document template is checked
            // against the case's required and forbidden texts.
            if (p.nombre != CUATRO) continue;
            for (const QString& t : c.esta) EXPECT_TRUE(cuerpo.contains(t)) << t.toStdString();
            for (const QString& t : c.no_esta) EXPECT_FALSE(cuerpo.contains(t)) << t.toStdString();
        }
    }
    // The individual certificate without its date still reads as a sentence.
    const QString sin_fecha =
        s.renderizar_plantilla(semillas::PLANTILLAS().front(), s.construir_contexto("ORL0505057K2", "Perez", {}))
            .second;
    // With no date in the context, the first factory template is expected to end the sentence
    // right after the RFC.
    EXPECT_TRUE(sin_fecha.contains("con RFC ORL0505057K2.</p>")) << sin_fecha.toStdString();
}

// A factory template that prints a document's date, verdict or folio asks for
// that document, so that it is looked for and attached.
TEST(SemillasTipos, QuienUsaLasVariablesDeUnTipoLoRequiere) {
    const TemplateService s;
    for (const Plantilla& p : semillas::PLANTILLAS()) {
        SCOPED_TRACE(p.nombre.toStdString());
        const std::set<QString> usadas = s.variables_usadas({p.asunto, p.cuerpo_html});
        const std::vector<TipoDoc> requeridos = p.docs_requeridos();
        for (const DescriptorTipo& d : descriptores())
            for (const VariableDeTipo* v : {&d.fecha, &d.sentido, &d.folio}) {
                if (!v->nombre || !usadas.count(QString::fromUtf8(v->nombre))) continue;
                EXPECT_NE(std::find(requeridos.begin(), requeridos.end(), d.tipo), requeridos.end()) << v->nombre;
            }
    }
}

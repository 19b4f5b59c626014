// Factory templates: texts and the seeding bookkeeping by name.
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/data/semillas.h"
#include "tests/support/datos_prueba.h"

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
            "<ul style=\"padding-left:20px;margin:0 0 12px 0;\"><li style=\"margin:0 0 6px "
            "0;font-family:'Montserrat', 'Segoe UI', Arial, Helvetica, "
            "sans-serif;font-size:14px;color:#1F2328;\">Fecha de emisión: {{ fecha_opinion_imss "
            "}}</li>"));
        EXPECT_TRUE(p3->cuerpo_html.contains("</li></ul><p style="));
    });
}

TEST_F(Semillas, BorradasORenombradasNoVuelven) {
    sembrar_si_hace_falta();
    session_scope([](Sesion& s) {
        PlantillaRepo r(s);
        r.eliminar(r.por_nombre("Declaraciones mensuales")->id);
        auto p = r.por_nombre("Opinión de Cumplimiento (IMSS)");
        p->nombre = "Mi IMSS";
        r.guardar(*p);
    });
    EXPECT_EQ(sembrar_si_hace_falta(), 0);
    EXPECT_EQ(nombres_guardados().size(), 7);
    EXPECT_FALSE(nombres_guardados().contains("Opinión de Cumplimiento (IMSS)"));
}

TEST_F(Semillas, BaseSembradaPorUnaVersionAnterior) {
    fijar(semillas::CLAVE_SEMILLA, "1");
    EXPECT_EQ(sembrar_si_hace_falta(), 7);
    EXPECT_FALSE(nombres_guardados().contains("Líneas de pago IMSS, ISR retenciones e ISN"));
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
    EXPECT_EQ(aplicadas(), TODAS);

    // A damaged list: every factory name that is free comes back, the key is rewritten.
    session_scope([](Sesion& s) {
        PlantillaRepo r(s);
        r.eliminar(r.por_nombre("Constancia de Situación Fiscal (SAT)")->id);
    });
    fijar(semillas::CLAVE_APLICADAS, "[no es json");
    EXPECT_EQ(sembrar_si_hace_falta(), 1);
    EXPECT_TRUE(nombres_guardados().contains("Constancia de Situación Fiscal (SAT)"));
    EXPECT_EQ(aplicadas(), TODAS);
}

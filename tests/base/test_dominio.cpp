/*
 * Tests the round trips between the domain's enums and their stored texts, the factory labels and
 * validity defaults, and the checks on SMTP and OAuth2 settings. Each *_desde_texto parser must
 * accept exactly the text that texto() produces and refuse any other casing. modo_seguridad, by
 * contrast, reads a stored setting leniently. The OAuth2 test checks that the endpoints follow the
 * provider and the tenant, and that problema_tenant refuses tenants that would change the address
 * they are placed in.
 */
#include "app/ajustes.h"
#include "app/domain.h"

#include <gtest/gtest.h>

using namespace tessivo;

// Every value must come back unchanged from texto() followed by its parser; a text that matches
// nothing gives an empty, falsy result.
TEST(Dominio, TextosIdaYVuelta) {
    for (TipoDoc t : TODOS_LOS_TIPOS) EXPECT_EQ(tipo_doc_desde_texto(texto(t)), t);
    for (Sentido s : {Sentido::POSITIVO, Sentido::NEGATIVO, Sentido::SIN_OPINION, Sentido::NO_APLICA})
        EXPECT_EQ(sentido_desde_texto(texto(s)), s);
    for (OrigenAdjunto o : {OrigenAdjunto::AUTO, OrigenAdjunto::MANUAL})
        EXPECT_EQ(origen_adjunto_desde_texto(texto(o)), o);
    EXPECT_EQ(texto(RolContacto::PARA), "para");
    EXPECT_EQ(rol_contacto_desde_texto(u"cco"), RolContacto::CCO);
    // Parsing is case-sensitive: the upper-case form of a lower-case role is refused. The same
    // holds below for the document type, the SMTP mode and the RFC origin.
    EXPECT_FALSE(rol_contacto_desde_texto(u"PARA"));
    EXPECT_FALSE(tipo_doc_desde_texto(u"csf"));
    EXPECT_EQ(texto(EstadoItem::OMITIDO), "OMITIDO");
    EXPECT_EQ(texto(TipoEnvio::INDIVIDUAL), "INDIVIDUAL");
    // The texts the parse cache, the CLI's JSON and the settings store.
    const std::pair<OrigenRFC, const char*> origenes[]{
        {OrigenRFC::TEXTO, "texto"}, {OrigenRFC::NOMBRE_ARCHIVO, "nombre_archivo"}, {OrigenRFC::NINGUNO, "ninguno"}};
    for (const auto& [o, t] : origenes) {
        EXPECT_EQ(texto(o), QLatin1String(t));
        EXPECT_EQ(origen_rfc_desde_texto(QString::fromLatin1(t)), o);
    }
    const std::pair<SeguridadSMTP, const char*> modos[]{
        {SeguridadSMTP::STARTTLS, "STARTTLS"}, {SeguridadSMTP::SSL, "SSL"}, {SeguridadSMTP::NINGUNA, "NINGUNA"}};
    for (const auto& [m, t] : modos) {
        EXPECT_EQ(texto(m), QLatin1String(t));
        EXPECT_EQ(seguridad_smtp_desde_texto(QString::fromLatin1(t)), m);
    }
    EXPECT_FALSE(seguridad_smtp_desde_texto(u"ssl"));
    EXPECT_FALSE(origen_rfc_desde_texto(u"TEXTO"));
}

// modo_seguridad trims the text and ignores case. Any text it doesn't know, the empty one
// included, means no encryption, so «TLS» is not read as STARTTLS.
TEST(Ajustes, ModoDeSeguridadDelTextoGuardado) {
    // The client and the port check read a stored text the same way.
    EXPECT_EQ(modo_seguridad(u" ssl "), SeguridadSMTP::SSL);
    EXPECT_EQ(modo_seguridad(u"StartTLS"), SeguridadSMTP::STARTTLS);
    EXPECT_EQ(modo_seguridad(u""), SeguridadSMTP::NINGUNA);
    EXPECT_EQ(modo_seguridad(u"TLS"), SeguridadSMTP::NINGUNA);
    // A default ConfigSMTP stores the STARTTLS text, and modo() parses it back.
    ConfigSMTP c;
    EXPECT_EQ(c.seguridad, QStringLiteral("STARTTLS"));
    EXPECT_EQ(c.modo(), SeguridadSMTP::STARTTLS);
    // The port table maps 465 to SSL and 587 to STARTTLS, the pairs the port check holds the mode
    // against.
    EXPECT_EQ(SEGURIDAD_POR_PUERTO.at(465), SeguridadSMTP::SSL);
    EXPECT_EQ(SEGURIDAD_POR_PUERTO.at(587), SeguridadSMTP::STARTTLS);
}

// Factory values used when nothing is saved: CSF is valid for 90 days, the IMSS opinion for 1,
// unknown types for 30, and the SAT opinion doesn't block. The attachable types are exactly four,
// from CSF to the INFONAVIT opinion.
TEST(Dominio, EtiquetasYValoresDeFabrica) {
    EXPECT_EQ(etiqueta(Sentido::NO_APLICA), "-");
    EXPECT_EQ(etiqueta(TipoDoc::DESCONOCIDO), "Desconocido");
    EXPECT_EQ(etiqueta_corta(TipoDoc::DESCONOCIDO), "?");
    EXPECT_EQ(etiqueta(TipoDoc::OPINION_INFONAVIT), "Constancia de situación fiscal (INFONAVIT)");
    ASSERT_EQ(TIPOS_ADJUNTABLES.size(), 4u);
    EXPECT_EQ(TIPOS_ADJUNTABLES.front(), TipoDoc::CSF);
    EXPECT_EQ(TIPOS_ADJUNTABLES.back(), TipoDoc::OPINION_INFONAVIT);
    EXPECT_EQ(vigencia_default_dias(TipoDoc::OPINION_IMSS), 1);
    EXPECT_EQ(vigencia_default_dias(TipoDoc::CSF), 90);
    EXPECT_EQ(vigencia_default_dias(TipoDoc::DESCONOCIDO), 30);
    EXPECT_FALSE(bloquea_default(TipoDoc::OPINION_SAT));
}

// revisar_puerto_y_seguridad returns an empty text when the port and the mode agree, or when it
// has no rule for the port (25). Otherwise it returns a message that quotes the mode in upper case
// between «», even when the mode is empty.
TEST(Ajustes, PuertoYSeguridad) {
    EXPECT_TRUE(revisar_puerto_y_seguridad(465, "starttls").contains(QStringLiteral("«STARTTLS»")));
    EXPECT_TRUE(revisar_puerto_y_seguridad(465, "").contains(QStringLiteral("«»")));
    EXPECT_TRUE(revisar_puerto_y_seguridad(465, "ssl").isEmpty());
    EXPECT_TRUE(revisar_puerto_y_seguridad(587, "SSL").startsWith("El puerto 587"));
    EXPECT_TRUE(revisar_puerto_y_seguridad(587, "NINGUNA").isEmpty());
    EXPECT_TRUE(revisar_puerto_y_seguridad(25, "SSL").isEmpty());
    // Ajustes::regla falls back to the factory rule for a type with no entry. An entry set in
    // vigencia takes its place, which here makes CSF block.
    Ajustes a;
    EXPECT_EQ(a.regla(TipoDoc::DESCONOCIDO).dias_maximos, 30);
    EXPECT_EQ(a.regla(TipoDoc::CSF).dias_maximos, 90);
    a.vigencia[TipoDoc::CSF] = ReglaVigencia{10, true, 0.5};
    EXPECT_TRUE(a.regla(TipoDoc::CSF).bloquea);
}

// The endpoints come from the provider and the tenant. With no tenant, the default provider uses
// its multi-organization path. A tenant is trimmed before it goes into the token address.
TEST(Ajustes, ExtremosOAuth2PorProveedorYInquilino) {
    ConfigOAuth2 c;
    EXPECT_EQ(c.extremos().autorizacion,
              QStringLiteral("https://login.microsoftonline.com/organizations/oauth2/v2.0/authorize"));
    EXPECT_EQ(c.extremos().alcance, QStringLiteral("https://outlook.office.com/SMTP.Send offline_access"));
    c.tenant = QStringLiteral(" despacho.onmicrosoft.com ");
    EXPECT_EQ(c.extremos().token,
              QStringLiteral("https://login.microsoftonline.com/despacho.onmicrosoft.com/oauth2/v2.0/token"));
    // The tenant becomes part of an address: nothing that changes where it points.
    for (const char* t : {"../common", "a/b", "x?redirect=1", "x#y", "a b", "%2e%2e", "@evil.mx"}) {
        c.tenant = QString::fromLatin1(t);
        // Each of these tenants must produce a problem text: path separators, dot segments
        // (percent-encoded ones too), query and fragment marks, a space, and an @ that could move
        // the host.
        EXPECT_FALSE(c.problema_tenant().isEmpty()) << t;
    }
    // An empty tenant, the generic name, a GUID and a plain domain are all accepted.
    for (const char* t : {"", "organizations", "0f1e2d3c-4b5a-6978-8695-a4b3c2d1e0f9", "despacho.mx"}) {
        c.tenant = QString::fromLatin1(t);
        EXPECT_TRUE(c.problema_tenant().isEmpty()) << t;
    }
    // With this provider, problema_tenant ignores the tenant and the endpoints are fixed.
    c.proveedor = ProveedorOAuth2::GOOGLE;
    c.tenant = QStringLiteral("a/b");  // Google has no tenant
    EXPECT_TRUE(c.problema_tenant().isEmpty());
    EXPECT_EQ(c.extremos().token, QStringLiteral("https://oauth2.googleapis.com/token"));
    EXPECT_EQ(c.extremos().alcance, QStringLiteral("https://mail.google.com/"));
}

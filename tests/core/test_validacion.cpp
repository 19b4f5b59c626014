// Traffic light of each required document and the rows of the validation table.
#include "app/core/destinatarios.h"
#include "app/core/matching.h"
#include "app/core/validacion.h"
#include "tests/support/entorno.h"
#include "tests/support/pdf_fixture.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFile>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// Every date in the cases is an offset from this fixed day, so ages and expiries do not depend on
// when the tests run.
const QDate HOY(2026, 7, 12);
const QString ORL = QStringLiteral("ORL0505057K2");

// Builds a parsed document for ORL whose path comes from the kind's text, "/docs/<kind>.pdf", so
// each kind gets its own file name; sentido defaults to POSITIVO.
DocumentoParseado doc(TipoDoc tipo, std::optional<QDate> emision, std::optional<QDate> vigencia = std::nullopt,
                      Sentido sentido = Sentido::POSITIVO) {
    DocumentoParseado d;
    d.ruta = QStringLiteral("/docs/%1.pdf").arg(texto(tipo));
    d.tipo = tipo;
    d.rfc = ORL;
    d.origen_rfc = OrigenRFC::TEXTO;
    d.fecha_emision = emision;
    d.fecha_vigencia = vigencia;
    d.sentido = sentido;
    return d;
}

struct Caso {
    const char* nombre;
    TipoDoc tipo;
    int edad;                     // days before HOY of the date of issue
    std::optional<int> vence_en;  // days after HOY of the stated expiry
    Sentido sentido;
    Semaforo semaforo;
    const char* motivo;
};

// With the default rules the cases fit an amber threshold of 0.8 of the limit: CSF 0.8×90=72, so
// 71 is green and 72 amber; SAT 0.8×30=24. The limit is quoted only once amber or red. A NEGATIVO
// sentido turns green to amber and appends "| Sentido NEGATIVO". A stated expiry 3 days or less
// away is amber and 4 is green, and an expiry wins over the age.
TEST(Semaforo, ColoresYMotivosConLasReglasDeFabrica) {
    const Caso casos[] = {
        {"CSF 71", TipoDoc::CSF, 71, {}, Sentido::NO_APLICA, Semaforo::VERDE, "71 días de antigüedad"},
        {"CSF 72", TipoDoc::CSF, 72, {}, Sentido::NO_APLICA, Semaforo::AMBAR, "72 días de antigüedad (límite 90)"},
        {"CSF 90", TipoDoc::CSF, 90, {}, Sentido::NO_APLICA, Semaforo::AMBAR, "90 días de antigüedad (límite 90)"},
        {"CSF 91", TipoDoc::CSF, 91, {}, Sentido::NO_APLICA, Semaforo::ROJO, "91 días de antigüedad (límite 90)"},
        {"SAT 23", TipoDoc::OPINION_SAT, 23, {}, Sentido::POSITIVO, Semaforo::VERDE, "23 días de antigüedad"},
        {"SAT 24",
         TipoDoc::OPINION_SAT,
         24,
         {},
         Sentido::POSITIVO,
         Semaforo::AMBAR,
         "24 días de antigüedad (límite 30)"},
        {"SAT negativa",
         TipoDoc::OPINION_SAT,
         10,
         {},
         Sentido::NEGATIVO,
         Semaforo::AMBAR,
         "10 días de antigüedad | Sentido NEGATIVO"},
        {"SAT negativa vencida",
         TipoDoc::OPINION_SAT,
         35,
         {},
         Sentido::NEGATIVO,
         Semaforo::ROJO,
         "35 días de antigüedad (límite 30) | Sentido NEGATIVO"},
        {"IMSS hoy", TipoDoc::OPINION_IMSS, 0, 0, Sentido::POSITIVO, Semaforo::AMBAR, "Vence hoy a las 23:59"},
        {"IMSS ayer", TipoDoc::OPINION_IMSS, 1, -1, Sentido::POSITIVO, Semaforo::ROJO, "Venció el 11/07/2026"},
        {"INFONAVIT 3", TipoDoc::OPINION_INFONAVIT, 27, 3, Sentido::POSITIVO, Semaforo::AMBAR, "Vence en 3 días"},
        {"INFONAVIT 1", TipoDoc::OPINION_INFONAVIT, 29, 1, Sentido::POSITIVO, Semaforo::AMBAR, "Vence en 1 día"},
        {"CSF 1", TipoDoc::CSF, 1, {}, Sentido::NO_APLICA, Semaforo::VERDE, "1 día de antigüedad"},
        {"INFONAVIT 4", TipoDoc::OPINION_INFONAVIT, 26, 4, Sentido::POSITIVO, Semaforo::VERDE,
         "Vigente hasta el 16/07/2026"},
        // The stated expiry decides, not the configured days (an old CSF-aged INFONAVIT still valid).
        {"INFONAVIT vigencia manda", TipoDoc::OPINION_INFONAVIT, 200, 10, Sentido::POSITIVO, Semaforo::VERDE,
         "Vigente hasta el 22/07/2026"},
        {"Fecha futura",
         TipoDoc::CSF,
         -1,
         {},
         Sentido::NO_APLICA,
         Semaforo::GRIS,
         "La fecha de emisión es posterior a hoy"},
    };
    // Today is passed in, so every case is judged against HOY.
    const ValidationService v(Ajustes{}, HOY);
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        // Without vence_en the document has no expiry and only its age decides.
        const auto vigencia = c.vence_en ? std::optional<QDate>(HOY.addDays(*c.vence_en)) : std::nullopt;
        const EstadoDocumento e = v.evaluar(c.tipo, doc(c.tipo, HOY.addDays(-c.edad), vigencia, c.sentido));
        EXPECT_EQ(e.semaforo, c.semaforo);
        EXPECT_EQ(e.motivo, QString::fromUtf8(c.motivo));
        // The age is reported even when it is negative: the future-date case expects -1.
        EXPECT_EQ(e.antiguedad_dias, std::optional<int>(c.edad));
        // None of the default rules blocks, whatever the colour.
        EXPECT_FALSE(e.bloquea);
    }
}

// The third field of ReglaVigencia is the amber fraction (see 7×0.8 below); here the IMSS and CSF
// rules block.
TEST(Semaforo, ElDiaSiguienteLaOpinionImssVenceYBloqueaConReglaQueBloquea) {
    Ajustes a;
    a.vigencia[TipoDoc::OPINION_IMSS] = ReglaVigencia{1, true, 0.8};
    a.vigencia[TipoDoc::CSF] = ReglaVigencia{90, true, 0.8};
    const DocumentoParseado imss = doc(TipoDoc::OPINION_IMSS, HOY, HOY);
    // An IMSS opinion expiring today is amber on HOY and the same document is red one day later,
    // quoting the expiry date.
    EXPECT_EQ(ValidationService(a, HOY).evaluar(TipoDoc::OPINION_IMSS, imss).semaforo, Semaforo::AMBAR);
    const ValidationService manana(a, HOY.addDays(1));
    const EstadoDocumento e = manana.evaluar(TipoDoc::OPINION_IMSS, imss);
    EXPECT_EQ(e.semaforo, Semaforo::ROJO);
    EXPECT_EQ(e.motivo, QStringLiteral("Venció el 12/07/2026"));
    EXPECT_TRUE(e.bloquea);

    // Amber never blocks; a missing document, an unreadable date or a date
    // from the future (a misread one) blocks under the rule.
    EXPECT_FALSE(manana.evaluar(TipoDoc::CSF, doc(TipoDoc::CSF, HOY.addDays(-80))).bloquea);
    // Issued 5 days after HOY, so still in the future for manana: grey, and blocking under the CSF
    // rule.
    const EstadoDocumento futura = manana.evaluar(TipoDoc::CSF, doc(TipoDoc::CSF, HOY.addDays(5)));
    EXPECT_EQ(futura.semaforo, Semaforo::GRIS);
    EXPECT_EQ(futura.motivo, QStringLiteral("La fecha de emisión es posterior a hoy"));
    EXPECT_TRUE(futura.bloquea);
    // The SAT rule is not set in a, so the default one applies and the same future date does not
    // block.
    EXPECT_FALSE(manana.evaluar(TipoDoc::OPINION_SAT, doc(TipoDoc::OPINION_SAT, HOY.addDays(5))).bloquea);
    const EstadoDocumento falta = manana.evaluar(TipoDoc::CSF, std::nullopt);
    EXPECT_EQ(falta.semaforo, Semaforo::GRIS);
    EXPECT_EQ(falta.motivo, QStringLiteral("Sin documento"));
    EXPECT_TRUE(falta.bloquea);
    // A missing document shows "-" as its file name.
    EXPECT_EQ(falta.nombre_archivo(), QStringLiteral("-"));
    const EstadoDocumento sin_fecha = manana.evaluar(TipoDoc::CSF, doc(TipoDoc::CSF, std::nullopt));
    EXPECT_EQ(sin_fecha.motivo, QStringLiteral("No se pudo leer la fecha de emisión"));
    EXPECT_TRUE(sin_fecha.bloquea);
    // With no date read there is no age either.
    EXPECT_FALSE(sin_fecha.antiguedad_dias.has_value());
    EXPECT_FALSE(manana.evaluar(TipoDoc::OPINION_SAT, std::nullopt).bloquea);  // rule not blocking
}

// 7×0.8 = 5.6, so 5 days stay green and 6 turn amber; a threshold cut down to 5 would make the
// 5-day case amber, since the threshold day itself is amber (72 of 90 above).
TEST(Semaforo, UmbralAmbarEsUnProductoReal) {
    Ajustes a;
    a.vigencia[TipoDoc::OPINION_SAT] = ReglaVigencia{7, false, 0.8};  // 5.6: amber from 6 days
    const ValidationService v(a, HOY);
    EXPECT_EQ(v.evaluar(TipoDoc::OPINION_SAT, doc(TipoDoc::OPINION_SAT, HOY.addDays(-5))).semaforo, Semaforo::VERDE);
    EXPECT_EQ(v.evaluar(TipoDoc::OPINION_SAT, doc(TipoDoc::OPINION_SAT, HOY.addDays(-6))).semaforo, Semaforo::AMBAR);
    // A kind without stored rule falls back to 30 days.
    EXPECT_EQ(v.evaluar(TipoDoc::DESCONOCIDO, doc(TipoDoc::DESCONOCIDO, HOY.addDays(-31))).semaforo, Semaforo::ROJO);
}

// Documents are put in the given order, and the row's tipos() keeps that order.
FilaValidacion fila_con(std::initializer_list<std::pair<TipoDoc, EstadoDocumento>> docs, QStringList correos) {
    FilaValidacion f;
    f.rfc = ORL;
    f.razon_social = QStringLiteral("ORLESA");
    f.correos = std::move(correos);
    for (const auto& [t, e] : docs) f.documentos.poner(t, e);
    return f;
}

TEST(FilaValidacion, ColorDeFilaYMotivosDeBloqueo) {
    Ajustes a;
    a.vigencia[TipoDoc::CSF] = ReglaVigencia{90, true, 0.8};
    a.vigencia[TipoDoc::OPINION_SAT] = ReglaVigencia{30, true, 0.8};
    const ValidationService v(a, HOY);
    const auto csf_rojo = v.evaluar(TipoDoc::CSF, doc(TipoDoc::CSF, HOY.addDays(-95)));
    const auto sat_falta = v.evaluar(TipoDoc::OPINION_SAT, std::nullopt);
    const auto sat_verde = v.evaluar(TipoDoc::OPINION_SAT, doc(TipoDoc::OPINION_SAT, HOY.addDays(-2)));
    const auto csf_ambar = v.evaluar(TipoDoc::CSF, doc(TipoDoc::CSF, HOY.addDays(-80)));

    const QStringList para{QStringLiteral("a@b.mx")};
    FilaValidacion dos = fila_con({{TipoDoc::CSF, csf_rojo}, {TipoDoc::OPINION_SAT, sat_falta}}, para);
    // Red outranks grey in the row colour; the blocking reason lists each blocking document as
    // "short label: reason", joined by "; ".
    EXPECT_EQ(dos.semaforo(), Semaforo::ROJO);
    EXPECT_FALSE(dos.enviable());
    EXPECT_EQ(dos.motivo_bloqueo(), QStringLiteral("CSF: 95 días de antigüedad (límite 90); Op. SAT: Sin documento"));
    // Omitting the row replaces the reasons with a fixed text until motivo_omision is set, which
    // then wins.
    dos.omitido = true;
    EXPECT_EQ(dos.motivo_bloqueo(), QStringLiteral("Omitido manualmente"));
    dos.motivo_omision = QStringLiteral("Omitido por el usuario");
    EXPECT_EQ(dos.motivo_bloqueo(), QStringLiteral("Omitido por el usuario"));

    // Grey outranks amber in the row, so a missing blocking document hides the amber CSF.
    EXPECT_EQ(fila_con({{TipoDoc::CSF, csf_ambar}, {TipoDoc::OPINION_SAT, sat_falta}}, para).semaforo(),
              Semaforo::GRIS);
    const FilaValidacion verde_ambar = fila_con({{TipoDoc::OPINION_SAT, sat_verde}, {TipoDoc::CSF, csf_ambar}}, para);
    EXPECT_EQ(verde_ambar.semaforo(), Semaforo::AMBAR);
    // Amber never blocks, so the row is sendable and its blocking reason is empty.
    EXPECT_TRUE(verde_ambar.enviable());
    EXPECT_EQ(verde_ambar.motivo_bloqueo(), QString());
    EXPECT_EQ(verde_ambar.documentos.tipos(), (std::vector<TipoDoc>{TipoDoc::OPINION_SAT, TipoDoc::CSF}));

    // A row with no documents is green and sendable.
    const FilaValidacion vacia = fila_con({}, para);
    EXPECT_EQ(vacia.semaforo(), Semaforo::VERDE);
    EXPECT_TRUE(vacia.enviable());
    // Without an email the row cannot be sent, even with every document green.
    const FilaValidacion sin_correo = fila_con({{TipoDoc::OPINION_SAT, sat_verde}}, {});
    EXPECT_FALSE(sin_correo.enviable());
    EXPECT_EQ(sin_correo.motivo_bloqueo(), QStringLiteral("El cliente no tiene correo registrado"));
}

// Extras are deduplicated by the file they lead to: the same file through "sub/.." or through a
// symbolic link is refused, and a path not on disk is compared by its cleaned form.
TEST(FilaValidacion, ExtraPorOtraRutaAlMismoArchivoSeAgregaUnaVez) {
    CarpetaDatosTemporal tmp;
    QDir().mkpath(tmp.ruta(QStringLiteral("sub")));
    const QString real = tmp.ruta(QStringLiteral("pago.pdf"));
    QFile f(real);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("x");
    f.close();
    const QString enlace = tmp.ruta(QStringLiteral("enlace.pdf"));
#ifdef Q_OS_WIN
    // Must run before the link is made, since on Windows QFile::link makes a .lnk shortcut.
    GTEST_SKIP() << "QFile::link hace en Windows accesos directos (.lnk), no enlaces";
#endif
    ASSERT_TRUE(QFile::link(real, enlace));

    FilaValidacion fila;
    EXPECT_TRUE(fila.agregar_extra(real));
    EXPECT_FALSE(fila.agregar_extra(tmp.ruta(QStringLiteral("sub/../pago.pdf"))));
    EXPECT_FALSE(fila.agregar_extra(enlace));
    EXPECT_TRUE(fila.agregar_extra(tmp.ruta(QStringLiteral("otro.pdf"))));  // not on disk: compared by path
    EXPECT_FALSE(fila.agregar_extra(tmp.ruta(QStringLiteral("sub/../otro.pdf"))));
    EXPECT_EQ(fila.extras.size(), 2);
    // Removing by the real path leaves only otro.pdf.
    fila.quitar_extra(real);
    EXPECT_EQ(fila.extras, QStringList{tmp.ruta(QStringLiteral("otro.pdf"))});
}

// Each recipient gets one row, and each row gets a document for every required kind in the
// required order, not the match's order; the warnings are gathered in that same order (SAT, then
// CSF, none for the missing IMSS).
TEST(ConstruirFilas, UnaFilaPorDestinatarioConDocumentosEnOrdenYAvisos) {
    DocumentoParseado sat = doc(TipoDoc::OPINION_SAT, HOY.addDays(-3));
    sat.avisos = {QStringLiteral("aviso sat")};
    DocumentoParseado csf = doc(TipoDoc::CSF, HOY.addDays(-3));
    csf.avisos = {QStringLiteral("aviso csf 1"), QStringLiteral("aviso csf 2")};
    ResultadoEmparejamiento emp;
    emp.por_rfc[ORL] = {{TipoDoc::CSF, csf}, {TipoDoc::OPINION_SAT, sat}};

    Destinatario uno;
    uno.rfc = ORL;
    uno.razon_social = QStringLiteral("ORLESA");
    uno.correos = {QStringLiteral("a@orlesa.mx")};
    uno.cc = {QStringLiteral("c@orlesa.mx")};
    uno.cliente_id = 7;
    Destinatario otro;
    otro.rfc = QStringLiteral("TRA0908214M1");
    otro.razon_social = QStringLiteral("TRA");

    const ValidationService v(Ajustes{}, HOY);
    const std::vector<TipoDoc> requeridos{TipoDoc::OPINION_SAT, TipoDoc::CSF, TipoDoc::OPINION_IMSS};
    const auto filas = v.construir_filas({uno, otro}, &emp, requeridos);
    ASSERT_EQ(filas.size(), 2u);
    EXPECT_EQ(filas[0].documentos.tipos(), requeridos);
    EXPECT_EQ(filas[0].documentos.at(TipoDoc::CSF).semaforo, Semaforo::VERDE);
    EXPECT_EQ(filas[0].documentos.at(TipoDoc::OPINION_IMSS).motivo, QStringLiteral("Sin documento"));
    EXPECT_EQ(filas[0].avisos,
              (QStringList{QStringLiteral("aviso sat"), QStringLiteral("aviso csf 1"), QStringLiteral("aviso csf 2")}));
    EXPECT_EQ(filas[0].cc, uno.cc);
    EXPECT_EQ(filas[0].cliente_id, std::optional<qint64>(7));
    // TRA has no match and no email: every document is missing, so grey, and the row warns of the
    // missing email.
    EXPECT_EQ(filas[1].semaforo(), Semaforo::GRIS);
    EXPECT_EQ(filas[1].avisos, QStringList{QStringLiteral("Sin correo registrado.")});

    // With no match result at all, every required document is reported missing.
    const auto sin_resultado = v.construir_filas({uno}, std::optional<ResultadoEmparejamiento>{}, requeridos);
    EXPECT_EQ(sin_resultado[0].documentos.at(TipoDoc::CSF).motivo, QStringLiteral("Sin documento"));
}

// A PDF assigned by hand is kept even when its RFC differs, with a warning appended last, and is
// judged by the rule of the slot it is put in.
TEST(AsignarManual, PdfDeOtroRfcSeQuedaConAvisoYSeEvaluaConLaReglaDelHueco) {
    CarpetaDatosTemporal tmp;
    const QString ruta = tmp.ruta(QStringLiteral("opinion.pdf"));
    // Writes a SAT opinion for another RFC, issued 40 days before HOY.
    escribir_opinion_sat(ruta, QStringLiteral("TRA0908214M1"), HOY.addDays(-40));

    FilaValidacion fila;
    fila.rfc = ORL;
    fila.correos = {QStringLiteral("a@b.mx")};
    fila.avisos = {QStringLiteral("previo")};
    const ValidationService v(Ajustes{}, HOY);
    fila.documentos.poner(TipoDoc::CSF, v.evaluar(TipoDoc::CSF, std::nullopt));

    // Put in the CSF slot: 40 days is green under the CSF rule (90), red under the SAT one.
    const EstadoDocumento e = v.asignar_manual(fila, TipoDoc::CSF, ruta);
    EXPECT_EQ(e.origen, OrigenAdjunto::MANUAL);
    EXPECT_EQ(e.semaforo, Semaforo::VERDE);
    ASSERT_TRUE(e.documento.has_value());
    ASSERT_FALSE(e.documento->avisos.isEmpty());
    EXPECT_EQ(e.documento->avisos.last(),
              QStringLiteral("Ojo: el documento es del RFC TRA0908214M1, no de ORL0505057K2."));
    // The manual document replaces the missing CSF already in that slot instead of adding a second
    // one, and the row's own warnings are left untouched.
    EXPECT_EQ(fila.documentos.size(), 1u);
    EXPECT_EQ(fila.documentos.at(TipoDoc::CSF).nombre_archivo(), QStringLiteral("opinion.pdf"));
    EXPECT_EQ(fila.avisos, QStringList{QStringLiteral("previo")});

    // A path that does not exist makes asignar_manual throw.
    EXPECT_ANY_THROW(v.asignar_manual(fila, TipoDoc::CSF, tmp.ruta(QStringLiteral("no-existe.pdf"))));
}

}  // namespace

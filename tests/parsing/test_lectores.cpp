// The four readers on text shaped as the extractor gives it, and on PDFs made
// by the fixture writer in the shape of the real documents.
#include "app/parsing/clasificador.h"
#include "app/parsing/lectores.h"
#include "app/texto/texto.h"
#include "tests/support/entorno.h"
#include "tests/support/pdf_fixture.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QTemporaryDir>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// Runs parsear_texto on text that is already extracted, so the reader rules can be tested without
// writing a PDF. The path is set because readers fall back to its file name for the RFC; the
// default name carries no hint and no RFC.
DocumentoParseado leer_texto(const QString& texto, const QString& ruta = QStringLiteral("/tmp/documento.pdf")) {
    DocumentoParseado d;
    d.ruta = ruta;
    return parsear_texto(texto, d);
}

// A CSF header in the order the extractor gives it. The RFC shares the title line, the name runs
// into the place on one line, and the year falls on its own line after "Lugar y Fecha de Emisión".
// It stops at the identification heading, so each test appends its own RFC label and seal chain.
const QString CABECERA_CSF = QStringLiteral(
    "CÉDULA DE IDENTIFICACIÓN FISCAL\n"
    "ORL0505057K2    CONSTANCIA DE SITUACIÓN FISCAL\n"
    "Registro Federal de Contribuyentes\n"
    "ORLESA SA DE CV SAN PEDRO GARZA GARCIA ,\n"
    "NUEVO LEON A 01 DE JULIO DE\n"
    "Lugar y Fecha de Emisión\n"
    "2026\n"
    "Nombre, denominación o razón\n"
    "social\n"
    "idCIF: 19087732540    VALIDA TU INFORMACIÓN\n"
    "FISCAL\n"
    "Datos de Identificación del Contribuyente:\n");

}  // namespace

// ------------------------------------------------------------------ CSF

TEST(LectorCsf, CadenaDeSelloEnSusTresFormas) {
    struct Caso {
        const char* cadena;
        int anio, mes, dia;
    };
    // Three seal chain forms: a slash date with time, an ISO date-time with the chain broken over
    // two lines, and a slash date with no time. The date read from each case's chain must match
    // that case's expected values.
    const Caso casos[] = {
        {"CadenaOriginalSello: ||2026/07/01 18:12:36|ORL0505057K2|CONSTANCIA ...||", 2026, 7, 1},
        {"Cadena Original Sello:    ||2026-07-01T18:12:36|ORL0505057K2|CONSTANCIA DE\nSITUACIÓN "
         "FISCAL|2000||",
         2026, 7, 1},
        // Certificates of 2024 carry the date without time.
        {"Cadena Original Sello:    ||2024/08/08|ORL0505057K2|CONSTANCIA DE SITUACIÓN FISCAL|200||", 2024, 8, 8},
    };
    for (const auto& c : casos) {
        // The labelled RFC has a 13th character glued on. The expected RFC is still the
        // 12-character one, with origin "texto", because the rest of the text supplies it. The
        // second test below shows a glued label alone gives nothing.
        const QString texto = CABECERA_CSF + QStringLiteral("RFC:ORL0505057K2X\n") + QString::fromUtf8(c.cadena);
        const DocumentoParseado d = leer_texto(texto);
        EXPECT_EQ(d.tipo, TipoDoc::CSF) << c.cadena;
        EXPECT_EQ(d.rfc.value_or(QString()), QStringLiteral("ORL0505057K2")) << c.cadena;
        EXPECT_EQ(tessivo::texto(d.origen_rfc), QStringLiteral("texto"));
        EXPECT_EQ(d.fecha_emision, QDate(c.anio, c.mes, c.dia)) << c.cadena;
        // The chain gave the date: the header is not consulted, so no place warning.
        EXPECT_TRUE(d.avisos.isEmpty()) << d.avisos.join(u'|').toStdString();
    }
}

// With no chain, each field has a fallback. The date comes from the split header, the folio from
// idCIF, and the name from the glued "Denominación" value re-spaced to match the header. The place
// found before the date is reported as a warning.
TEST(LectorCsf, SinCadenaFechaDeCabeceraYRfcDeEtiqueta) {
    const DocumentoParseado d = leer_texto(CABECERA_CSF + QStringLiteral("RFC:ORL0505057K2\n"
                                                                         "Denominación/RazónSocial:ORLESASADECV\n"));
    EXPECT_EQ(d.rfc.value_or(QString()), QStringLiteral("ORL0505057K2"));
    EXPECT_EQ(d.fecha_emision, QDate(2026, 7, 1));
    EXPECT_EQ(d.folio.value_or(QString()), QStringLiteral("19087732540"));
    EXPECT_EQ(d.razon_social.value_or(QString()), QStringLiteral("ORLESA SA DE CV"));
    // The name that runs on into the place on the header line is not part of it.
    EXPECT_EQ(d.avisos, QStringList{QStringLiteral("Lugar de emisión: SAN PEDRO GARZA GARCIA, NUEVO LEON")});

    // RFC glued to a following letter: nothing is read and the file name decides.
    const DocumentoParseado g =
        leer_texto(QStringLiteral("CONSTANCIA DE SITUACIÓN FISCAL\nidCIF: 19087732540\nRFC:ORL0505057K2Denominación\n"),
                   QStringLiteral("/x/MOVL820314JT5_csf.pdf"));
    EXPECT_EQ(g.rfc.value_or(QString()), QStringLiteral("MOVL820314JT5"));
    EXPECT_EQ(tessivo::texto(g.origen_rfc), QStringLiteral("nombre_archivo"));
    EXPECT_EQ(g.avisos, (QStringList{QStringLiteral("No se pudo leer la fecha de emisión de la constancia."),
                                     QStringLiteral("RFC tomado del nombre del archivo.")}));
}

// The name on the header line is matched against the glued block value. What follows it on the
// header, the place after a comma, is dropped. The second case shows header spacing is used only
// as far as it matches ("ORLESA , SA" leaves "DECV" glued).
TEST(LectorCsf, NombreCortadoConElPatronPegado) {
    struct Caso {
        const char* cabecera;  // lines under "Registro Federal de Contribuyentes"
        const char* bloque;
        const char* esperado;
    };
    // Without a header name the glued value is cut at a double space and split at case changes. A
    // natural person's parts are joined, with a letter-to-digit change split ("López2" becomes
    // "López 2"). A header name with no block is used as it stands.
    const Caso casos[] = {
        {"ORLESA SA DE CV SAN PEDRO GARZA GARCIA ,", "Denominación/RazónSocial:ORLESASADECV", "ORLESA SA DE CV"},
        {"ORLESA , SA", "Denominación/RazónSocial:ORLESASADECV", "ORLESA SA DECV"},
        {"ORLESA SA\nDE CV MONTERREY ,", "Denominacion Razon Social: ORLESASADECV", "ORLESA SA DE CV"},
        // No header name: the glued value, up to a double space, with case changes split.
        {"", "Denominación/RazónSocial:OrlesaServicios  Régimen", "Orlesa Servicios"},
        // Natural person without a usable header.
        {"", "Nombre (s):JuanCarlos\nPrimerApellido:Pérez\nSegundoApellido:López2", "Juan Carlos Pérez López 2"},
        // Header name only.
        {"TALLERES DEL NORTE", "", "TALLERES DEL NORTE"},
    };
    for (const auto& c : casos) {
        // A minimal CSF with a chain at the end, so the date never depends on the header. Only the
        // name lines change between cases.
        const QString texto =
            QStringLiteral(
                "CONSTANCIA DE SITUACIÓN FISCAL\n"
                "Registro Federal de Contribuyentes\n") +
            QString::fromUtf8(c.cabecera) + QStringLiteral("\nNUEVO LEON A 01 DE JULIO DE\n2026\nidCIF: 1\n") +
            QString::fromUtf8(c.bloque) + QStringLiteral("\nCadena Original Sello: ||2026/07/01|ORL0505057K2|x||");
        // "<nada>" makes an absent name show up in the failure message instead of looking like an
        // empty name.
        EXPECT_EQ(leer_texto(texto).razon_social.value_or(QStringLiteral("<nada>")), QString::fromUtf8(c.esperado))
            << c.cabecera << " / " << c.bloque;
    }
}

// A mixed-case title is still recognised. With no chain and no header date, the only warning is
// about the date. There is no place warning because there is no header.
TEST(LectorCsf, SinFechaNiLugar) {
    const DocumentoParseado d =
        leer_texto(QStringLiteral("Cédula de identificación fiscal\n"
                                  "idCIF: 19087732540\nRFC: ORL0505057K2\n"));
    EXPECT_FALSE(d.fecha_emision.has_value());
    EXPECT_EQ(d.folio.value_or(QString()), QStringLiteral("19087732540"));
    EXPECT_EQ(d.avisos, QStringList{QStringLiteral("No se pudo leer la fecha de emisión de la constancia.")});
}

// ------------------------------------------------------------------ SAT

TEST(LectorSat, CadenaManda) {
    // A SAT table that disagrees with the chain appended below: a NEGATIVO verdict, another RFC,
    // another folio and another date. Every field the chain carries must override the table.
    const QString base = QStringLiteral(
        "Opinión del cumplimiento de obligaciones fiscales\n"
        "Nombre, denominación o razón social    Sentido\n"
        "ORLESA SA DE CV    NEGATIVO\n"
        "RFC    Folio\nMOVL820314JT5    99XX123456\n"
        "Fecha y hora de emisión\n03 de julio de 2026 a las 10:00 horas\n");
    struct Caso {
        const char* letra;
        Sentido sentido;
        const char* aviso;
    };
    // The chain's letter field decides the verdict: P, N and S map directly, and any other letter
    // counts as no opinion. POSITIVO adds no warning; the other two each add one.
    const Caso casos[] = {
        {"P", Sentido::POSITIVO, nullptr},
        {"N", Sentido::NEGATIVO, "La opinión del SAT es NEGATIVA."},
        {"S", Sentido::SIN_OPINION, "El SAT no emitió opinión para este RFC."},
        {"X", Sentido::SIN_OPINION, "El SAT no emitió opinión para este RFC."},
    };
    for (const auto& c : casos) {
        // The chain's fields after the opening bars are RFC, folio, day-month-year date, verdict
        // letter and a number. The name is not in the chain, so it still comes from the table.
        const DocumentoParseado d =
            leer_texto(base + QStringLiteral("||ORL0505057K2|25QB7340215|01-07-2026|%1||00001088888800000031||")
                                  .arg(QLatin1String(c.letra)));
        EXPECT_EQ(d.tipo, TipoDoc::OPINION_SAT);
        EXPECT_EQ(d.rfc.value_or(QString()), QStringLiteral("ORL0505057K2"));
        EXPECT_EQ(d.folio.value_or(QString()), QStringLiteral("25QB7340215"));
        EXPECT_EQ(d.fecha_emision, QDate(2026, 7, 1));
        EXPECT_EQ(d.sentido, c.sentido) << c.letra;
        EXPECT_EQ(d.razon_social.value_or(QString()), QStringLiteral("ORLESA SA DE CV"));
        EXPECT_EQ(d.avisos, c.aviso ? QStringList{QString::fromUtf8(c.aviso)} : QStringList{});
    }
}

// With no chain, each field comes from the table. The name and verdict sit in one row split by the
// column gap, the RFC and folio sit below their labels, and the date is read from the long Spanish
// form.
TEST(LectorSat, SinCadena) {
    const DocumentoParseado d =
        leer_texto(QStringLiteral("Opinión del cumplimiento de obligaciones fiscales\n"
                                  "Nombre, denominación o razón social    Sentido\n"
                                  "ORLESA SA DE CV    POSITIVO\n"
                                  "RFC    Folio\nORL0505057K2    26NF0657372\n"
                                  "Fecha y hora de emisión\n02 de julio de 2026 a las 16:17 horas\n"));
    EXPECT_EQ(d.rfc.value_or(QString()), QStringLiteral("ORL0505057K2"));
    EXPECT_EQ(d.folio.value_or(QString()), QStringLiteral("26NF0657372"));
    EXPECT_EQ(d.fecha_emision, QDate(2026, 7, 2));
    EXPECT_EQ(d.sentido, Sentido::POSITIVO);
    EXPECT_EQ(d.razon_social.value_or(QString()), QStringLiteral("ORLESA SA DE CV"));

    // No chain and no verdict token (the feminine is not one): no verdict, no warning.
    const DocumentoParseado n =
        leer_texto(QStringLiteral("Opinión del cumplimiento de obligaciones fiscales\n"
                                  "Nombre, denominación o razón social    Sentido\nORLESA SA DE CV\n"
                                  "RFC    Folio\nORL0505057K2\nArtículos 32-D del CFF\nLa opinión es POSITIVA\n"));
    EXPECT_EQ(n.tipo, TipoDoc::OPINION_SAT);
    EXPECT_EQ(n.sentido, Sentido::NO_APLICA);
    EXPECT_EQ(n.razon_social.value_or(QString()), QStringLiteral("ORLESA SA DE CV"));
    EXPECT_TRUE(n.avisos.isEmpty()) << n.avisos.join(u'|').toStdString();
}

// The name column wraps, and the verdict cell can appear as its own line, after the name, or
// before it. Expected names are the remaining lines joined by single spaces.
TEST(LectorSat, NombreQueSeParteEnVariasLineas) {
    struct Caso {
        const char* celdas;  // lines between the header row and the "RFC    Folio" row
        const char* nombre;
    };
    const Caso casos[] = {
        // The verdict cell comes out as a line of its own between the name's lines.
        {"UNIVERSIDAD AUTONOMA DEL ESTADO\nPOSITIVO\nDE QUINTANA ROO SIN TIPO DE SOCIEDAD",
         "UNIVERSIDAD AUTONOMA DEL ESTADO DE QUINTANA ROO SIN TIPO DE SOCIEDAD"},
        {"ORLESA SOCIEDAD ANONIMA    NEGATIVO\nDE CAPITAL VARIABLE", "ORLESA SOCIEDAD ANONIMA DE CAPITAL VARIABLE"},
        {"SIN OPINIÓN\nTALLERES DEL NORTE\nSA DE CV", "TALLERES DEL NORTE SA DE CV"},
        {"ORLESA SA DE CV    POSITIVO", "ORLESA SA DE CV"},
    };
    for (const auto& c : casos) {
        const DocumentoParseado d =
            leer_texto(QStringLiteral("Opinión del cumplimiento de obligaciones fiscales\n"
                                      "Nombre, denominación o razón social    Sentido\n") +
                       QString::fromUtf8(c.celdas) +
                       QStringLiteral("\nRFC    Folio\nORL0505057K2    26NF0657372\n"
                                      "Fecha y hora de emisión\n02 de julio de 2026 a las 16:17 horas\n"));
        EXPECT_EQ(d.tipo, TipoDoc::OPINION_SAT) << c.celdas;
        EXPECT_EQ(d.razon_social.value_or(QString()), QString::fromUtf8(c.nombre)) << c.celdas;
    }
}

// ------------------------------------------------------------------ IMSS

TEST(LectorImss, FechasVigenciaCadenaYTrabajadores) {
    // The FECHA line gives emission and the vigencia sentence gives expiry on that same day. The
    // chain's NEGATIVA outranks the prose "positiva". The warnings come in this order: worker
    // count, verdict, then one-day validity.
    const DocumentoParseado d =
        leer_texto(QStringLiteral("FECHA: 12 de julio de 2026\n"
                                  "Opinión del cumplimiento de obligaciones fiscales en materia de Seguridad Social\n"
                                  "Folio: 1720264471208    Clave de R.F.C.:\nORL0505057K2\n"
                                  "Nombre, Denominación o Razón Social: ORLESA SA DE CV\n"
                                  "Usted tiene registrado(s) 22 trabajador(es)\n"
                                  "se emite opinión positiva\n"
                                  "tiene vigencia hasta el 12 de julio de 2026, 23:59:59 horas.\n"
                                  "||1720264471208|RFC:ORL0505057K2|\nOpinion:NEGATIVA|22||"));
    EXPECT_EQ(d.tipo, TipoDoc::OPINION_IMSS);
    EXPECT_EQ(d.rfc.value_or(QString()), QStringLiteral("ORL0505057K2"));
    EXPECT_EQ(d.folio.value_or(QString()), QStringLiteral("1720264471208"));
    EXPECT_EQ(d.fecha_emision, QDate(2026, 7, 12));
    EXPECT_EQ(d.fecha_vigencia, QDate(2026, 7, 12));
    EXPECT_EQ(d.razon_social.value_or(QString()), QStringLiteral("ORLESA SA DE CV"));
    EXPECT_EQ(d.sentido, Sentido::NEGATIVO);
    EXPECT_EQ(d.avisos, (QStringList{QStringLiteral("22 trabajadores activos ante el IMSS."),
                                     QStringLiteral("La opinión del IMSS es NEGATIVA."),
                                     QStringLiteral("Vigencia de un solo día (vence a las 23:59 del mismo día).")}));
}

TEST(LectorImss, RespaldosDeFechaRfcYSentido) {
    // No FECHA line: the review sentence gives the date; a 12-character RFC glued
    // to a letter falls back to the text search; prose verdict.
    const DocumentoParseado d =
        leer_texto(QStringLiteral("INSTITUTO MEXICANO DEL SEGURO SOCIAL\n"
                                  "RFC:ORL0505057K2Nombre\nDatos ORL0505057K2 más\n"
                                  "Revisión practicada el día 3 de agosto de 2026, a las 09:00\n"
                                  "se emite opinión Positiva en términos\n"));
    // The RFC label is glued to "Nombre" and so is not read. The standalone RFC in "Datos ... más"
    // is found by the general text search instead.
    EXPECT_EQ(d.rfc.value_or(QString()), QStringLiteral("ORL0505057K2"));
    EXPECT_EQ(d.fecha_emision, QDate(2026, 8, 3));
    EXPECT_EQ(d.sentido, Sentido::POSITIVO);
    EXPECT_TRUE(d.avisos.isEmpty()) << d.avisos.join(u'|').toStdString();

    // A FECHA line that is not a date leaves the date absent; no verdict at all is SIN_OPINION.
    const DocumentoParseado s =
        leer_texto(QStringLiteral("en materia de seguridad social\nFecha: pendiente\n"
                                  "Revisión practicada el día 3 de agosto de 2026, a las 09:00\nRFC: ORL0505057K2\n"));
    // A FECHA line is present but holds no date, so the review sentence below is not used and the
    // date stays empty. With no verdict anywhere, the IMSS reader gives SIN_OPINION.
    EXPECT_FALSE(s.fecha_emision.has_value());
    EXPECT_EQ(s.sentido, Sentido::SIN_OPINION);
}

// ------------------------------------------------------------------ INFONAVIT

TEST(LectorInfonavit, FechaVigenciaYAdeudo) {
    // The date is read from "Ciudad ..., a DD de Mes de YYYY" with a capitalised month. The 30
    // natural days are added to it, so the expected validity is emission plus 30 days.
    const QString base = QStringLiteral(
        "Ciudad de Mexico, a 12 de Julio de 2026\n"
        "Constancia de situación fiscal del Instituto del Fondo Nacional de la Vivienda\n"
        "Folio: 0004419057/2026\nRFC: ORL0505057K2\nNombre o Razón Social: ORLESA SA DE CV\n"
        "registrado con 22 trabajadores\nvigencia de 30 días naturales\n");
    const DocumentoParseado d = leer_texto(base + QStringLiteral("sin adeudo\n"));
    EXPECT_EQ(d.tipo, TipoDoc::OPINION_INFONAVIT);
    EXPECT_EQ(d.rfc.value_or(QString()), QStringLiteral("ORL0505057K2"));
    EXPECT_EQ(d.folio.value_or(QString()), QStringLiteral("0004419057/2026"));
    EXPECT_EQ(d.fecha_emision, QDate(2026, 7, 12));
    EXPECT_EQ(d.fecha_vigencia, QDate(2026, 8, 11));
    EXPECT_EQ(d.sentido, Sentido::POSITIVO);
    EXPECT_EQ(d.razon_social.value_or(QString()), QStringLiteral("ORLESA SA DE CV"));
    EXPECT_EQ(d.avisos, QStringList{QStringLiteral("22 trabajadores activos ante el INFONAVIT.")});

    // The text holds both "sin adeudo" and "con adeudo". The debt wins, giving NEGATIVO, and its
    // warning is the last one.
    const DocumentoParseado n = leer_texto(base + QStringLiteral("sin adeudo previo y con adeudo actual\n"));
    EXPECT_EQ(n.sentido, Sentido::NEGATIVO);
    EXPECT_EQ(n.avisos.last(), QStringLiteral("La constancia del INFONAVIT reporta adeudo."));

    // The 30-day sentence is present, but with no emission date there is nothing to count from, so
    // validity stays empty too.
    const DocumentoParseado f =
        leer_texto(QStringLiteral("INFONAVIT\nRFC: ORL0505057K2\nvigencia de 30 días\nsin adeudo\n"));
    EXPECT_FALSE(f.fecha_emision.has_value());
    EXPECT_FALSE(f.fecha_vigencia.has_value());
}

// ------------------------------------------------------------------ fixture PDFs

class DocumentosPdf : public ::testing::Test {
protected:
    // Same per-test temporary directory as the Driver fixture in the classifier tests, for PDFs
    // written by the fixture writer.
    QString ruta(const QString& n) const { return m_dir.filePath(n); }
    QTemporaryDir m_dir;
};

TEST_F(DocumentosPdf, ConstanciaEnSusFormas) {
    struct Caso {
        CadenaCsf cadena;
        QDate fecha;
        bool aviso_lugar;
    };
    const Caso casos[] = {
        {CadenaCsf::CON_HORA, QDate(2026, 7, 1), false},
        {CadenaCsf::PARTIDA, QDate(2026, 7, 1), false},
        {CadenaCsf::SOLO_FECHA, QDate(2024, 8, 8), false},
        {CadenaCsf::NINGUNA, QDate(2026, 7, 1), true},
    };
    // i++ inside arg names the file by the old value. The failure messages below therefore print
    // the case index plus one.
    int i = 0;
    for (const auto& c : casos) {
        OpcionesCsf o;
        o.cadena = c.cadena;
        const QString r = ruta(QStringLiteral("csf%1.pdf").arg(i++));
        // Only the chain style changes between cases. The fixture writes three pages each time, as
        // the page check below expects.
        escribir_csf(r, QStringLiteral("ORL0505057K2"), c.fecha, o);
        const DocumentoParseado d = parsear_pdf(r);
        EXPECT_EQ(d.tipo, TipoDoc::CSF);
        EXPECT_EQ(d.paginas, 3);
        EXPECT_EQ(d.rfc.value_or(QString()), QStringLiteral("ORL0505057K2"));
        EXPECT_EQ(d.fecha_emision, c.fecha) << i;
        EXPECT_EQ(d.folio.value_or(QString()), QStringLiteral("19087732540"));
        EXPECT_EQ(d.razon_social.value_or(QString()), QStringLiteral("ORLESA SA DE CV"));
        // Only NINGUNA leaves the date to the header, so only that case reports the place of
        // emission.
        EXPECT_EQ(d.avisos, c.aviso_lugar
                                ? QStringList{QStringLiteral("Lugar de emisión: SAN PEDRO GARZA GARCIA, NUEVO LEON")}
                                : QStringList{})
            << i;
        // hash_archivo hashes the file separately. With no hash argument, parsear_pdf must produce
        // the same value itself.
        EXPECT_EQ(d.hash_sha256, hash_archivo(r));
    }
}

// The identification box came through as an image: the certificate is known
// by its title, its labelled RFC and its section headings, glued or spaced.
TEST_F(DocumentosPdf, ConstanciaSinRecuadroDeIdentificacion) {
    // Runs once with the box's words glued and once spaced; the title, RFC label and headings must
    // carry recognition in both.
    for (bool pegadas : {true, false}) {
        OpcionesCsf o;
        o.recuadro = false;
        o.palabras_pegadas = pegadas;
        const QString r = ruta(pegadas ? QStringLiteral("pegada.pdf") : QStringLiteral("espaciada.pdf"));
        escribir_csf(r, QStringLiteral("ORL0505057K2"), QDate(2026, 7, 1), o);
        const DocumentoParseado d = parsear_pdf(r);
        EXPECT_EQ(d.tipo, TipoDoc::CSF) << pegadas;
        EXPECT_EQ(d.rfc.value_or(QString()), QStringLiteral("ORL0505057K2")) << pegadas;
        EXPECT_EQ(tessivo::texto(d.origen_rfc), QStringLiteral("texto"));
        EXPECT_EQ(d.razon_social.value_or(QString()), QStringLiteral("ORLESA SA DE CV")) << pegadas;
        // Without a date it is not filed by month.
        EXPECT_FALSE(d.fecha_emision.has_value()) << pegadas;
        // The folio lives only in the identification box, so without the box it is absent and no
        // warning is added for it.
        EXPECT_FALSE(d.folio.has_value()) << pegadas;
        EXPECT_EQ(d.avisos, QStringList{QStringLiteral("No se pudo leer la fecha de emisión de la constancia.")})
            << pegadas << ": " << d.avisos.join(u'|').toStdString();
    }
}

TEST_F(DocumentosPdf, OpinionesEInfonavit) {
    const QDate f(2026, 7, 12);
    for (Sentido s : {Sentido::POSITIVO, Sentido::NEGATIVO, Sentido::SIN_OPINION}) {
        OpcionesOpinionSat o;
        o.sentido = s;
        // All three verdicts overwrite the same sat.pdf, which is safe because each parse finishes
        // before the next write.
        escribir_opinion_sat(ruta(QStringLiteral("sat.pdf")), QStringLiteral("ORL0505057K2"), f, o);
        const DocumentoParseado d = parsear_pdf(ruta(QStringLiteral("sat.pdf")));
        EXPECT_EQ(d.tipo, TipoDoc::OPINION_SAT);
        EXPECT_EQ(d.sentido, s);
        EXPECT_EQ(d.fecha_emision, f);
        EXPECT_EQ(d.folio.value_or(QString()), QStringLiteral("26NF0657372"));
        // The fixture wraps the long name over two lines, so this checks the joining rule on a
        // real PDF layout.
        EXPECT_EQ(d.razon_social.value_or(QString()), QStringLiteral("ORLESA SOCIEDAD ANONIMA DE CAPITAL VARIABLE"));
    }

    OpcionesOpinionImss oi;
    oi.sentido = Sentido::NEGATIVO;
    escribir_opinion_imss(ruta(QStringLiteral("imss.pdf")), QStringLiteral("MOVL820314JT5"), f, oi);
    const DocumentoParseado i = parsear_pdf(ruta(QStringLiteral("imss.pdf")));
    EXPECT_EQ(i.tipo, TipoDoc::OPINION_IMSS);
    EXPECT_EQ(i.rfc.value_or(QString()), QStringLiteral("MOVL820314JT5"));
    EXPECT_EQ(i.folio.value_or(QString()), QStringLiteral("1720264471208"));
    EXPECT_EQ(i.fecha_emision, f);
    EXPECT_EQ(i.fecha_vigencia, f);
    EXPECT_EQ(i.sentido, Sentido::NEGATIVO);
    // Same three warnings as the IMSS text test: workers, negative verdict, one-day validity.
    EXPECT_EQ(i.avisos.size(), 3);

    escribir_infonavit(ruta(QStringLiteral("inf.pdf")), QStringLiteral("ORL0505057K2"), f);
    const DocumentoParseado n = parsear_pdf(ruta(QStringLiteral("inf.pdf")));
    EXPECT_EQ(n.tipo, TipoDoc::OPINION_INFONAVIT);
    EXPECT_EQ(n.fecha_emision, f);
    // Emission plus 30 natural days, as in the INFONAVIT text test.
    EXPECT_EQ(n.fecha_vigencia, QDate(2026, 8, 11));
    EXPECT_EQ(n.sentido, Sentido::POSITIVO);
    EXPECT_EQ(n.folio.value_or(QString()), QStringLiteral("0004419057/2026"));
}

// ------------------------------------------------------------------ real documents

TEST(DocumentosReales, ConstanciaYOpinion) {
    // Real documents, read only when the requirement macro lets the test continue.
    TESSIVO_REQUIERE_FIXTURES_REALES();
    const QDir dir(dir_fixtures_reales());
    const DocumentoParseado c = parsear_pdf(dir.filePath(QStringLiteral("csf_spc130227l99_2024-08-08.pdf")));
    EXPECT_EQ(c.tipo, TipoDoc::CSF);
    EXPECT_EQ(c.rfc.value_or(QString()), QStringLiteral("SPC130227L99"));
    EXPECT_EQ(tessivo::texto(c.origen_rfc), QStringLiteral("texto"));
    EXPECT_EQ(c.fecha_emision, QDate(2024, 8, 8));
    EXPECT_EQ(c.folio.value_or(QString()), QStringLiteral("14091470816"));
    EXPECT_EQ(c.razon_social.value_or(QString()), QStringLiteral("SECRETARIA DE LA HACIENDA PUBLICA"));
    // The two-page CSF has a seal chain, so its date comes from there and no place warning is
    // added.
    EXPECT_TRUE(c.avisos.isEmpty()) << c.avisos.join(u'|').toStdString();

    // The one-page layout has no seal chain: the date and place come from the
    // header, where the RFC and the name stand before the place.
    const DocumentoParseado u = parsear_pdf(dir.filePath(QStringLiteral("cif_spc130227l99_2024-08-08.pdf")));
    EXPECT_EQ(u.tipo, TipoDoc::CSF);
    EXPECT_EQ(u.rfc.value_or(QString()), QStringLiteral("SPC130227L99"));
    EXPECT_EQ(u.fecha_emision, QDate(2024, 8, 8));
    EXPECT_EQ(u.folio.value_or(QString()), QStringLiteral("14091470816"));
    EXPECT_EQ(u.razon_social.value_or(QString()), QStringLiteral("SECRETARIA DE LA HACIENDA PUBLICA"));
    EXPECT_EQ(u.avisos, QStringList{QStringLiteral("Lugar de emisión: GUADALAJARA, JALISCO")});

    const DocumentoParseado o = parsear_pdf(dir.filePath(QStringLiteral("opinion_sat_uqr9105241r5_2026-07-02.pdf")));
    EXPECT_EQ(o.tipo, TipoDoc::OPINION_SAT);
    EXPECT_EQ(o.rfc.value_or(QString()), QStringLiteral("UQR9105241R5"));
    EXPECT_EQ(o.folio.value_or(QString()), QStringLiteral("26NF0657372"));
    EXPECT_EQ(o.fecha_emision, QDate(2026, 7, 2));
    EXPECT_EQ(o.sentido, Sentido::POSITIVO);
    // The name column wraps around the verdict cell.
    EXPECT_EQ(o.razon_social.value_or(QString()),
              QStringLiteral("UNIVERSIDAD AUTONOMA DEL ESTADO DE QUINTANA ROO SIN TIPO DE SOCIEDAD"));
    EXPECT_TRUE(o.avisos.isEmpty()) << o.avisos.join(u'|').toStdString();
}

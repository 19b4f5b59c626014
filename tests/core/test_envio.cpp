// Batch send service against the local aiosmtpd peer and a real history file:
// preparation (closing blocks, attachment names, signature), the warnings,
// the cap, cancellation during the pause, failed deliveries, and a batch
// killed mid-way leaving an exact history.
#include "app/core/aviso.h"
#include "app/core/envio.h"
#include "app/core/firma.h"
#include "app/core/historial.h"
#include "app/core/settings.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/mailer/smtp.h"
#include "app/parsing/clasificador.h"
#include "app/texto/texto.h"
#include "tests/support/almacen.h"
#include "tests/support/datos_prueba.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/servidor_smtp.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QThread>
#include <chrono>
#include <functional>
#include <map>
#include <thread>

using namespace tessivo;
using tessivo::pruebas::ConBase;
using tessivo::pruebas::OpcionesServidorSMTP;
using tessivo::pruebas::ServidorSMTP;
using Modo = tessivo::pruebas::ServidorSMTP::Modo;

namespace {

// RFC shared by the naming table and the prepared rows; the expected attachment names below embed
// it verbatim between the type label and the month, so changing it means changing every expected
// file name that contains it.
const QString RFC_ORLESA = QStringLiteral("ORL0505057K2");
// Exact error text every item of a batch carries once the server refuses the login, including
// items that were never tried; the tests compare it with EXPECT_EQ, so any change in the service's
// wording breaks them.
const QString RECHAZO_LOGIN = QStringLiteral(
    "El servidor rechazó el usuario o la contraseña. Si la cuenta tiene MFA, use una contraseña de "
    "aplicación o pida que habiliten SMTP AUTH.");

// A 1x1 PNG, enough for an inline image part.
const QByteArray PNG = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

// Address of row n; the tests rebuild expected recipient lists from it, so its numbering must
// match the one fila(n) and filas(n) use.
QString correo_de(int n) { return QStringLiteral("cliente%1@ejemplo.mx").arg(n); }

// Builds a sendable row numbered n: the RFC is n zero-padded to 9 digits after "ABC", so n = 7
// gives "ABC000000007". An empty address list falls back to correo_de(n), so passing {} still
// yields one address; a row without any address must clear correos afterwards.
FilaValidacion fila(int n, QStringList correos = {}) {
    FilaValidacion f;
    f.rfc = QStringLiteral("ABC%1").arg(n, 9, 10, QLatin1Char('0'));
    f.razon_social = QStringLiteral("Cliente %1 SA de CV").arg(n);
    f.correos = correos.isEmpty() ? QStringList{correo_de(n)} : correos;
    return f;
}

// Rows numbered from 1 to n, so the item at zero-based position i of a batch built from them goes
// to correo_de(i + 1), which is what the per-item checks below rely on.
std::vector<FilaValidacion> filas(int n) {
    std::vector<FilaValidacion> r;
    for (int i = 1; i <= n; ++i) r.push_back(fila(i));
    return r;
}

// Template whose subject and body use placeholders; the expansion for a July 2026 period and an
// uncontacted row is checked below. The signature is included by default, so tests that must not
// depend on the signature pass false.
Plantilla plantilla(bool incluir_firma = true) {
    Plantilla p;
    p.nombre = QStringLiteral("Mensual");
    p.asunto = QStringLiteral("Documentos de {{ periodo }} - {{ razon_social }}");
    p.cuerpo_html = QStringLiteral("<p>Estimado {{ contacto }}:</p><p>Saludos de {{ remitente }}.</p>");
    p.incluir_firma = incluir_firma;
    return p;
}

// Settings pointing at the local peer in the given security mode. Retries start at 0, so a failure
// is final unless a test raises reintentos; the pause defaults to 0 so batches of hundreds run
// fast.
Ajustes ajustes_para(const ServidorSMTP& srv, double pausa = 0, Modo modo = Modo::STARTTLS) {
    Ajustes a;
    a.smtp = srv.config(modo);
    a.limites.pausa_segundos = pausa;
    a.limites.reintentos = 0;
    a.limites.espera_reintento = 0.1;
    return a;
}

// Service that trusts only the peer's test certificate authority; the certificate test builds one
// without this call to get an untrusted-authority failure.
std::unique_ptr<SendService> servicio(const ServidorSMTP& srv, const Ajustes& a) {
    auto s = std::make_unique<SendService>(a);
    s->confiar_solo_en(srv.certificados_ca());
    return s;
}

// Reads a stored batch with its items in a read-only session and throws when the id is unknown, so
// a missing record fails the test loudly instead of yielding an empty optional.
Envio lote(std::int64_t id) {
    auto e = session_lectura([&](Sesion& s) { return EnvioRepo(s).por_id(id); });
    if (!e) throw std::runtime_error("no existe el lote");
    return *e;
}

// Flattens the envelope recipients of every message the peer stored, in the order returned by
// mensajes(); a message with a To and a CC contributes two entries.
QStringList recibidos_por(const ServidorSMTP& srv) {
    QStringList r;
    for (const auto& m : srv.mensajes()) r << m.destinatarios;
    return r;
}

}  // namespace

// The attachment name is a type label, then the RFC, then the issue year and month as yyyyMM; the
// day is ignored (2025-12-31 gives 202512), and a missing RFC or date drops that piece together
// with its underscore.
TEST(NombreAdjunto, EtiquetaRfcYMesDeEmision) {
    struct Caso {
        TipoDoc tipo;
        QString rfc;
        std::optional<QDate> fecha;
        QString esperado;
    };
    const Caso casos[] = {
        {TipoDoc::CSF, RFC_ORLESA, QDate(2026, 7, 3), "Constancia_Situacion_Fiscal_ORL0505057K2_202607.pdf"},
        {TipoDoc::OPINION_SAT, RFC_ORLESA, QDate(2026, 7, 1), "Opinion_Cumplimiento_SAT_ORL0505057K2_202607.pdf"},
        {TipoDoc::OPINION_IMSS, RFC_ORLESA, QDate(2025, 12, 31), "Opinion_Cumplimiento_IMSS_ORL0505057K2_202512.pdf"},
        {TipoDoc::OPINION_INFONAVIT, RFC_ORLESA, QDate(2026, 1, 9), "Constancia_INFONAVIT_ORL0505057K2_202601.pdf"},
        {TipoDoc::DESCONOCIDO, RFC_ORLESA, QDate(2026, 7, 3), "Documento_ORL0505057K2_202607.pdf"},
        {TipoDoc::CSF, RFC_ORLESA, std::nullopt, "Constancia_Situacion_Fiscal_ORL0505057K2.pdf"},
        {TipoDoc::CSF, QString(), QDate(2026, 7, 3), "Constancia_Situacion_Fiscal_202607.pdf"},
        {TipoDoc::OPINION_SAT, QString(), std::nullopt, "Opinion_Cumplimiento_SAT.pdf"},
    };
    // Every case runs even after a mismatch, since EXPECT_EQ does not stop the loop, so one run
    // lists all wrong names.
    for (const Caso& c : casos) EXPECT_EQ(nombre_adjunto(c.tipo, c.rfc, c.fecha), c.esperado);
}

// The pre-send warnings: attachments strictly over the size limit, a batch over the cap, and a
// pause under 2 s once a batch has more than 30 messages.
TEST(AvisosPrevios, TamanoTopeYRitmo) {
    QTemporaryDir dir;
    const QString grande = dir.filePath(QStringLiteral("grande.pdf"));
    {
        QFile f(grande);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // One byte over 1 MiB, which with aviso_tamano_mb = 1.0 must count as too large.
        f.write(QByteArray(1024 * 1024 + 1, 'x'));
    }
    const QString chico = dir.filePath(QStringLiteral("chico.pdf"));
    {
        QFile f(chico);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // Exactly 1 MiB, the boundary that must not trigger the size warning.
        f.write(QByteArray(1024 * 1024, 'x'));
    }
    // Builds n prepared messages with one attachment each; the first `pesados` carry the large
    // file and the rest the 1 MiB one, so the warning's count can be steered.
    auto preparados = [&](int n, int pesados) {
        std::vector<PreparadoEnvio> r(n);
        for (int i = 0; i < n; ++i) r[i].adjuntos.emplace_back(i < pesados ? grande : chico);
        return r;
    };
    Ajustes a;
    a.limites.aviso_tamano_mb = 1.0;
    a.limites.pausa_segundos = 1.5;
    a.limites.tope_por_lote = 30;
    // Built with a TemplateService only; avisos_previos needs no server, so no peer is started for
    // this test.
    SendService s(a, TemplateService());
    const QString ritmo = QStringLiteral(
        "Con una pausa menor a 2 segundos es fácil topar con el límite de Office 365 (~30 mensajes por minuto).");

    // Exactly 1 MB is not over the limit; 30 messages at 1.5 s are not a risk.
    EXPECT_EQ(s.avisos_previos(preparados(30, 0)), QStringList());
    // 31 messages, 2 of them heavy, against a cap of 30 and a 1.5 s pause: all three warnings
    // appear, in the order size, cap, pace.
    EXPECT_EQ(
        s.avisos_previos(preparados(31, 2)),
        (QStringList{QStringLiteral("2 correo(s) superan 1 MB de adjuntos y podrían ser rechazados por el servidor."),
                     QStringLiteral("El lote tiene 31 correos y el tope configurado es 30. Solo se enviarán los "
                                    "primeros."),
                     ritmo}));

    // The signature image counts towards the size.
    auto con_firma = preparados(1, 0);
    // The 1 MiB file used as the signature image, added to the 1 MiB attachment.
    con_firma[0].firma = correo::Adjunto(chico);
    // The total counts the signature part: 1 MiB of attachment plus 1 MiB of image gives 2 MiB,
    // over the 1 MB limit.
    EXPECT_EQ(con_firma[0].tamano_bytes(), 2 * 1024 * 1024);
    // A single message: the cap and pace warnings cannot apply, so the one warning is the size one
    // caused by the signature.
    EXPECT_EQ(s.avisos_previos(con_firma).size(), 1);

    // New limits for a freshly built service below: with a 2 s pause and a cap of 500, 31 light
    // messages give no warning at all.
    a.limites.pausa_segundos = 2.0;
    a.limites.tope_por_lote = 500;
    EXPECT_EQ(SendService(a, TemplateService()).avisos_previos(preparados(31, 0)), QStringList());
}

// Fixture for batch sends; m_datos from ConBase gives the data folder the test files are written
// into.
class EnvioLote : public ConBase {};

// preparar must name the vault file after its type, RFC and month, add the closing notice to every
// body, and add the signature only when the template asks for it and the signature is switched on.
TEST_F(EnvioLote, PreparaCierreAdjuntosNombradosYFirmaSoloSiLaPlantillaLaIncluye) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    Ajustes a = ajustes_para(srv);
    a.vigencia[TipoDoc::CSF] = ReglaVigencia{90, true, 0.8};
    a.vigencia[TipoDoc::OPINION_SAT] = ReglaVigencia{30, false, 0.8};  // missing: grey, not blocking

    // The vault file is called anything; the recipient sees a predictable name.
    const QString csf = m_datos.ruta(QStringLiteral("descarga (3).pdf"));
    // The PDF's content carries the RFC and a 2026-07-03 issue date; the name the recipient sees
    // is built from those values, not from "descarga (3).pdf".
    pruebas::escribir_csf(csf, RFC_ORLESA, QDate(2026, 7, 3));
    const QString extra = m_datos.ruta(QStringLiteral("Acuse declaracion julio.pdf"));
    pruebas::escribir_pdf_lineas(extra, {{QStringLiteral("Acuse de recibo")}});
    const QString imagen = m_datos.ruta(QStringLiteral("firma_oficina.png"));
    {
        QFile f(imagen);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(PNG);
    }
    // Registers the PNG as the signature image; its file name is what the inline part is later
    // called.
    FirmaService().establecer(imagen);

    // Validation on 2026-07-10, one week after the CSF's issue date.
    ValidationService validacion(a, QDate(2026, 7, 10));
    FilaValidacion orlesa;
    orlesa.rfc = RFC_ORLESA;
    orlesa.razon_social = QStringLiteral("ORLESA SA DE CV");
    orlesa.correos = {QStringLiteral("conta@orlesa.mx")};
    orlesa.cc = {QStringLiteral("socio@orlesa.mx")};
    // Parsing and evaluating the file stores a found document for CSF; the ASSERT at 205 checks
    // this before anything depends on it.
    orlesa.documentos.poner(TipoDoc::CSF, validacion.evaluar(TipoDoc::CSF, parsear_pdf(csf)));
    // No file at all for the SAT opinion: evaluated with nullopt, which the rule above keeps from
    // blocking the row.
    orlesa.documentos.poner(TipoDoc::OPINION_SAT, validacion.evaluar(TipoDoc::OPINION_SAT, std::nullopt));
    orlesa.extras << extra;
    ASSERT_TRUE(orlesa.documentos.at(TipoDoc::CSF).hay_documento());
    // A second sendable row marked as omitted by the user, to show preparar skips it unless told
    // otherwise.
    FilaValidacion omitida = fila(2);
    omitida.omitido = true;

    auto s = servicio(srv, a);
    // The closing notice as HTML; every prepared body below is checked to end with it.
    const QString cierre_aviso = html(AvisoService().cargar());
    ASSERT_FALSE(cierre_aviso.isEmpty());

    // The 2026-07-01 period date becomes "julio 2026" in the subject; the row's razon_social fills
    // {{ razon_social }}.
    const auto sin_firma = s->preparar({orlesa, omitida}, plantilla(false), QDate(2026, 7, 1));
    ASSERT_EQ(sin_firma.size(), 1u);  // the omitted row is not prepared
    const PreparadoEnvio& p = sin_firma[0];
    EXPECT_EQ(p.asunto, QStringLiteral("Documentos de julio 2026 - ORLESA SA DE CV"));
    // No contact is passed: {{ contacto }} is the name; remitente is the display name.
    EXPECT_TRUE(
        p.cuerpo.startsWith(QStringLiteral("<p>Estimado ORLESA SA DE CV:</p><p>Saludos de Orlesa Contadores.</p>")));
    EXPECT_TRUE(p.cuerpo.endsWith(cierre_aviso));
    // No "cid:" reference in the body, since no inline image is added without the signature.
    EXPECT_FALSE(p.cuerpo.contains(QStringLiteral("cid:")));
    EXPECT_FALSE(p.firma.has_value());
    ASSERT_EQ(p.adjuntos.size(), 2u);
    EXPECT_EQ(p.adjuntos[0].nombre, QStringLiteral("Constancia_Situacion_Fiscal_ORL0505057K2_202607.pdf"));
    EXPECT_EQ(p.adjuntos[0].ruta, csf);
    // An extra file keeps the name it has on disk; only vault documents are renamed.
    EXPECT_EQ(p.adjuntos[1].nombre, QStringLiteral("Acuse declaracion julio.pdf"));

    // The trailing true includes omitted rows, so both rows come back this time.
    const auto con_firma = s->preparar({orlesa, omitida}, plantilla(true), QDate(2026, 7, 1), true);
    ASSERT_EQ(con_firma.size(), 2u);  // incluir_omitidos
    const PreparadoEnvio& q = con_firma[0];
    // The signature HTML comes before the closing notice, and the notice stays last.
    EXPECT_TRUE(q.cuerpo.endsWith(html_para_correo(FirmaService().cargar()) + cierre_aviso));
    EXPECT_TRUE(q.cuerpo.contains(QStringLiteral("cid:firma.corporativa")));
    ASSERT_TRUE(q.firma.has_value());
    EXPECT_EQ(q.firma->nombre, QStringLiteral("firma_oficina.png"));
    // The size counts both PDFs and the PNG bytes of the signature.
    EXPECT_EQ(q.tamano_bytes(), QFileInfo(csf).size() + QFileInfo(extra).size() + PNG.size());

    // Without the signature switched on, even a template that asks for it gets the notice only.
    FirmaService().activar(false);
    const auto apagada = s->preparar({orlesa}, plantilla(true), QDate(2026, 7, 1));
    EXPECT_FALSE(apagada[0].firma.has_value());
    EXPECT_TRUE(apagada[0].cuerpo.endsWith(cierre_aviso));

    // Both messages go out; the server's copies show what the client receives.
    std::vector<PreparadoEnvio> ambos{p, q};
    // Only the second copy's To changes, so the two messages can be told apart on the server and
    // the one with the signature found.
    ambos[1].fila.correos = {QStringLiteral("otro@orlesa.mx")};
    // Sends p and q as one batch; the template passed here is only recorded, and the last argument
    // is the SMTP password the peer accepts.
    const ResumenEnvio r = s->enviar_lote(ambos, plantilla(false), TipoEnvio::MASIVO, QStringLiteral("julio 2026"),
                                          QStringLiteral("secreto"));
    // On failure the first error text is printed so the cause shows in the test log.
    ASSERT_EQ(r.exitosos, 2) << (r.errores.empty() ? std::string() : r.errores[0].second.toStdString());
    const auto recibidos = srv.mensajes();
    ASSERT_EQ(recibidos.size(), 2u);
    for (const auto& m : recibidos) {
        const bool espera_firma = m.destinatarios.contains(QStringLiteral("otro@orlesa.mx"));
        // Each stored .eml is parsed by Python's email package and returned as JSON with its
        // headers and parts.
        const QJsonObject leido = pruebas::leer_mensaje_con_python(m.ruta_eml);
        // Both messages carry the same Reply-To.
        EXPECT_EQ(leido.value(QStringLiteral("reply_to")).toString(), QStringLiteral("atencion@orlesa.mx"));
        QStringList nombres;
        bool imagen_en_linea = false;
        for (const auto& v : leido.value(QStringLiteral("partes")).toArray()) {
            const QJsonObject o = v.toObject();
            // Parts whose type starts with "image/" are inline images and must carry the
            // signature's Content-ID; other parts with a file name are attachments.
            if (o.value(QStringLiteral("tipo")).toString().startsWith(QStringLiteral("image/"))) {
                imagen_en_linea = true;
                EXPECT_EQ(o.value(QStringLiteral("content_id")).toString(), QStringLiteral("<firma.corporativa>"));
            } else if (!o.value(QStringLiteral("nombre")).isNull()) {
                nombres << o.value(QStringLiteral("nombre")).toString();
            }
        }
        // Only the message sent to the changed address should carry an inline image.
        EXPECT_EQ(imagen_en_linea, espera_firma);
        EXPECT_EQ(nombres, (QStringList{QStringLiteral("Constancia_Situacion_Fiscal_ORL0505057K2_202607.pdf"),
                                        QStringLiteral("Acuse declaracion julio.pdf")}));
    }
    // The peer may hand back the two messages in either order, so the one without the changed
    // address is picked by content.
    const auto& primero =
        recibidos[0].destinatarios.contains(QStringLiteral("otro@orlesa.mx")) ? recibidos[1] : recibidos[0];
    // The envelope includes the CC address after the To address.
    EXPECT_EQ(primero.destinatarios,
              (QStringList{QStringLiteral("conta@orlesa.mx"), QStringLiteral("socio@orlesa.mx")}));

    // The history keeps the body with its closing and one attachment row per
    // file sent: the document, then the extra file (not the inline image).
    const Envio e = lote(*r.envio_id);
    EXPECT_EQ(e.plantilla_nombre, QStringLiteral("Mensual"));
    EXPECT_FALSE(e.plantilla_id.has_value());  // given but never stored
    EXPECT_EQ(e.periodo, QStringLiteral("julio 2026"));
    EXPECT_EQ(e.remitente, QStringLiteral("envios@orlesa.mx"));
    ASSERT_EQ(e.items.size(), 2u);
    // The first item is p, the message without the signature.
    const EnvioItem& it = e.items[0];
    EXPECT_EQ(it.estado, QStringLiteral("ENVIADO"));
    // The recorded body and subject are the final prepared texts, closing notice included.
    EXPECT_EQ(it.cuerpo_final, p.cuerpo);
    EXPECT_EQ(it.asunto_final, p.asunto);
    EXPECT_EQ(it.cc, QStringLiteral("socio@orlesa.mx"));
    EXPECT_TRUE(it.message_id.has_value());
    EXPECT_TRUE(it.enviado_en.has_value());
    EXPECT_FALSE(it.error.has_value());
    // One attempt, since retries are 0 and the first delivery succeeded.
    EXPECT_EQ(it.intentos, 1);
    ASSERT_EQ(it.adjuntos.size(), 2u);
    EXPECT_EQ(it.adjuntos[1].nombre_archivo, QStringLiteral("Acuse declaracion julio.pdf"));
    EXPECT_EQ(it.adjuntos[1].tipo_doc, QStringLiteral("DESCONOCIDO"));
    const EnvioAdjunto& adj = it.adjuntos[0];
    EXPECT_EQ(adj.nombre_archivo, QStringLiteral("Constancia_Situacion_Fiscal_ORL0505057K2_202607.pdf"));
    EXPECT_EQ(adj.ruta, csf);
    EXPECT_EQ(adj.tipo_doc, QStringLiteral("CSF"));
    EXPECT_EQ(adj.fecha_doc, QDate(2026, 7, 3));
    // The recorded hash is the one the validation computed for the document, tying the history to
    // the exact file sent.
    EXPECT_EQ(adj.hash_sha256, orlesa.documentos.at(TipoDoc::CSF).documento->hash_sha256);
    // "AUTO" marks the vault document picked by validation; the extra file gets "DESCONOCIDO" as
    // its type above.
    EXPECT_EQ(adj.origen, QStringLiteral("AUTO"));
    EXPECT_EQ(adj.tamano_bytes, QFileInfo(csf).size());
    ASSERT_TRUE(e.terminado_en.has_value());
}

// Messages beyond the cap are neither sent nor written to the history.
TEST_F(EnvioLote, ElTopeDejaFueraElRestoSinRastro) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    auto s = servicio(srv, ajustes_para(srv));  // default cap of 500
    // preparar does not apply the cap: all 600 rows are prepared, and only avisos_previos and
    // enviar_lote deal with the limit.
    const auto preparados = s->preparar(filas(600), plantilla(), QDate(2026, 7, 1));
    ASSERT_EQ(preparados.size(), 600u);
    EXPECT_TRUE(s->avisos_previos(preparados)
                    .contains(QStringLiteral(
                        "El lote tiene 600 correos y el tope configurado es 500. Solo se enviarán los primeros.")));

    // One progress report per message actually sent, so the count below equals the cap, not the
    // prepared total.
    std::vector<ProgresoEnvio> reportes;
    // No template and no period: the batch is recorded with the "(sin plantilla)" label checked
    // below.
    const ResumenEnvio r =
        s->enviar_lote(preparados, std::nullopt, TipoEnvio::MASIVO, std::nullopt, QStringLiteral("secreto"),
                       [&](const ProgresoEnvio& p) { reportes.push_back(p); });
    EXPECT_FALSE(r.cancelado);
    EXPECT_EQ(r.total, 500);
    EXPECT_EQ(r.exitosos, 500);
    EXPECT_EQ(r.fallidos, 0);
    EXPECT_FALSE(r.hubo_fallos());
    ASSERT_EQ(reportes.size(), 500u);
    EXPECT_EQ(reportes.back().indice, 500);
    EXPECT_EQ(reportes.back().total, 500);
    // The reported recipient is the razon_social followed by the address in angle brackets.
    EXPECT_EQ(reportes[0].destinatario, QStringLiteral("Cliente 1 SA de CV <cliente1@ejemplo.mx>"));
    EXPECT_EQ(reportes[0].estado, EstadoItem::ENVIADO);

    QStringList esperados;
    for (int i = 1; i <= 500; ++i) esperados << correo_de(i);
    // Both lists are sorted so only the set of recipients is compared, not the order in which the
    // peer stored them.
    QStringList recibidos = recibidos_por(srv);
    recibidos.sort();
    esperados.sort();
    EXPECT_EQ(recibidos, esperados);
    // One session for the whole batch.
    EXPECT_EQ(srv.eventos(QStringLiteral("conexion")).size(), 1u);

    const Envio e = lote(*r.envio_id);
    EXPECT_EQ(e.plantilla_nombre, QStringLiteral("(sin plantilla)"));
    EXPECT_EQ(e.total, 500);
    EXPECT_EQ(e.exitosos, 500);
    ASSERT_EQ(e.items.size(), 500u);
    EXPECT_EQ(e.items.back().destinatarios, correo_de(500));
    // Only one batch exists in the history, with 500 items: the 100 rows past the cap leave no
    // record.
    const auto todos = session_lectura([](Sesion& ses) { return EnvioRepo(ses).listar(); });
    ASSERT_EQ(todos.size(), 1u);
    EXPECT_EQ(todos[0].items.size(), 500u);
}

// A cancel raised during the pause between messages must end the batch at once, with the unsent
// messages left as pending in the history.
TEST_F(EnvioLote, CancelarDuranteLaPausaDetieneElLoteAlInstante) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    // A 2 s pause after each message gives the cancel a window to land in.
    auto s = servicio(srv, ajustes_para(srv, /*pausa=*/2.0));
    const auto preparados = s->preparar(filas(10), plantilla(), QDate(2026, 7, 1));
    // fila(20, {}) falls back to a default address, so the list must be cleared for a row with no
    // address.
    FilaValidacion sin_correo = fila(20, {});
    sin_correo.correos.clear();                  // blocked: no address
    // A row that could be sent but is passed as omitted by the user.
    const FilaValidacion descartada = fila(21);  // sendable, left out by the user

    // Stored template: the batch refers to it.
    Plantilla guardada = plantilla();
    // Saving the template stores it and gives it the id the batch is expected to reference at 404.
    session_scope([&](Sesion& ses) { PlantillaRepo(ses).guardar(guardada); });

    std::thread cancelador;
    QElapsedTimer desde_cancelar;
    // The last argument lists the omitted rows; they are written with the batch, ahead of the
    // planned messages.
    const ResumenEnvio r = s->enviar_lote(
        preparados, guardada, TipoEnvio::INDIVIDUAL, QStringLiteral("julio 2026"), QStringLiteral("secreto"),
        [&](const ProgresoEnvio& p) {
            // Runs once the third message has been reported (indice counts from 1).
            if (p.indice != 3) return;
            // The history is true while the batch runs: the totals follow each item.
            const auto id = session_lectura([](Sesion& ses) { return EnvioRepo(ses).listar()[0].id; });
            const auto vivo = HistoryService(Ajustes{}).resumen(id);
            EXPECT_TRUE(vivo->en_curso);
            EXPECT_FALSE(vivo->interrumpido);
            // The whole plan is on record: 10 messages and the 2 left out.
            EXPECT_EQ(std::tuple(vivo->total, vivo->exitosos, vivo->omitidos), std::tuple(12, 3, 2));
            EXPECT_EQ(vivo->pendientes(), 7);
            // Started from inside the callback and delayed 200 ms so the cancel lands inside the 2
            // s pause after message 3; the timer starts right before cancelar so only the reaction
            // time is measured.
            cancelador = std::thread([&] {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                desde_cancelar.start();
                s->cancelar();
            });
        },
        {sin_correo, descartada});
    // A joinable thread proves the callback reached message 3; without it the measurement below
    // would be meaningless.
    ASSERT_TRUE(cancelador.joinable());
    // Read before the join, so the time spent waiting for the thread to end is not included.
    const qint64 ms = desde_cancelar.elapsed();
    cancelador.join();
    // The 2 s pause ended as soon as the flag was raised (steps of 0.1 s at
    // most, plus closing the session and the record).
    EXPECT_LT(ms, 500) << ms;
    EXPECT_TRUE(r.cancelado);
    // The summary's total counts prepared messages only (10), while the stored batch counts the
    // omitted rows too (12 at 407).
    EXPECT_EQ(r.total, 10);
    EXPECT_EQ(r.exitosos, 3);
    EXPECT_EQ(r.fallidos, 0);
    EXPECT_EQ(r.omitidos, 2);
    EXPECT_EQ(srv.mensajes().size(), 3u);

    const Envio e = lote(*r.envio_id);
    EXPECT_TRUE(e.cancelado);
    EXPECT_TRUE(e.terminado_en.has_value());
    const auto cerrado = HistoryService(Ajustes{}).resumen(*r.envio_id);
    EXPECT_FALSE(cerrado->en_curso);
    EXPECT_FALSE(cerrado->interrumpido);
    EXPECT_EQ(e.plantilla_id, guardada.id);
    EXPECT_EQ(e.tipo, QStringLiteral("INDIVIDUAL"));
    // The messages the cancel kept from going stay on record, unsent.
    EXPECT_EQ(e.total, 12);
    EXPECT_EQ(e.exitosos, 3);
    EXPECT_EQ(e.omitidos, 2);
    EXPECT_EQ(cerrado->pendientes(), 7);
    ASSERT_EQ(e.items.size(), 12u);
    // The omitted rows come first, written with the batch.
    EXPECT_EQ(e.items[0].estado, QStringLiteral("OMITIDO"));
    EXPECT_EQ(e.items[0].error, QStringLiteral("El cliente no tiene correo registrado"));
    EXPECT_EQ(e.items[1].error, QStringLiteral("Omitido por el usuario"));
    EXPECT_EQ(e.items[1].destinatarios, correo_de(21));
    // Items 2 to 11 are the planned messages 1 to 10, hence correo_de(i - 1); the first three
    // (items 2, 3 and 4) were sent.
    for (int i = 2; i < 12; ++i) {
        EXPECT_EQ(e.items[i].estado, i < 5 ? QStringLiteral("ENVIADO") : QStringLiteral("PENDIENTE"));
        EXPECT_EQ(e.items[i].destinatarios, correo_de(i - 1));
        // No item is left marked as being delivered after a clean stop.
        EXPECT_FALSE(e.items[i].entregando_desde.has_value());
    }
    // Offered for a resend: exactly the 7 never sent.
    EXPECT_EQ(HistoryService(Ajustes{}).filas_para_reenviar(*r.envio_id).first.size(), 7u);
}

// A refused recipient marks its message as failed, and the batch moves on to the next message.
TEST_F(EnvioLote, LosFallosDeEntregaNoDetienenElLote) {
    OpcionesServidorSMTP op;
    // The peer refuses this address at RCPT with a 550 reply.
    op.rechazar_rcpt = {QStringLiteral("rechazado@ejemplo.mx")};
    ServidorSMTP srv(op);
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    auto s = servicio(srv, ajustes_para(srv));
    // Four rows: 1 fully accepted, 2 with one accepted and one refused address, 3 with only the
    // refused address, 4 fully accepted.
    const auto preparados = s->preparar({fila(1), fila(2, {correo_de(2), QStringLiteral("rechazado@ejemplo.mx")}),
                                         fila(3, {QStringLiteral("rechazado@ejemplo.mx")}), fila(4)},
                                        plantilla(), QDate(2026, 7, 1));
    std::vector<ProgresoEnvio> reportes;
    const ResumenEnvio r =
        s->enviar_lote(preparados, std::nullopt, TipoEnvio::MASIVO, std::nullopt, QStringLiteral("secreto"),
                       [&](const ProgresoEnvio& p) { reportes.push_back(p); });
    EXPECT_EQ(r.exitosos, 2);
    EXPECT_EQ(r.fallidos, 2);
    EXPECT_TRUE(r.hubo_fallos());
    ASSERT_EQ(r.errores.size(), 2u);
    // Each error pairs the row's RFC with the reason, in the order the messages were sent.
    EXPECT_EQ(r.errores[0].first, fila(2).rfc);
    // The reason names the refused address followed by the server's reply code.
    EXPECT_TRUE(r.errores[0].second.startsWith(QStringLiteral("Destinatarios rechazados: rechazado@ejemplo.mx: 550")))
        << r.errores[0].second.toStdString();
    EXPECT_EQ(r.errores[1].first, fila(3).rfc);
    ASSERT_EQ(reportes.size(), 4u);
    EXPECT_EQ(reportes[1].estado, EstadoItem::ERROR);
    EXPECT_EQ(reportes[1].error, r.errores[0].second);
    EXPECT_EQ(reportes[3].estado, EstadoItem::ENVIADO);
    EXPECT_TRUE(reportes[3].error.isEmpty());
    // The accepted recipient of the partly refused message has it.
    EXPECT_EQ(recibidos_por(srv), (QStringList{correo_de(1), correo_de(2), correo_de(4)}));

    const Envio e = lote(*r.envio_id);
    ASSERT_EQ(e.items.size(), 4u);
    const QStringList estados{e.items[0].estado, e.items[1].estado, e.items[2].estado, e.items[3].estado};
    EXPECT_EQ(estados, (QStringList{"ENVIADO", "ERROR", "ERROR", "ENVIADO"}));
    // Failed items 1 and 2 hold the errors in the same order as the summary.
    for (int i : {1, 2}) {
        EXPECT_EQ(e.items[i].error, r.errores[i - 1].second);
        EXPECT_FALSE(e.items[i].enviado_en.has_value());
        EXPECT_EQ(e.items[i].intentos, 1);
    }
    // The partly refused message reached the other recipient: its Message-ID
    // and the refusal with the server's reply stay with the item.
    ASSERT_TRUE(e.items[1].message_id.has_value());
    EXPECT_TRUE(srv.mensajes()[1].contenido.contains(e.items[1].message_id->toUtf8()));
    // rechazados() pairs each refused address with the server's full reply.
    EXPECT_EQ(e.items[1].rechazados(),
              (std::vector<std::pair<QString, QString>>{
                  {QStringLiteral("rechazado@ejemplo.mx"), QStringLiteral("550 5.1.1 Buzon inexistente")}}));
    // detalle exposes the same Message-ID and refusals for display.
    const auto detalle = HistoryService(Ajustes{}).detalle(*r.envio_id);
    EXPECT_EQ(detalle[1].message_id, *e.items[1].message_id);
    EXPECT_EQ(detalle[1].rechazados, e.items[1].rechazados());
    // Nothing reached anyone when every recipient was refused.
    EXPECT_FALSE(e.items[2].message_id.has_value());
    EXPECT_TRUE(e.items[2].rechazados().empty());
    // The recorded recipients join the row's addresses with ", ".
    EXPECT_EQ(e.items[1].destinatarios, correo_de(2) + QStringLiteral(", rechazado@ejemplo.mx"));
    EXPECT_EQ(e.fallidos, 2);
}

// A refused login stops the batch: no retry, no pause and no second connection, and every message
// is recorded as failed.
TEST_F(EnvioLote, UnLoginRechazadoDetieneElLoteSinVolverAConectar) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    Ajustes a = ajustes_para(srv, /*pausa=*/0.5);
    // With 2 retries of 1 s each and nine 0.5 s pauses, retrying or pausing would take well over 3
    // s, so the time bound below proves neither happened.
    a.limites.reintentos = 2;
    a.limites.espera_reintento = 1.0;
    auto s = servicio(srv, a);
    const auto preparados = s->preparar(filas(10), plantilla(), QDate(2026, 7, 1));
    std::vector<ProgresoEnvio> reportes;
    QElapsedTimer reloj;
    reloj.start();
    const ResumenEnvio r =
        s->enviar_lote(preparados, std::nullopt, TipoEnvio::MASIVO, std::nullopt, QStringLiteral("equivocada"),
                       [&](const ProgresoEnvio& p) { reportes.push_back(p); });
    // No retry, no pause, no second login: one refused login in all.
    EXPECT_LT(reloj.elapsed(), 3000);
    // One connection and one refused AUTH in all, though 10 messages were planned.
    EXPECT_EQ(srv.eventos(QStringLiteral("conexion")).size(), 1u);
    const auto logins = srv.eventos(QStringLiteral("auth"));
    ASSERT_EQ(logins.size(), 1u);
    // The peer records whether each login succeeded in the event's "exito" field.
    EXPECT_FALSE(logins[0].datos["exito"].toBool());
    EXPECT_TRUE(srv.mensajes().empty());

    EXPECT_TRUE(r.login_rechazado);
    // motivo_detencion gives the reason the whole batch stopped, separate from the per-item
    // errors.
    EXPECT_TRUE(r.motivo_detencion().startsWith(
        QStringLiteral("El envío se detuvo porque el servidor rechazó el usuario o la contraseña")));
    EXPECT_FALSE(r.cancelado);
    // All 10 count as failed even though only the first reached the server.
    EXPECT_EQ(std::tuple(r.total, r.exitosos, r.fallidos), std::tuple(10, 0, 10));
    ASSERT_EQ(r.errores.size(), 10u);
    // Every error, tried or not, carries the same login text.
    for (const auto& [rfc, error] : r.errores) EXPECT_EQ(error, RECHAZO_LOGIN);
    ASSERT_EQ(reportes.size(), 10u);
    EXPECT_EQ(reportes.back().indice, 10);
    EXPECT_EQ(reportes.back().estado, EstadoItem::ERROR);

    // Every message is in the history as failed, so a resend sends them all.
    const Envio e = lote(*r.envio_id);
    EXPECT_EQ(std::tuple(e.total, e.fallidos), std::tuple(10, 10));
    EXPECT_TRUE(e.terminado_en.has_value());
    ASSERT_EQ(e.items.size(), 10u);
    for (size_t i = 0; i < e.items.size(); ++i) {
        EXPECT_EQ(e.items[i].estado, QStringLiteral("ERROR"));
        EXPECT_EQ(e.items[i].error, RECHAZO_LOGIN);
        EXPECT_EQ(e.items[i].destinatarios, correo_de(int(i) + 1));
        EXPECT_EQ(e.items[i].intentos, i == 0 ? 1 : 0);  // only the first was attempted
    }
    // Since all 10 are failed, a resend offers all of them.
    EXPECT_EQ(HistoryService(Ajustes{}).filas_para_reenviar(*r.envio_id).first.size(), 10u);
    // listar's summary shows the same 10 failures.
    EXPECT_EQ(HistoryService(Ajustes{}).listar()[0].fallidos, 10);
}

// A certificate that does not verify stops the batch after one handshake, without retries or
// login, and the reason names the problem.
TEST_F(EnvioLote, UnCertificadoQueNoSeVerificaDetieneElLoteTrasUnSoloIntento) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    struct Caso {
        const char* nombre;
        Modo modo;
        QString host;
        int puerto;
        bool con_ca;
        const char* evento;  // the peer's record of each connection, before any handshake
        QString motivo;
    };
    // The first case always runs; the second needs the peer's extra host for port 465, which may
    // be unavailable.
    std::vector<Caso> casos{
        // The system's roots do not know the test CA.
        {"CA no confiable", Modo::STARTTLS, srv.host(), srv.puerto(Modo::STARTTLS), false, "conexion",
         QStringLiteral("el certificado del servidor lo emitió una autoridad en la que este equipo no confía "
                        "(certificado de «localhost» emitido por «CA de pruebas Tessivo»")},
    };
    // The certificate names only localhost and 127.0.0.1.
    if (!srv.host_465().isEmpty())
        casos.push_back(
            {"nombre que no coincide", Modo::SSL, srv.host_465(), 465, true, "aceptada",
             QStringLiteral("el certificado del servidor no corresponde al nombre «%1»").arg(srv.host_465())});
    // One peer serves both cases, so event counts are taken as differences from a count taken
    // before each case.
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Events recorded before this case, so only this case's connection is counted.
        const size_t antes = srv.eventos(QString::fromLatin1(caso.evento)).size();
        Ajustes a = ajustes_para(srv, /*pausa=*/0, caso.modo);
        // Host and port come from the case, which for the second case is a name the certificate
        // does not cover.
        a.smtp.host = caso.host;
        a.smtp.puerto = caso.puerto;
        a.limites.reintentos = 2;
        a.limites.espera_reintento = 1.0;
        // Without the test CA the service is built without confiar_solo_en, so it does not know
        // the peer's authority.
        auto s = caso.con_ca ? servicio(srv, a) : std::make_unique<SendService>(a);
        // A null period date is accepted by preparar.
        const ResumenEnvio r = s->enviar_lote(s->preparar(filas(5), plantilla(), std::nullopt), std::nullopt,
                                              TipoEnvio::MASIVO, std::nullopt, QStringLiteral("secreto"));
        // One handshake for the whole batch, no retry, no login.
        EXPECT_EQ(srv.eventos(QString::fromLatin1(caso.evento)).size() - antes, 1u);
        // No login attempt was ever logged, in either case.
        EXPECT_TRUE(srv.eventos(QStringLiteral("auth")).empty());
        EXPECT_TRUE(r.certificado_rechazado);
        EXPECT_FALSE(r.login_rechazado);
        EXPECT_EQ(std::tuple(r.total, r.exitosos, r.fallidos), std::tuple(5, 0, 5));
        EXPECT_TRUE(r.motivo_detencion().startsWith(
            QStringLiteral("El envío se detuvo porque no se pudo verificar el certificado del servidor")));
        // The detailed reason includes the case's expected text, such as the issuer or the
        // mismatched name.
        EXPECT_TRUE(r.motivo_detencion().contains(caso.motivo)) << r.motivo_detencion().toStdString();
        const Envio e = lote(*r.envio_id);
        EXPECT_TRUE(e.terminado_en.has_value());
        ASSERT_EQ(e.items.size(), 5u);
        for (size_t i = 0; i < e.items.size(); ++i) {
            EXPECT_EQ(e.items[i].estado, QStringLiteral("ERROR"));
            // Only the first item was tried, once; the rest were never attempted.
            EXPECT_EQ(e.items[i].intentos, i == 0 ? 1 : 0);  // only the first was attempted
            EXPECT_TRUE(e.items[i].error.value_or(QString()).contains(caso.motivo))
                << e.items[i].error.value_or(QString()).toStdString();
        }
        // All 5 are offered for a resend.
        EXPECT_EQ(HistoryService(Ajustes{}).filas_para_reenviar(*r.envio_id).first.size(), 5u);
    }
    // No message reached the peer in any case.
    EXPECT_TRUE(srv.mensajes().empty());
}

// A cancel raised after armar but before enviar_lote starts sends nothing and leaves the batch
// cancelled, and stays raised until armar is called again.
TEST_F(EnvioLote, CancelarAntesDeEmpezarNoEnviaNadaYQuedaCancelado) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    auto s = servicio(srv, ajustes_para(srv));
    const auto preparados = s->preparar(filas(3), plantilla(), std::nullopt);
    // The user confirmed, then cancelled before the worker reached the batch.
    s->armar();
    s->cancelar();
    const ResumenEnvio r = s->enviar_lote(preparados, std::nullopt, TipoEnvio::MASIVO, std::nullopt,
                                          QStringLiteral("secreto"), {}, {fila(9)});
    EXPECT_TRUE(r.cancelado);
    EXPECT_EQ(r.exitosos + r.fallidos, 0);
    EXPECT_EQ(r.omitidos, 1);
    // The cancel was seen before any connection was opened.
    EXPECT_TRUE(srv.eventos(QStringLiteral("conexion")).empty());
    const Envio e = lote(*r.envio_id);
    EXPECT_TRUE(e.cancelado);
    EXPECT_TRUE(e.terminado_en.has_value());
    EXPECT_EQ(e.items.size(), 4u);  // the omitted row and the three planned, never sent
    // The last planned message stays pending.
    EXPECT_EQ(e.items[3].estado, QStringLiteral("PENDIENTE"));

    // The cancel stays until the next run is armed.
    EXPECT_TRUE(
        s->enviar_lote(preparados, std::nullopt, TipoEnvio::MASIVO, std::nullopt, QStringLiteral("secreto")).cancelado);
    // armar clears the earlier cancel, so this run sends.
    s->armar();
    const ResumenEnvio otra =
        s->enviar_lote(preparados, std::nullopt, TipoEnvio::MASIVO, std::nullopt, QStringLiteral("secreto"));
    EXPECT_FALSE(otra.cancelado);
    EXPECT_EQ(otra.exitosos, 3);
    // Three in all, since the two cancelled runs delivered nothing.
    EXPECT_EQ(srv.mensajes().size(), 3u);
}

// The attempt count recorded per item matches the tries actually made.
TEST_F(EnvioLote, LosIntentosRegistradosSonLosReales) {
    OpcionesServidorSMTP op;
    // The peer answers the first DATA with 421; the two retries allowed below cover it.
    op.data_421 = 1;
    ServidorSMTP srv(op);
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    Ajustes a = ajustes_para(srv);
    a.limites.reintentos = 2;
    auto s = servicio(srv, a);
    const ResumenEnvio r = s->enviar_lote(s->preparar(filas(2), plantilla(), std::nullopt), std::nullopt,
                                          TipoEnvio::MASIVO, std::nullopt, QStringLiteral("secreto"));
    EXPECT_EQ(r.exitosos, 2);
    const Envio e = lote(*r.envio_id);
    ASSERT_EQ(e.items.size(), 2u);
    EXPECT_EQ(e.items[0].intentos, 2);  // 421, then accepted
    EXPECT_EQ(e.items[1].intentos, 1);
    // detalle shows the same attempt count for display.
    EXPECT_EQ(HistoryService(Ajustes{}).detalle(*r.envio_id)[0].intentos, 2);
}

// Runs only when started by the tests below, in a process of its own that gets
// killed: a batch of TESSIVO_PRUEBA_ENVIO_N messages (2000 by default) to the
// plain port given, TESSIVO_PRUEBA_ENVIO_PAUSA seconds apart (0.01), waiting
// up to TESSIVO_PRUEBA_ENVIO_ESPERA seconds for each answer (the default).
TEST(EnvioHijo, DISABLED_LoteQueSeraInterrumpido) {
    // Set only by LoteHijo; a normal run with --gtest_also_run_disabled_tests skips here instead
    // of sending.
    const QByteArray puerto = qgetenv("TESSIVO_PRUEBA_ENVIO_PUERTO");
    if (puerto.isEmpty()) GTEST_SKIP() << "Solo como proceso hijo.";
    const auto numero = [](const char* variable, double defecto) {
        const QByteArray v = qgetenv(variable);
        return v.isEmpty() ? defecto : v.toDouble();
    };
    // The parent passes its data folder through TESSIVO_HOME and later reads this batch from its
    // own session.
    init_db();
    Ajustes a;
    a.smtp.host = QStringLiteral("127.0.0.1");
    a.smtp.puerto = puerto.toInt();
    // No TLS and an empty user: the plain port takes the messages without a login.
    a.smtp.seguridad = QStringLiteral("NINGUNA");
    a.smtp.remitente = QStringLiteral("envios@orlesa.mx");
    a.smtp.usuario.clear();
    // Overridden only when set, so the default wait applies otherwise.
    if (!qEnvironmentVariableIsEmpty("TESSIVO_PRUEBA_ENVIO_ESPERA"))
        a.smtp.tiempo_espera = int(numero("TESSIVO_PRUEBA_ENVIO_ESPERA", 0));
    a.limites.pausa_segundos = numero("TESSIVO_PRUEBA_ENVIO_PAUSA", 0.01);
    a.limites.reintentos = 0;
    const int n = int(numero("TESSIVO_PRUEBA_ENVIO_N", 2000));
    // The cap equals n, so no message is cut.
    a.limites.tope_por_lote = n;
    // Messages are built directly rather than with preparar: no template, attachments or
    // signature, just a subject and a body.
    std::vector<PreparadoEnvio> preparados;
    for (const FilaValidacion& f : filas(n)) {
        PreparadoEnvio p;
        p.fila = f;
        p.asunto = QStringLiteral("Documentos");
        p.cuerpo = QStringLiteral("<p>Hola</p>");
        preparados.push_back(std::move(p));
    }
    // The process is expected to be killed before this returns; the history it leaves behind is
    // what the parent checks.
    SendService(a, TemplateService()).enviar_lote(preparados, std::nullopt, TipoEnvio::MASIVO, std::nullopt, QString());
}

namespace {

// The batch child above, started on the data folder of the test.
class LoteHijo {
public:
    // Runs this same test binary again as a child process, filtered to the disabled batch test,
    // with the data folder and port in its environment.
    LoteHijo(const QString& datos, int puerto, const std::map<QString, QString>& variables = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSIVO_HOME"), datos);
        env.insert(QStringLiteral("TESSIVO_PRUEBA_ENVIO_PUERTO"), QString::number(puerto));
        for (const auto& [clave, valor] : variables) env.insert(clave, valor);
        m_proceso.setProcessEnvironment(env);
        // The child's error output goes to this test's output, so a failing child is visible in
        // the log.
        m_proceso.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_proceso.start(QCoreApplication::applicationFilePath(),
                        {QStringLiteral("--gtest_filter=EnvioHijo.DISABLED_LoteQueSeraInterrumpido"),
                         QStringLiteral("--gtest_also_run_disabled_tests")});
    }
    // Kills a still-running child, so an assertion that returns early does not leave a batch
    // sending in the background.
    ~LoteHijo() {
        if (m_proceso.state() != QProcess::NotRunning) {
            m_proceso.kill();
            m_proceso.waitForFinished(10000);
        }
    }
    // Not copyable, since each object owns its child process.
    LoteHijo(const LoteHijo&) = delete;
    LoteHijo& operator=(const LoteHijo&) = delete;

    // Waits up to 10 s for the process to start.
    bool iniciado() { return m_proceso.waitForStarted(10000); }
    bool corriendo() const { return m_proceso.state() == QProcess::Running; }
    // Polls `listo` every few milliseconds for up to a minute while the child runs.
    bool esperar(const std::function<bool()>& listo) {
        QElapsedTimer reloj;
        reloj.start();
        // Gives up after a minute or as soon as the child stops running; in both cases it returns
        // false.
        while (reloj.elapsed() < 60000 && corriendo()) {
            if (listo()) return true;
            QThread::msleep(5);
        }
        return false;
    }
    // SIGKILL: no handler, no destructor runs, nothing is closed.
    bool matar() {
        // kill() on a QProcess sends SIGKILL on Unix; CrashExit confirms the child died from it
        // rather than finishing normally.
        m_proceso.kill();
        return m_proceso.waitForFinished(10000) && m_proceso.exitStatus() == QProcess::CrashExit;
    }

private:
    // The child process; started in the constructor and killed at the latest in the destructor.
    QProcess m_proceso;
};

// Empty unless exactly one batch exists, so a polling predicate reads nothing before the child has
// created its batch.
std::vector<EnvioItem> items_del_unico_lote() {
    const auto lotes = session_lectura([](Sesion& ses) { return EnvioRepo(ses).listar(); });
    return lotes.size() == 1 ? lotes[0].items : std::vector<EnvioItem>{};
}

// Counts the .eml files in the peer's folder, polled while the child is still sending.
int eml_en(const ServidorSMTP& srv) {
    return int(QDir(srv.carpeta_mensajes()).entryList({QStringLiteral("*.eml")}, QDir::Files).size());
}

}  // namespace

// A batch killed mid-way must leave a history where every sent item was received and at most the
// message in flight is unaccounted for.
TEST_F(EnvioLote, UnLoteMatadoDejaUnHistorialExacto) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    // The child sends the default 2000 messages at 0.01 s apart on the plain port.
    LoteHijo hijo(m_datos.ruta(), srv.puerto(Modo::LLANO));
    ASSERT_TRUE(hijo.iniciado());
    // Waits for at least 25 messages to arrive; the result is not checked here because the next
    // assertion checks that the child is still running.
    hijo.esperar([&] { return eml_en(srv) >= 25; });
    ASSERT_TRUE(hijo.corriendo()) << "el lote termino antes de interrumpirlo";
    ASSERT_TRUE(hijo.matar());
    // Lets the peer finish writing the last message before the received list is compared.
    QThread::msleep(200);  // the server may still be writing the last message

    const auto lotes = session_lectura([](Sesion& ses) { return EnvioRepo(ses).listar(); });
    ASSERT_EQ(lotes.size(), 1u);
    const Envio& e = lotes[0];
    // Not finished: the kill left no end time, which is what marks the batch as interrupted.
    EXPECT_FALSE(e.terminado_en.has_value());
    // The whole plan is on record from the start; the counters follow every item.
    ASSERT_EQ(e.items.size(), 2000u);
    EXPECT_EQ(e.total, 2000);
    QSet<QString> enviados;
    int pendientes = 0, entregandose = 0;
    // Every item that is not sent must be pending; the kill leaves no failed or omitted items
    // here.
    for (const EnvioItem& it : e.items) {
        if (it.estado == QStringLiteral("ENVIADO")) {
            enviados.insert(it.destinatarios);
            continue;
        }
        EXPECT_EQ(it.estado, QStringLiteral("PENDIENTE"));
        ++pendientes;
        if (it.entregando_desde) ++entregandose;
    }
    // Each row has its own address, so the set's size equals the number of sent items.
    EXPECT_EQ(e.exitosos, enviados.size());
    EXPECT_EQ(e.fallidos + e.omitidos, 0);
    EXPECT_EQ(pendientes, 2000 - enviados.size());
    EXPECT_LE(entregandose, 1);  // at most the message in flight at the kill
    const auto resumen = HistoryService(Ajustes{}).listar();
    ASSERT_EQ(resumen.size(), 1u);
    EXPECT_TRUE(resumen[0].interrumpido);
    EXPECT_FALSE(resumen[0].en_curso);
    // The summary's pending count matches the items counted here.
    EXPECT_EQ(resumen[0].pendientes(), pendientes);
    const QStringList recibidos = recibidos_por(srv);
    EXPECT_GE(recibidos.size(), 25);
    // Counts messages the peer has but the history does not show as sent.
    int sin_registro = 0;
    for (const QString& d : recibidos)
        if (!enviados.contains(d)) ++sin_registro;
    // Only the message in flight may have arrived unrecorded, and then it is marked as such.
    EXPECT_LE(sin_registro, entregandose) << "recibidos " << recibidos.size() << ", registrados " << enviados.size();
    // Nothing is recorded as sent that the server did not get.
    for (const QString& d : enviados) EXPECT_TRUE(recibidos.contains(d)) << d.toStdString();
}

// Killing during the pause after the 2nd of 4 deliveries leaves 2 sent and 2 pending; the resend
// delivers the 2 once, and a second resend delivers nothing.
TEST_F(EnvioLote, MatadoTrasLaSegundaDeCuatroEntregasQuedanDosPendientesQueSeReenvianUnaVez) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    {
        // A pause of 3 s after each message: the kill lands in the one after the 2nd delivery is recorded.
        LoteHijo hijo(m_datos.ruta(), srv.puerto(Modo::LLANO),
                      {{QStringLiteral("TESSIVO_PRUEBA_ENVIO_N"), QStringLiteral("4")},
                       {QStringLiteral("TESSIVO_PRUEBA_ENVIO_PAUSA"), QStringLiteral("3")}});
        ASSERT_TRUE(hijo.iniciado());
        // Waits until two messages arrived and the history shows the second as sent, then kills
        // during the following 3 s pause.
        ASSERT_TRUE(hijo.esperar([&] {
            const auto items = items_del_unico_lote();
            return eml_en(srv) >= 2 && items.size() == 4 && items[1].estado == QStringLiteral("ENVIADO");
        }));
        ASSERT_TRUE(hijo.matar());
    }
    // Exactly two reached the peer, matching the two recorded as sent.
    ASSERT_EQ(srv.mensajes().size(), 2u);

    // As the program finds it when it starts again.
    const HistoryService historial(Ajustes{});
    // The history as read by a fresh HistoryService, as after a restart.
    const auto lotes = historial.listar();
    ASSERT_EQ(lotes.size(), 1u);
    const ResumenLote& l = lotes[0];
    EXPECT_TRUE(l.interrumpido);
    EXPECT_EQ(l.total, 4);
    EXPECT_EQ(l.exitosos, 2);
    EXPECT_EQ(l.fallidos, 0);
    // 4 total minus 2 sent leaves 2 pending.
    EXPECT_EQ(l.pendientes(), 2);
    const auto detalle = historial.detalle(l.id);
    ASSERT_EQ(detalle.size(), 4u);
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(detalle[i].destinatarios, correo_de(int(i) + 1));
        EXPECT_EQ(detalle[i].estado, i < 2 ? EstadoItem::ENVIADO : EstadoItem::PENDIENTE);
        // The kill landed in a pause, so no item was mid-delivery and none is flagged as maybe
        // delivered.
        EXPECT_FALSE(detalle[i].quizas_entregado);
        EXPECT_EQ(detalle[i].sin_entregar(), i >= 2);
    }
    // Rows rebuilt from the pending items 3 and 4.
    const auto [filas, p] = historial.filas_para_reenviar(l.id);
    ASSERT_EQ(filas.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(filas[i].correos, QStringList{correo_de(int(i) + 3)});
        // Each rebuilt row points back to the original item it resends.
        EXPECT_EQ(filas[i].reenvia_item, detalle[i + 2].id);
        EXPECT_FALSE(filas[i].quizas_entregado);
        EXPECT_TRUE(filas[i].enviable());
    }

    // The resend delivers them; pressed again, it delivers nothing more.
    auto s = servicio(srv, ajustes_para(srv));
    // plantilla(false) keeps the messages independent of the signature setting.
    const auto preparados = s->preparar(filas, plantilla(false), std::nullopt);
    const ResumenEnvio r =
        s->enviar_lote(preparados, std::nullopt, TipoEnvio::MASIVO, std::nullopt, QStringLiteral("secreto"));
    EXPECT_EQ(r.exitosos, 2);
    // Re-armed so the second run is not refused as cancelled; it finds both items already
    // delivered and omits them.
    s->armar();
    const ResumenEnvio otra =
        s->enviar_lote(preparados, std::nullopt, TipoEnvio::MASIVO, std::nullopt, QStringLiteral("secreto"));
    EXPECT_EQ(otra.exitosos, 0);
    // Both rows are omitted, so nothing is sent twice.
    EXPECT_EQ(otra.omitidos, 2);
    EXPECT_EQ(recibidos_por(srv), (QStringList{correo_de(1), correo_de(2), correo_de(3), correo_de(4)}));

    // The original batch shows who got them and where; nothing is left to resend.
    const auto despues = historial.detalle(l.id);
    for (size_t i = 2; i < 4; ++i) {
        // The original items now point to the batch that delivered them.
        EXPECT_EQ(despues[i].reenviado_en_lote, *r.envio_id);
        EXPECT_FALSE(despues[i].sin_entregar());
        EXPECT_TRUE(
            estado_visible(despues[i]).startsWith(QStringLiteral("Reenviado en el lote %1 el ").arg(*r.envio_id)))
            << estado_visible(despues[i]).toStdString();
    }
    // The original batch counts 4 sent after the resend.
    EXPECT_EQ(historial.resumen(l.id)->exitosos, 4);
    EXPECT_EQ(historial.resumen(l.id)->pendientes(), 0);
    EXPECT_TRUE(historial.filas_para_reenviar(l.id).first.empty());
    // 2 from the killed batch plus 2 from the resend; the second run adds none.
    EXPECT_EQ(historial.estadisticas().at(QStringLiteral("enviados")), 4);
    // The omitted item's error names the batch and time of the earlier delivery.
    EXPECT_TRUE(lote(*otra.envio_id)
                    .items[0]
                    .error.value_or(QString())
                    .startsWith(QStringLiteral("Ya se entregó en el lote %1 el ").arg(*r.envio_id)));
}

// A message being delivered when the child is killed is recorded as maybe delivered and is not
// resent unless the user includes it.
TEST_F(EnvioLote, ElCorreoQueSeEntregabaAlMatarloQuedaComoDesconocidoYSePreguntaAntesDeReenviarlo) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    {
        // The silent port never answers: the first message stays in the server's hands.
        LoteHijo hijo(m_datos.ruta(), srv.puerto(Modo::MUDO),
                      {{QStringLiteral("TESSIVO_PRUEBA_ENVIO_N"), QStringLiteral("4")},
                       {QStringLiteral("TESSIVO_PRUEBA_ENVIO_ESPERA"), QStringLiteral("120")}});
        ASSERT_TRUE(hijo.iniciado());
        // Kills once the first item is marked as being delivered.
        ASSERT_TRUE(hijo.esperar([&] {
            const auto items = items_del_unico_lote();
            return items.size() == 4 && items[0].entregando_desde.has_value();
        }));
        ASSERT_TRUE(hijo.matar());
    }
    const HistoryService historial(Ajustes{});
    const ResumenLote l = historial.listar().at(0);
    EXPECT_TRUE(l.interrumpido);
    // All 4 are still pending, including the one in flight.
    EXPECT_EQ(l.pendientes(), 4);
    const auto detalle = historial.detalle(l.id);
    ASSERT_EQ(detalle.size(), 4u);
    // entregando_desde left set by the kill makes detalle flag the item as maybe delivered.
    EXPECT_TRUE(detalle[0].quizas_entregado);
    EXPECT_EQ(estado_visible(detalle[0]), QStringLiteral("Desconocido: puede haberse entregado"));
    EXPECT_EQ(estado_visible(detalle[1]), QStringLiteral("Pendiente"));
    const auto [filas, p] = historial.filas_para_reenviar(l.id);
    ASSERT_EQ(filas.size(), 4u);
    EXPECT_TRUE(filas[0].quizas_entregado);
    EXPECT_FALSE(filas[0].enviable());  // only if the user includes it
    // The blocking reason begins with the same "Desconocido" text shown in the history.
    EXPECT_TRUE(filas[0].motivo_bloqueo().startsWith(QStringLiteral("Desconocido: puede haberse entregado")));
    for (size_t i = 1; i < 4; ++i) {
        EXPECT_FALSE(filas[i].quizas_entregado);
        EXPECT_TRUE(filas[i].enviable());
    }
}

// With no password given, the service reads it from the system credential store.
TEST_F(EnvioLote, SinPasswordLaTomaDelAlmacenDeCredenciales) {
    // Skips when no credential store can be used on this machine.
    if (const QString no = pruebas::almacen_no_disponible(); !no.isEmpty()) GTEST_SKIP() << no.toStdString();
    OpcionesServidorSMTP op;
    // An account of its own: test programs running at once share the store.
    op.usuario = QStringLiteral("envio-%1@pruebas.tessivo").arg(QCoreApplication::applicationPid());
    op.password = QStringLiteral("guardada en el almacén");
    ServidorSMTP srv(op);
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    const Ajustes a = ajustes_para(srv);
    try {
        // Stores the password under the account; a storage failure ends the test with the store's
        // message.
        SettingsService().guardar_password(a.smtp, op.usuario, op.password);
    } catch (const ErrorCredenciales& e) {
        FAIL() << "Almacén de credenciales no disponible: " << e.what();
    }
    auto s = servicio(srv, a);
    // Only the prepared messages are passed, so the password argument takes its default and has to
    // come from the store.
    const ResumenEnvio r = s->enviar_lote(s->preparar(filas(2), plantilla(), std::nullopt));
    // Removed before any assertion, so a failing check does not leave the password in the store.
    SettingsService().borrar_password(a.smtp, op.usuario);
    EXPECT_EQ(r.exitosos, 2) << (r.errores.empty() ? std::string() : r.errores[0].second.toStdString());
    ASSERT_EQ(srv.mensajes().size(), 2u);
    // The peer saw the login with the stored account's user name.
    EXPECT_EQ(srv.mensajes()[0].usuario, op.usuario);
}

// A failure writing the history ends the batch and is thrown to the caller instead of the batch
// sending without a record.
TEST_F(EnvioLote, UnFalloDelHistorialTerminaElLoteYLlegaAlLlamador) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    auto s = servicio(srv, ajustes_para(srv));
    const auto preparados = s->preparar(filas(5), plantilla(), std::nullopt);
    std::optional<std::int64_t> id;
    int reportes = 0;
    // The batch row vanishes after message 2: recording message 3 fails.
    EXPECT_THROW(s->enviar_lote(preparados, std::nullopt, TipoEnvio::MASIVO, std::nullopt, QStringLiteral("secreto"),
                                [&](const ProgresoEnvio& p) {
                                    ++reportes;
                                    if (p.indice != 2) return;
                                    id = session_lectura([](Sesion& ses) { return EnvioRepo(ses).listar()[0].id; });
                                    session_scope([&](Sesion& ses) { EnvioRepo(ses).eliminar(*id); });
                                }),
                 ErrorBaseDatos);
    // No report after the second message.
    EXPECT_EQ(reportes, 2);
    // The batch's record is gone: the third is not sent without one.
    EXPECT_EQ(srv.mensajes().size(), 2u);
    EXPECT_TRUE(session_lectura([](Sesion& ses) { return EnvioRepo(ses).listar(); }).empty());
}

class Reenvio : public ConBase {};

// A resend after a partial refusal goes only to the refused To addresses; a message whose only
// refused address was a copy is not resent.
TEST_F(Reenvio, UnRechazoParcialNoLlegaDosVecesAQuienYaLoRecibio) {
    OpcionesServidorSMTP op;
    // The peer refuses b@ and e@ at RCPT.
    op.rechazar_rcpt = {QStringLiteral("b@ejemplo.mx"), QStringLiteral("e@ejemplo.mx")};
    ServidorSMTP srv(op);
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    auto s = servicio(srv, ajustes_para(srv));
    // One of three refused; and a message whose only refused address was a copy.
    FilaValidacion tres = fila(1, {QStringLiteral("a@ejemplo.mx"), QStringLiteral("b@ejemplo.mx")});
    tres.cc = {QStringLiteral("c@ejemplo.mx")};
    // "copia" has To d@ and BCC e@, so only a blind copy is refused.
    FilaValidacion copia = fila(2, {QStringLiteral("d@ejemplo.mx")});
    copia.cco = {QStringLiteral("e@ejemplo.mx")};
    const ResumenEnvio r = s->enviar_lote(s->preparar({tres, copia}, plantilla(), std::nullopt), std::nullopt,
                                          TipoEnvio::MASIVO, std::nullopt, QStringLiteral("secreto"));
    // Both messages fail, each because of a single refused address.
    EXPECT_EQ(r.fallidos, 2);

    // The resend goes only to the refused To address; the copy-only refusal is left out, saying why.
    const auto [filas, p] = HistoryService(Ajustes{}).filas_para_reenviar(*r.envio_id);
    ASSERT_EQ(filas.size(), 2u);
    // The resend goes only to b@; the accepted CC is dropped.
    EXPECT_EQ(filas[0].correos, QStringList{QStringLiteral("b@ejemplo.mx")});
    EXPECT_TRUE(filas[0].cc.isEmpty());
    EXPECT_TRUE(filas[0].avisos.contains(QStringLiteral(
        "El correo ya llegó a a@ejemplo.mx, c@ejemplo.mx; se reenviará solo a b@ejemplo.mx, que el servidor rechazo.")))
        << filas[0].avisos.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(filas[0].enviable());
    // No To address remains for the second row, so it cannot be sent and says why.
    EXPECT_TRUE(filas[1].correos.isEmpty());
    EXPECT_EQ(filas[1].cco, QStringList{QStringLiteral("e@ejemplo.mx")});
    EXPECT_FALSE(filas[1].enviable());
    EXPECT_EQ(filas[1].motivo_bloqueo(), QStringLiteral("El correo ya llegó a d@ejemplo.mx; solo se rechazaron copias "
                                                        "(e@ejemplo.mx). No se reenvía para no duplicarlo."));

    // Rows that cannot be sent go in as the omitted list, so their reason is written to the new
    // batch.
    std::vector<FilaValidacion> fuera;
    for (const FilaValidacion& f : filas)
        if (!f.enviable()) fuera.push_back(f);
    const ResumenEnvio r2 = s->enviar_lote(s->preparar(filas, plantilla(), std::nullopt), std::nullopt,
                                           TipoEnvio::MASIVO, std::nullopt, QStringLiteral("secreto"), {}, fuera);
    // b@ is refused again and remains the only failure.
    EXPECT_EQ(r2.fallidos, 1);  // b@ is refused again, alone this time
    EXPECT_EQ(r2.omitidos, 1);
    const Envio e2 = lote(*r2.envio_id);
    // The first item of the new batch is the omitted row, carrying the blocking reason as its
    // error.
    EXPECT_EQ(e2.items[0].error, filas[1].motivo_bloqueo());

    // Across send and resend everyone who accepted it has it exactly once.
    QStringList recibidos = recibidos_por(srv);
    recibidos.sort();
    // a@, c@ and d@ received the message once each across both runs; b@ and e@ never did.
    EXPECT_EQ(recibidos, (QStringList{"a@ejemplo.mx", "c@ejemplo.mx", "d@ejemplo.mx"}));
}

// Extra files are recorded with the item, come back in the rebuilt rows, and are reported when
// they are gone.
TEST_F(Reenvio, LosArchivosExtraSeRegistranYVuelvenConElReenvio) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    const Ajustes a = ajustes_para(srv);
    const QString csf = m_datos.ruta(QStringLiteral("boveda.pdf"));
    // Issued three days ago so it still counts as current when validated today; the attachment
    // name uses that date's month.
    pruebas::escribir_csf(csf, RFC_ORLESA, QDate::currentDate().addDays(-3));
    const QString extra = m_datos.ruta(QStringLiteral("Acuse julio.pdf"));
    pruebas::escribir_pdf_lineas(extra, {{QStringLiteral("Acuse de recibo")}});
    FilaValidacion f = fila(1);
    f.rfc = RFC_ORLESA;
    f.documentos.poner(TipoDoc::CSF, ValidationService(a).evaluar(TipoDoc::CSF, parsear_pdf(csf)));
    f.extras << extra;
    Plantilla con_csf = plantilla(false);
    // The template requires the CSF, which the row has.
    con_csf.fijar_docs_requeridos({TipoDoc::CSF});

    // The first run fails (wrong password): the item keeps every file it was to carry.
    auto s = servicio(srv, a);
    // The wrong password makes the first run fail after recording every file the item was to
    // carry.
    const ResumenEnvio r = s->enviar_lote(s->preparar({f}, con_csf, std::nullopt), std::nullopt, TipoEnvio::MASIVO,
                                          std::nullopt, QStringLiteral("equivocada"));
    ASSERT_EQ(r.fallidos, 1);
    const EnvioItem it = lote(*r.envio_id).items.at(0);
    ASSERT_EQ(it.adjuntos.size(), 2u);
    EXPECT_EQ(it.adjuntos[0].tipo_doc, QStringLiteral("CSF"));
    const EnvioAdjunto& guardado = it.adjuntos[1];
    EXPECT_EQ(guardado.nombre_archivo, QStringLiteral("Acuse julio.pdf"));
    EXPECT_EQ(guardado.ruta, extra);
    EXPECT_EQ(guardado.tipo_doc, QStringLiteral("DESCONOCIDO"));
    // The extra file's hash and size are recorded too, not only those of the vault document.
    EXPECT_EQ(guardado.hash_sha256, hash_archivo(extra));
    EXPECT_EQ(guardado.tamano_bytes, QFileInfo(extra).size());
    // detalle lists the attachment names: the vault document's built name, then the extra file's
    // own name.
    EXPECT_EQ(HistoryService(Ajustes{}).detalle(*r.envio_id)[0].adjuntos,
              (QStringList{nombre_adjunto(TipoDoc::CSF, RFC_ORLESA, QDate::currentDate().addDays(-3)),
                           QStringLiteral("Acuse julio.pdf")}));

    // Resent with the right password, the client gets the document and the extra file.
    const auto [filas, p] = HistoryService(a).filas_para_reenviar(*r.envio_id);
    ASSERT_EQ(filas.size(), 1u);
    EXPECT_EQ(filas[0].extras, QStringList{extra});
    EXPECT_EQ(filas[0].documentos.at(TipoDoc::CSF).semaforo, Semaforo::VERDE);
    const ResumenEnvio r2 = s->enviar_lote(s->preparar(filas, con_csf, std::nullopt), std::nullopt, TipoEnvio::MASIVO,
                                           std::nullopt, QStringLiteral("secreto"));
    ASSERT_EQ(r2.exitosos, 1) << (r2.errores.empty() ? std::string() : r2.errores[0].second.toStdString());
    ASSERT_EQ(srv.mensajes().size(), 1u);
    QStringList nombres;
    for (const auto& v :
         pruebas::leer_mensaje_con_python(srv.mensajes()[0].ruta_eml).value(QStringLiteral("partes")).toArray())
        if (!v.toObject().value(QStringLiteral("nombre")).isNull())
            nombres << v.toObject().value(QStringLiteral("nombre")).toString();
    EXPECT_EQ(nombres, (QStringList{nombre_adjunto(TipoDoc::CSF, RFC_ORLESA, QDate::currentDate().addDays(-3)),
                                    QStringLiteral("Acuse julio.pdf")}));

    // Delivered by the resend, it is not offered again.
    EXPECT_TRUE(HistoryService(a).filas_para_reenviar(*r.envio_id).first.empty());

    // An extra file gone since: the row says so instead of leaving it out silently.
    const ResumenEnvio r3 = s->enviar_lote(s->preparar({f}, con_csf, std::nullopt), std::nullopt, TipoEnvio::MASIVO,
                                           std::nullopt, QStringLiteral("equivocada"));
    ASSERT_EQ(r3.fallidos, 1);
    QFile::remove(extra);
    const auto sin_extra = HistoryService(a).filas_para_reenviar(*r3.envio_id).first;
    EXPECT_TRUE(sin_extra[0].extras.isEmpty());
    // The warning names the missing file and the folder it was expected in.
    EXPECT_TRUE(sin_extra[0].avisos.contains(QStringLiteral("El archivo Acuse julio.pdf ya no está en ") +
                                             m_datos.ruta() + QStringLiteral("; vuelva a cargarlo.")));
}

// ---------------------------------------------------------------- providers' limits

TEST(LimitesProveedor, RespuestasQuePidenBajarElRitmoOAgotanElLimite) {
    struct Caso {
        int codigo;
        const char* texto;
        bool ritmo;
        bool agotado;
    };
    const Caso casos[] = {
        {421, "4.7.0 Try again later, closing connection.", true, false},
        {451, "4.7.1 Rate limited, slow down", true, false},
        {452, "4.5.3 Too many recipients in this session, rate exceeded", true, false},
        {450, "4.2.1 The user is receiving mail too quickly", true, false},
        {421, "4.3.2 Servicio no disponible, intente mas tarde", false, false},  // plain trouble: ordinary retry
        {451, "4.3.0 Mail server temporarily rejected message", false, false},
        {550, "5.4.5 Daily user sending quota exceeded", false, true},
        {554, "5.7.0 Sending limit reached for this account", false, true},
        {550, "5.7.1 Relaying denied", false, false},
        {550, "5.1.1 Buzón inexistente", false, false},
        // The recipient's full mailbox is no reason to slow the account down.
        {452, "4.2.2 Mailbox full, quota exceeded", false, false},
        {552, "5.2.2 Mailbox full, quota exceeded", false, false},
    };
    for (const Caso& c : casos) {
        const QString texto = QString::fromLatin1(c.texto);
        // Both predicates take the code and the text separately; the failure message shows both.
        EXPECT_EQ(correo::pide_bajar_el_ritmo(c.codigo, texto), c.ritmo) << c.codigo << " " << c.texto;
        EXPECT_EQ(correo::limite_de_envio_agotado(c.codigo, texto), c.agotado) << c.codigo << " " << c.texto;
    }
    // espera_nombrada takes a wait in seconds named in English or Spanish, and nullopt when the
    // reply names none.
    EXPECT_EQ(correo::espera_nombrada(QStringLiteral("421 4.7.0 Please retry after 7 seconds")), 7.0);
    EXPECT_EQ(correo::espera_nombrada(QStringLiteral("451 4.7.1 intente de nuevo en 30 segundos")), 30.0);
    EXPECT_EQ(correo::espera_nombrada(QStringLiteral("421 4.7.0 Try again later")), std::nullopt);
}

// The effective pause is the configured one or the provider's floor, whichever is larger:
// MICROSOFT_365 raises 0.5 to 2.0 but keeps 4.0, GMAIL raises 0.0 to 3.0, GOOGLE_WORKSPACE raises
// 0.2 to 1.0, and OTRO keeps 0.5.
TEST(LimitesProveedor, LaPausaNuncaBajaDelRitmoDelProveedor) {
    struct Caso {
        ProveedorCorreo proveedor;
        double pausa;
        double efectiva;
    };
    for (const Caso& c : {Caso{ProveedorCorreo::MICROSOFT_365, 0.5, 2.0},
                          Caso{ProveedorCorreo::MICROSOFT_365, 4.0, 4.0}, Caso{ProveedorCorreo::GMAIL, 0.0, 3.0},
                          Caso{ProveedorCorreo::GOOGLE_WORKSPACE, 0.2, 1.0}, Caso{ProveedorCorreo::OTRO, 0.5, 0.5}}) {
        Ajustes a;
        a.smtp.proveedor = c.proveedor;
        a.limites.pausa_segundos = c.pausa;
        EXPECT_DOUBLE_EQ(SendService(a).pausa_efectiva(), c.efectiva) << texto(c.proveedor).toStdString();
    }
}

// The daily count for the sender limits the batch: a warning is shown beforehand and the batch is
// cut to what remains.
TEST_F(EnvioLote, ElLimiteDelDiaAvisaYRecortaElLote) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    Ajustes a = ajustes_para(srv);
    a.smtp.proveedor = ProveedorCorreo::GMAIL;  // 500 a day
    a.limites.pausa_segundos = 0;
    // 498 sent today from this sender (stored in upper case), one yesterday, two today from another sender.
    session_scope([&](Sesion& s) {
        EnvioRepo r(s);
        // Creates a batch for the sender with `cuantos` sent items stamped with `cuando`.
        auto agregar = [&](const QString& remitente, int cuantos, const QDateTime& cuando) {
            Envio e = r.crear(std::nullopt, QStringLiteral("MASIVO"), std::nullopt, remitente);
            for (int i = 0; i < cuantos; ++i) {
                EnvioItem it;
                it.envio_id = e.id;
                it.rfc = QStringLiteral("AAA010101AAA");
                it.destinatarios = QStringLiteral("a@x.mx");
                it.estado = texto(EstadoItem::ENVIADO);
                it.enviado_en = cuando;
                r.agregar_item(it);
            }
        };
        // The upper-case sender still counts toward today, so the comparison ignores case.
        agregar(a.smtp.remitente.toUpper(), 498, QDateTime::currentDateTime());
        // Sent yesterday at 23:59, so it does not count toward today.
        agregar(a.smtp.remitente, 1, QDateTime(QDate::currentDate().addDays(-1), QTime(23, 59)));
        // Another sender's messages do not count.
        agregar(QStringLiteral("otra@orlesa.mx"), 2, QDateTime::currentDateTime());
    });
    auto s = servicio(srv, a);
    // 500 minus the 498 sent today leaves 2.
    EXPECT_EQ(s->restante_del_dia(), std::optional<int>(2));
    const auto preparados = s->preparar(filas(3), plantilla(), std::nullopt);
    // 498 plus the 3 prepared would make 501, over 500.
    EXPECT_TRUE(s->avisos_previos(preparados)
                    .contains(QStringLiteral(
                        "Hoy ya se enviaron 498 correos desde esta cuenta; con este lote serían 501 y el límite de "
                        "Gmail (cuenta personal) es 500 por día.")))
        << s->avisos_previos(preparados).join(QLatin1Char('\n')).toStdString();

    const ResumenEnvio r =
        s->enviar_lote(preparados, std::nullopt, TipoEnvio::MASIVO, std::nullopt, QStringLiteral("secreto"));
    // Cut to the 2 that remain.
    EXPECT_EQ(r.total, 2);
    EXPECT_EQ(r.exitosos, 2);
    EXPECT_EQ(recibidos_por(srv), (QStringList{correo_de(1), correo_de(2)}));
    EXPECT_EQ(lote(*r.envio_id).items.size(), 2u);  // the third is left out, as beyond the cap
    // Nothing left for today after the 2.
    EXPECT_EQ(s->restante_del_dia(), std::optional<int>(0));
}

// A rate-limit reply is answered with a wait that doubles each time and does not use up the
// retries.
TEST_F(EnvioLote, SiElServidorPideEsperarLaEsperaSeDuplicaYNoGastaLosReintentos) {
    struct Caso {
        const char* etapa;
        QString respuesta;
        const char* evento;  // the peer's record of each refusal
    };
    for (const Caso& caso : {Caso{"DATA", QStringLiteral("451 4.7.1 Rate limited, slow down"), "data_421"},
                             Caso{"RCPT", QStringLiteral("451 4.7.0 rate limit exceeded"), "rcpt_rechazado"}}) {
        SCOPED_TRACE(caso.etapa);
        OpcionesServidorSMTP op;
        if (QLatin1String(caso.etapa) == QLatin1String("DATA")) {
            // The first three DATA commands get the rate-limit reply; the RCPT case does the same
            // with rcpt_veces.
            op.data_421 = 3;
            op.respuesta_data = caso.respuesta;
        } else {
            op.respuestas_rcpt = {QStringLiteral("*=") + caso.respuesta};
            op.rcpt_veces = 3;
        }
        ServidorSMTP srv(op);
        ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
        Ajustes a = ajustes_para(srv);
        // No retries allowed, yet the message goes through on the 4th attempt, so rate-limit waits
        // are counted apart from retries.
        a.limites.reintentos = 0;
        // The first wait is 0.3 s and then doubles: 0.6 s and 1.2 s.
        a.limites.espera_reintento = 0.3;
        auto s = servicio(srv, a);
        QStringList avisos;
        const ResumenEnvio r =
            s->enviar_lote(s->preparar(filas(1), plantilla(), std::nullopt), std::nullopt, TipoEnvio::MASIVO,
                           std::nullopt, QStringLiteral("secreto"), [&](const ProgresoEnvio& p) {
                               // Collects only reports that carry a warning.
                               if (!p.aviso.isEmpty()) avisos << p.aviso;
                           });
        EXPECT_EQ(r.exitosos, 1);
        EXPECT_EQ(recibidos_por(srv), QStringList{correo_de(1)});
        EXPECT_EQ(lote(*r.envio_id).items[0].intentos, 4);
        ASSERT_EQ(avisos.size(), 3);
        EXPECT_EQ(avisos[0],
                  QStringLiteral("El servidor pidió esperar: %1 (nuevo intento en 0.3 s)").arg(caso.respuesta));
        EXPECT_TRUE(avisos[1].endsWith(QStringLiteral("(nuevo intento en 0.6 s)")));
        EXPECT_TRUE(avisos[2].endsWith(QStringLiteral("(nuevo intento en 1.2 s)")));
        const auto rechazos = srv.eventos(QString::fromLatin1(caso.evento));
        const auto entregas = srv.eventos(QStringLiteral("mensaje"));
        ASSERT_EQ(rechazos.size(), 3u);
        ASSERT_EQ(entregas.size(), 1u);
        // Each gap is the wait plus a new session: at least the wait.
        EXPECT_GE(rechazos[1].t - rechazos[0].t, 0.3);
        EXPECT_GE(rechazos[2].t - rechazos[1].t, 0.6);
        EXPECT_GE(entregas[0].t - rechazos[2].t, 1.2);
    }
}

// A wait named by the server replaces the configured one, and a cancel cuts it short.
TEST_F(EnvioLote, LaEsperaQueNombraElServidorSeRespetaYUnaCancelacionLaCorta) {
    OpcionesServidorSMTP op;
    op.data_421 = -1;
    // The refusal names a 7 s wait.
    op.respuesta_data = QStringLiteral("421 4.7.0 Too many messages, please retry after 7 seconds");
    ServidorSMTP srv(op);
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    Ajustes a = ajustes_para(srv);
    // The configured 0.1 s is ignored in favour of the 7 s the server named.
    a.limites.espera_reintento = 0.1;
    auto s = servicio(srv, a);
    QStringList avisos;
    std::thread cancelar;
    QElapsedTimer reloj;
    reloj.start();
    const ResumenEnvio r =
        s->enviar_lote(s->preparar(filas(2), plantilla(), std::nullopt), std::nullopt, TipoEnvio::MASIVO, std::nullopt,
                       QStringLiteral("secreto"), [&](const ProgresoEnvio& p) {
                           if (p.aviso.isEmpty()) return;
                           avisos << p.aviso;
                           // Cancels 800 ms after the warning, while the 7 s wait is running.
                           cancelar = std::thread([&] {
                               std::this_thread::sleep_for(std::chrono::milliseconds(800));
                               s->cancelar();
                           });
                       });
    const qint64 ms = reloj.elapsed();
    cancelar.join();
    EXPECT_EQ(avisos, QStringList{QStringLiteral("El servidor pidió esperar: 421 4.7.0 Too many messages, please "
                                                 "retry after 7 seconds (nuevo intento en 7 s)")});
    // At least the 800 ms before the cancel, and well under the 7 s.
    EXPECT_GE(ms, 800);
    EXPECT_LT(ms, 6000);  // the 7 s wait was cut short
    EXPECT_TRUE(r.cancelado);
    EXPECT_EQ(r.fallidos, 1);  // the message that waited is recorded as failed, ready for a resend
    // The second, never tried, stays planned and unsent.
    const Envio e = lote(*r.envio_id);
    ASSERT_EQ(e.items.size(), 2u);
    EXPECT_EQ(e.items[1].estado, QStringLiteral("PENDIENTE"));
    // The peer saw a single refusal: the message was not tried again after the cancel.
    EXPECT_EQ(srv.eventos(QStringLiteral("data_421")).size(), 1u);
}

// A reply saying the sending limit is used up stops the batch at once, with that reply as every
// item's error.
TEST_F(EnvioLote, UnLimiteDeEnvioAgotadoDetieneElLoteConSuMotivo) {
    struct Caso {
        const char* etapa;
        QString respuesta;
        const char* evento;  // the peer's record of each refusal
    };
    for (const Caso& caso :
         {Caso{"DATA", QStringLiteral("550 5.4.5 Daily user sending quota exceeded"), "data_421"},
          Caso{"RCPT", QStringLiteral("550 5.7.1 Daily sending quota exceeded"), "rcpt_rechazado"}}) {
        SCOPED_TRACE(caso.etapa);
        OpcionesServidorSMTP op;
        if (QLatin1String(caso.etapa) == QLatin1String("DATA")) {
            op.data_421 = -1;
            op.respuesta_data = caso.respuesta;
        } else {
            op.respuestas_rcpt = {QStringLiteral("*=") + caso.respuesta};
        }
        ServidorSMTP srv(op);
        ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
        Ajustes a = ajustes_para(srv);
        // Two retries are allowed, but a used-up limit is not retried.
        a.limites.reintentos = 2;
        auto s = servicio(srv, a);
        const ResumenEnvio r = s->enviar_lote(s->preparar(filas(5), plantilla(), std::nullopt), std::nullopt,
                                              TipoEnvio::MASIVO, std::nullopt, QStringLiteral("secreto"));
        EXPECT_TRUE(r.limite_agotado);
        EXPECT_FALSE(r.login_rechazado);
        EXPECT_EQ(r.fallidos, 5);
        EXPECT_TRUE(r.motivo_detencion().startsWith(
            QStringLiteral("El envío se detuvo porque el servidor indico que la cuenta alcanzó su límite de envío")));
        // Tried once, on one connection; the rest never.
        EXPECT_EQ(srv.eventos(QString::fromLatin1(caso.evento)).size(), 1u);
        // One connection: the batch did not reconnect for the other messages.
        EXPECT_EQ(srv.eventos(QStringLiteral("conexion")).size(), 1u);
        EXPECT_TRUE(srv.mensajes().empty());
        const Envio e = lote(*r.envio_id);
        ASSERT_EQ(e.items.size(), 5u);
        for (size_t i = 0; i < e.items.size(); ++i) {
            EXPECT_EQ(e.items[i].estado, QStringLiteral("ERROR"));
            // Every item, tried or not, records the server's reply as its error.
            EXPECT_EQ(e.items[i].error.value_or(QString()), caso.respuesta);
            EXPECT_EQ(e.items[i].intentos, i == 0 ? 1 : 0);
        }
    }
}

// The wizard's last two pages on their own: the preview of messages rendered
// by the real send service (signature installed, real PDFs attached) and the
// send page painting progress reports and summaries.
#include "app/core/envio.h"
#include "app/core/firma.h"
#include "app/core/settings.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/ui/tema.h"
#include "app/ui/visor_seguro.h"
#include "app/ui/widgets.h"
#include "app/ui/wizard/paso_envio.h"
#include "app/ui/wizard/paso_preview.h"
#include "tests/support/almacen.h"
#include "tests/support/datos_prueba.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/servidor_smtp.h"
#include "tests/ui/ayudas_ui.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTcpServer>
#include <QTest>
#include <QTextDocument>

#include <gtest/gtest.h>

using namespace tessivo;
using namespace tessivo::pruebas;
using namespace tessivo::ui;

namespace {

// Collects each item's text in row order, so a whole list widget can be compared against one
// QStringList in a single expectation; an empty widget yields an empty list.
QStringList textos(const QListWidget* lista) {
    QStringList r;
    for (int i = 0; i < lista->count(); ++i) r << lista->item(i)->text();
    return r;
}

// Rounds the file size to the nearest kilobyte, so 1536 bytes gives 1.5 and then "2", while 1535
// bytes gives "1"; expected lines are built from the real files, so they match whatever size the
// fixtures produce.
QString kb(const QString& ruta) { return QString::number(qRound64(double(QFileInfo(ruta).size()) / 1024.0)); }

// A noisy picture, so that its PNG weighs several hundred kilobytes and the
// weight metric shows whether it is counted once per message.
QString escribir_firma(const QString& ruta) {
    // Each pixel gets an independent random colour, leaving PNG compression little to shrink
    // across 420 × 420 = 176,400 pixels; the OR sets the top byte, as RGB32 expects for opaque
    // pixels.
    QImage imagen(420, 420, QImage::Format_RGB32);
    auto* azar = QRandomGenerator::global();
    for (int y = 0; y < imagen.height(); ++y)
        for (int x = 0; x < imagen.width(); ++x) imagen.setPixel(x, y, azar->generate() | 0xFF000000u);
    // EXPECT rather than ASSERT because gtest's fatal assertions only compile in void functions;
    // on failure the path is still returned, and the caller's check on firma.disponible() catches
    // it.
    EXPECT_TRUE(imagen.save(ruta, "PNG"));
    return ruta;
}

// Adds nothing to ConBase; the tests below take their scratch directory from the inherited
// m_datos.
class PasoPreviewTest : public ConBase {};

}  // namespace

// The test send runs through a real local SMTP server with STARTTLS and must reach only the
// configured sender, carry a tagged subject and leave no batch in the history.
TEST_F(PasoPreviewTest, LaPruebaLlegaSoloAlRemitenteYNoQuedaEnElHistorial) {
    TESSIVO_REQUIERE_ALMACEN();
    OpcionesServidorSMTP op;
    op.usuario = cuenta_de_prueba("prueba");  // the password comes from the real store, as in the program
    ServidorSMTP srv(op);
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    Ajustes a;
    a.smtp = srv.config(ServidorSMTP::Modo::STARTTLS);
    SettingsService().guardar_password(a.smtp, op.usuario, op.password);
    a.smtp.remitente = QStringLiteral("envios@orlesa.mx");
    auto servicio = std::make_shared<SendService>(a);
    // Limits certificate trust to the local server's own CA certificates, so the STARTTLS session
    // with the test server can be verified.
    servicio->confiar_solo_en(srv.certificados_ca());
    std::vector<FilaValidacion> filas = filas_prueba(2);
    // Only the second row has a copy address, and that is the row selected below, so a leaked CC
    // would show up in the captured message.
    filas[1].cc = QStringList{QStringLiteral("copia@cliente.mx")};
    const std::vector<PreparadoEnvio> preparados = servicio->preparar(filas, plantilla_prueba());

    PasoPreview paso;
    // Built first without a service: the test button must stay disabled, since there is nothing to
    // send with.
    paso.construir(preparados, {}, {});
    EXPECT_FALSE(paso.boton_prueba()->isEnabled());  // no service yet
    paso.usar_servicio(servicio);
    // The enabled state is checked again only after rebuilding with the service attached.
    paso.construir(preparados, {}, {});
    ASSERT_TRUE(paso.boton_prueba()->isEnabled());
    paso.selector()->setCurrentIndex(1);
    QSignalSpy fin(&paso, &PasoPreview::prueba_terminada);
    paso.boton_prueba()->click();
    EXPECT_FALSE(paso.boton_prueba()->isEnabled());
    // QSignalSpy::wait returns false on a 30-second timeout, and the ASSERT then stops the test
    // before it reads server state that isn't there.
    ASSERT_TRUE(fin.wait(30000));
    EXPECT_EQ(paso.linea_prueba()->text(),
              QStringLiteral("Prueba enviada a envios@orlesa.mx. Revise su bandeja de entrada."));
    EXPECT_EQ(paso.linea_prueba()->tipo(), TipoMensaje::EXITO);
    EXPECT_TRUE(paso.boton_prueba()->isEnabled());

    const auto mensajes = srv.mensajes();
    ASSERT_EQ(mensajes.size(), 1u);
    EXPECT_EQ(mensajes[0].destinatarios, QStringList{QStringLiteral("envios@orlesa.mx")});  // no client, no copy
    const QString contenido = QString::fromUtf8(mensajes[0].contenido);
    // The subject must be the prepared subject of row 1 with "[PRUEBA] " in front; on failure the
    // first 600 characters of the raw message are printed.
    EXPECT_TRUE(contenido.contains(QStringLiteral("Subject: [PRUEBA] ") + preparados[1].asunto))
        << contenido.left(600).toStdString();
    EXPECT_FALSE(contenido.contains(QStringLiteral("copia@cliente.mx")));
    // A zero "lotes" count in the send statistics shows the test message was never written to the
    // history as a batch.
    EXPECT_EQ(session_lectura([](Sesion& s) { return EnvioRepo(s).estadisticas(); }).at(QStringLiteral("lotes")), 0);
    SettingsService().borrar_password(a.smtp, op.usuario);
}

namespace {}  // namespace

// Checks the preview shows each prepared message as it will be sent (recipients, attachments,
// signature, metrics) without rewriting the stored body and without fetching remote content.
TEST_F(PasoPreviewTest, MuestraCadaCorreoComoLlegaraSinTocarloNiSalirALaRed) {
    // A listener on localhost whose port goes into an image URL in the template; if the viewer
    // loaded remote images, a connection would arrive here.
    QTcpServer espia;
    ASSERT_TRUE(espia.listen(QHostAddress::LocalHost));

    const QString dir = m_datos.ruta(QStringLiteral("entrada"));
    QDir().mkpath(dir);
    // Installs the noisy PNG as the signature; this stays in effect until FirmaService().quitar()
    // further down.
    const Firma firma = FirmaService().establecer(escribir_firma(QDir(dir).filePath(QStringLiteral("pie.png"))));
    ASSERT_TRUE(firma.disponible());
    const QString csf = QDir(dir).filePath(QStringLiteral("csf.pdf"));
    const QString opinion = QDir(dir).filePath(QStringLiteral("opinion.pdf"));
    escribir_documento(csf, TipoDoc::CSF, rfc_prueba(1), QDate(2026, 7, 3));
    escribir_documento(opinion, TipoDoc::OPINION_SAT, rfc_prueba(1), QDate(2026, 7, 4));

    std::vector<FilaValidacion> filas = filas_prueba(2);
    filas[0].cc = {QStringLiteral("conta@ejemplo.mx"), QStringLiteral("socio@ejemplo.mx")};
    filas[0].cco = {QStringLiteral("archivo@orlesa.mx")};
    filas[0].extras = {csf, opinion};
    Plantilla plantilla = plantilla_prueba();
    // The body greets the client by name and embeds an http image that points at the listener
    // above.
    plantilla.cuerpo_html = QStringLiteral("<p>Hola {{ razon_social }}</p><img src=\"http://127.0.0.1:%1/espia.png\">")
                                .arg(espia.serverPort());
    SendService servicio;
    const std::vector<PreparadoEnvio> preparados = servicio.preparar(filas, plantilla);
    ASSERT_EQ(preparados.size(), 2u);

    // Cliente 3 is flagged as left out with a reason; Cliente 4 is passed in the left-out list
    // without one and is shown with the word "omitido" in place of a reason.
    FilaValidacion omitida = filas_prueba(3)[2];
    omitida.omitido = true;
    omitida.motivo_omision = QStringLiteral("Pidió no recibir este mes");
    FilaValidacion sin_motivo = filas_prueba(4)[3];

    PasoPreview paso;
    paso.resize(1200, 700);
    paso.show();
    EXPECT_FALSE(paso.completo());
    // Before any build the weight reads "0 MB" with no decimal, unlike the "0.0 MB" of a built
    // preview with nothing attached.
    EXPECT_EQ(paso.metrica_peso()->valor()->text(), QStringLiteral("0 MB"));
    QSignalSpy cambios(&paso, &PasoPreview::cambio);
    // The third argument holds the warnings; one construir call must emit cambio exactly once.
    paso.construir(preparados, {omitida, sin_motivo}, {QStringLiteral("Uno."), QStringLiteral("Dos.")});
    QApplication::processEvents();

    EXPECT_TRUE(paso.completo());
    EXPECT_EQ(cambios.count(), 1);
    EXPECT_EQ(paso.preparados().size(), 2u);
    EXPECT_EQ(paso.metrica_envian()->valor()->text(), QStringLiteral("2"));
    EXPECT_EQ(paso.metrica_omiten()->valor()->text(), QStringLiteral("2"));
    EXPECT_EQ(paso.metrica_adjuntos()->valor()->text(), QStringLiteral("2"));  // the signature is not counted
    // The signature's weight counts once per message, so two messages add it twice; for example a
    // total of 1,153,434 bytes divides by 1,048,576 to 1.1 and shows as "1.1 MB".
    const qint64 peso = QFileInfo(csf).size() + QFileInfo(opinion).size() + 2 * QFileInfo(*firma.ruta).size();
    EXPECT_EQ(paso.metrica_peso()->valor()->text(), QString::number(double(peso) / 1048576.0, 'f', 1) + " MB");
    EXPECT_TRUE(paso.avisos()->isVisible());
    // Warnings are joined with a single space into one line.
    EXPECT_EQ(paso.avisos()->text(), QStringLiteral("Uno. Dos."));
    EXPECT_EQ(paso.avisos()->objectName(), QStringLiteral("Aviso"));
    // Each left-out row reads "RFC — name: reason", with "omitido" when there is no reason.
    EXPECT_EQ(textos(paso.lista_omitidos()), QStringList({rfc_prueba(3) + " — Cliente 3: Pidió no recibir este mes",
                                                          rfc_prueba(4) + " — Cliente 4: omitido"}));
    // Selector entries are the client name, two spaces, then the RFC in parentheses.
    EXPECT_EQ(paso.selector()->itemText(1), QStringLiteral("Cliente 2  (%1)").arg(rfc_prueba(2)));

    // First message: copies, two named attachments and the inline signature.
    EXPECT_EQ(paso.selector()->currentIndex(), 0);
    // Only the fields that have addresses appear, separated by three spaces, a bar and three
    // spaces.
    EXPECT_EQ(paso.linea_para()->text(), QStringLiteral("Para: cliente1@ejemplo.mx   |   CC: conta@ejemplo.mx, "
                                                        "socio@ejemplo.mx   |   CCO: archivo@orlesa.mx"));
    EXPECT_EQ(paso.linea_asunto()->text(), QStringLiteral("Asunto: Documentos Cliente 1"));
    // The signature line uses the file name and rounded size and marks it as embedded rather than
    // attached.
    const QString firma_linea = "[firma] pie.png   (" + kb(*firma.ruta) + " KB, incrustada en el mensaje)";
    EXPECT_EQ(textos(paso.lista_adjuntos()),
              QStringList({"csf.pdf   (" + kb(csf) + " KB)", "opinion.pdf   (" + kb(opinion) + " KB)", firma_linea}));
    // On the first of two messages only "next" is enabled.
    EXPECT_FALSE(paso.boton_anterior()->isEnabled());
    EXPECT_TRUE(paso.boton_siguiente()->isEnabled());
    EXPECT_EQ(paso.posicion()->text(), QStringLiteral("Correo 1 de 2"));

    // The viewer shows the image from its file; the message keeps its cid.
    const QString uri = uri_de_archivo(*firma.ruta);
    // The rendered HTML must point at the signature file, not at the cid the message itself uses.
    const QString html = paso.visor()->toHtml();
    EXPECT_TRUE(html.contains(uri)) << html.toStdString();
    EXPECT_FALSE(html.contains(QStringLiteral("cid:firma.corporativa")));
    // The image must be registered as a resource of the viewer's document under that file URI, so
    // it can be drawn.
    EXPECT_TRUE(paso.visor()->document()->resource(QTextDocument::ImageResource, QUrl(uri)).isValid());
    // The prepared body handed to sending keeps its cid reference and never picks up the local
    // file URI.
    EXPECT_TRUE(paso.preparados()[0].cuerpo.contains(QStringLiteral("cid:firma.corporativa")));
    EXPECT_FALSE(paso.preparados()[0].cuerpo.contains(uri));

    // Second message: no copies, no attachments, the signature still listed.
    paso.boton_siguiente()->click();
    EXPECT_EQ(paso.selector()->currentIndex(), 1);
    EXPECT_EQ(paso.linea_para()->text(), QStringLiteral("Para: cliente2@ejemplo.mx"));
    // With no attachments, a placeholder line comes first and the signature is still listed after
    // it.
    EXPECT_EQ(textos(paso.lista_adjuntos()), QStringList({QStringLiteral("Sin adjuntos."), firma_linea}));
    EXPECT_TRUE(paso.boton_anterior()->isEnabled());
    EXPECT_FALSE(paso.boton_siguiente()->isEnabled());
    EXPECT_EQ(paso.posicion()->text(), QStringLiteral("Correo 2 de 2"));
    paso.boton_anterior()->click();
    EXPECT_EQ(paso.selector()->currentIndex(), 0);

    // Gives any outgoing request 100 ms to arrive, then checks both for queued connections and for
    // a new one during a further 100 ms.
    QTest::qWait(100);
    EXPECT_FALSE(espia.hasPendingConnections());
    EXPECT_FALSE(espia.waitForNewConnection(100));

    // A new preview without warnings, left-out rows or signature.
    FirmaService().quitar();
    const std::vector<PreparadoEnvio> sin_firma = servicio.preparar(filas_prueba(1), plantilla_prueba());
    paso.construir(sin_firma, {}, {});
    EXPECT_FALSE(paso.avisos()->isVisible());
    EXPECT_EQ(textos(paso.lista_omitidos()), QStringList({QStringLiteral("Ninguno.")}));
    EXPECT_EQ(textos(paso.lista_adjuntos()), QStringList({QStringLiteral("Sin adjuntos.")}));
    EXPECT_EQ(paso.selector()->count(), 1);
    EXPECT_FALSE(paso.boton_siguiente()->isEnabled());
    EXPECT_EQ(paso.metrica_peso()->valor()->text(), QStringLiteral("0.0 MB"));

    // And an empty one leaves nothing of the earlier message on screen.
    paso.construir({}, {}, {});
    EXPECT_FALSE(paso.completo());
    EXPECT_EQ(paso.linea_para()->text(), QStringLiteral("-"));
    EXPECT_EQ(paso.linea_asunto()->text(), QStringLiteral("-"));
    EXPECT_EQ(paso.lista_adjuntos()->count(), 0);
}

// A message that leaves without a document its template names, or prints a
// variable empty, is flagged on its own and counted; a certificate of another
// RFC, confirmed by the user for that row, travels under its own RFC, which is
// shown beside it. A guarded variable ({% if %}) that is empty is no warning.
TEST_F(PasoPreviewTest, AdviertePorCorreoYNombraElRfcDeCadaDocumento) {
    const QString dir = m_datos.ruta(QStringLiteral("entrada"));
    QDir().mkpath(dir);
    const QString ajeno = QDir(dir).filePath(QStringLiteral("ajeno.pdf"));
    const QString propio = QDir(dir).filePath(QStringLiteral("propio.pdf"));
    // Dates are relative to today so the test doesn't depend on the calendar; the CSF here belongs
    // to RFC 7, not to either recipient.
    escribir_documento(ajeno, TipoDoc::CSF, rfc_prueba(7), QDate::currentDate().addDays(-3));
    escribir_documento(propio, TipoDoc::CSF, rfc_prueba(2), QDate::currentDate().addDays(-3));
    escribir_documento(QDir(dir).filePath(QStringLiteral("sat2.pdf")), TipoDoc::OPINION_SAT, rfc_prueba(2),
                       QDate::currentDate().addDays(-3));

    const ValidationService val(SettingsService().cargar());
    std::vector<FilaValidacion> filas = filas_prueba(2);
    val.asignar_manual(filas[0], TipoDoc::CSF, ajeno);
    // Evaluating with no file leaves row 0 without its SAT opinion.
    filas[0].documentos.poner(TipoDoc::OPINION_SAT, val.evaluar(TipoDoc::OPINION_SAT, std::nullopt));
    EXPECT_FALSE(filas[0].enviable());  // someone else's document, not yet confirmed
    filas[0].confirmar_ajeno(TipoDoc::CSF);
    ASSERT_TRUE(filas[0].enviable());
    val.asignar_manual(filas[1], TipoDoc::CSF, propio);
    val.asignar_manual(filas[1], TipoDoc::OPINION_SAT, QDir(dir).filePath(QStringLiteral("sat2.pdf")));

    Plantilla plantilla = plantilla_prueba();
    // fecha_csf and folio_sat are printed unguarded, while fecha_opinion_sat sits inside an if
    // block and so may be empty without a warning.
    plantilla.cuerpo_html = QStringLiteral(
        "<p>Constancia emitida el {{ fecha_csf }}.</p>"
        "{% if fecha_opinion_sat %}<p>Opinión del {{ fecha_opinion_sat }}.</p>{% endif %}"
        "<p>Folio {{ folio_sat|upper }}</p>");
    SendService servicio;
    const std::vector<PreparadoEnvio> preparados = servicio.preparar(filas, plantilla);
    ASSERT_EQ(preparados.size(), 2u);
    // The certificate is named after the RFC printed in it, not the recipient's.
    ASSERT_EQ(preparados[0].adjuntos.size(), 1u);
    EXPECT_TRUE(preparados[0].adjuntos[0].nombre.startsWith("Constancia_Situacion_Fiscal_" + rfc_prueba(7) + "_"))
        << preparados[0].adjuntos[0].nombre.toStdString();
    // Row 0 lacks the opinion, so only OPINION_SAT is listed; its empty folio_sat is reported, but
    // the guarded fecha_opinion_sat is not.
    EXPECT_EQ(preparados[0].sin_documento, std::vector<TipoDoc>{TipoDoc::OPINION_SAT});
    EXPECT_EQ(preparados[0].variables_vacias, QStringList{QStringLiteral("folio_sat")});
    // Row 1 has both of its own documents and must raise no warning; on failure the warnings are
    // printed joined by bars.
    EXPECT_TRUE(preparados[1].advertencias().isEmpty()) << preparados[1].advertencias().join('|').toStdString();

    PasoPreview paso;
    paso.resize(1200, 700);
    paso.show();
    // The page-level warnings come from the service's avisos_previos over the same prepared list.
    paso.construir(preparados, {}, servicio.avisos_previos(preparados));
    QApplication::processEvents();
    // Counts messages with warnings, not warnings: row 0 has two, row 1 none, so "1".
    EXPECT_EQ(paso.metrica_advertencias()->valor()->text(), QStringLiteral("1"));
    EXPECT_TRUE(paso.avisos()->text().contains(
        QStringLiteral("1 correo sale sin alguno de los documentos que nombra la plantilla.")));
    EXPECT_TRUE(paso.avisos()->text().contains(QStringLiteral("1 correo tiene variables vacías en su texto.")));
    EXPECT_TRUE(paso.aviso_correo()->isVisible());
    const QString aviso = paso.aviso_correo()->text();
    EXPECT_TRUE(aviso.contains(QStringLiteral("Sale sin Op. SAT"))) << aviso.toStdString();
    EXPECT_TRUE(aviso.contains(QStringLiteral("folio_sat"))) << aviso.toStdString();
    // The per-message warning also names the foreign RFC the attached certificate carries.
    EXPECT_TRUE(aviso.contains(rfc_prueba(7))) << aviso.toStdString();
    ASSERT_GE(paso.lista_adjuntos()->count(), 1);
    // The line wraps inside the name; its tooltip holds it as written.
    EXPECT_EQ(paso.lista_adjuntos()->item(0)->text().remove(QChar(0x200B)), paso.lista_adjuntos()->item(0)->toolTip());
    EXPECT_TRUE(paso.lista_adjuntos()->item(0)->toolTip().startsWith("RFC " + rfc_prueba(7) +
                                                                     " (no es el del destinatario) — Constancia_"))
        << paso.lista_adjuntos()->item(0)->toolTip().toStdString();

    // Row 1 has no warnings, so its per-message warning line is hidden.
    paso.selector()->setCurrentIndex(1);
    EXPECT_FALSE(paso.aviso_correo()->isVisible());
    EXPECT_TRUE(paso.lista_adjuntos()->item(0)->toolTip().startsWith("RFC " + rfc_prueba(2) +
                                                                     " — Constancia_Situacion_Fiscal_" + rfc_prueba(2)))
        << paso.lista_adjuntos()->item(0)->toolTip().toStdString();
}

// Drives the send page by hand with progress reports, as the send service would, and checks
// counters, log, bar and summary.
TEST(PasoEnvio, PintaElAvanceYElResumenDelLote) {
    PasoEnvio paso;
    paso.resize(1100, 600);
    paso.show();
    QSignalSpy cambios(&paso, &PasoEnvio::cambio);
    QSignalSpy iniciar(&paso, &PasoEnvio::iniciar_solicitado);
    QSignalSpy cancelar(&paso, &PasoEnvio::cancelar_solicitado);
    EXPECT_EQ(paso.detalle()->text(), QStringLiteral("Listo para iniciar."));
    EXPECT_FALSE(paso.boton_cancelar()->isEnabled());

    // Six prepared, but the service's cap lets only four go.
    paso.preparar(6);
    EXPECT_FALSE(paso.completo());
    EXPECT_EQ(cambios.count(), 1);
    EXPECT_EQ(paso.metrica_restantes()->valor()->text(), QStringLiteral("6"));
    EXPECT_EQ(paso.detalle()->text(), QStringLiteral("6 correo(s) por enviar."));
    // Clicking only emits iniciar_solicitado; the page switches to sending when marcar_en_curso is
    // called.
    paso.boton_iniciar()->click();
    EXPECT_EQ(iniciar.count(), 1);
    paso.marcar_en_curso();
    EXPECT_FALSE(paso.boton_iniciar()->isEnabled());
    EXPECT_TRUE(paso.boton_cancelar()->isEnabled());
    EXPECT_EQ(paso.detalle()->text(), QStringLiteral("Enviando..."));
    // Cancel likewise only emits a signal; the page stays in sending state and keeps taking
    // reports.
    paso.boton_cancelar()->click();
    EXPECT_EQ(cancelar.count(), 1);

    // A report holds index, total, recipient, state, error text and note; remaining becomes 4 − 1
    // = 3, using the report's total rather than the 6 prepared.
    paso.registrar({1, 4, QStringLiteral("Cliente 1 <c1@ejemplo.mx>"), EstadoItem::ENVIADO, {}, {}});
    EXPECT_EQ(paso.metrica_restantes()->valor()->text(), QStringLiteral("3"));
    paso.registrar({2,
                    4,
                    QStringLiteral("Cliente 2 <c2@ejemplo.mx>"),
                    EstadoItem::ERROR,
                    QStringLiteral("550 5.1.1 Buzon inexistente"),
                    {}});
    // A wait the server asked for: a log line of its own, no count moves.
    const QString espera =
        QStringLiteral("El servidor pidió esperar: 421 4.7.0 Try again later (nuevo intento en 10 s)");
    // A report with a note for index 3 shows the note and adds a log row but moves no counter; the
    // same index reported again without a note counts as sent.
    paso.registrar({3, 4, QStringLiteral("Cliente 3 <c3@ejemplo.mx>"), EstadoItem::ENVIADO, {}, espera});
    EXPECT_EQ(paso.detalle()->text(), espera);
    EXPECT_EQ(paso.metrica_enviados()->valor()->text(), QStringLiteral("1"));
    paso.registrar({3, 4, QStringLiteral("Cliente 3 <c3@ejemplo.mx>"), EstadoItem::ENVIADO, {}, {}});
    EXPECT_EQ(paso.metrica_enviados()->valor()->text(), QStringLiteral("2"));
    EXPECT_EQ(paso.metrica_fallidos()->valor()->text(), QStringLiteral("1"));
    // Remaining is 4 − 3 = 1 after three counted reports, and the bar stands at 3.
    EXPECT_EQ(paso.metrica_restantes()->valor()->text(), QStringLiteral("1"));
    EXPECT_EQ(paso.detalle()->text(), QStringLiteral("Enviando 3 de 4..."));
    EXPECT_EQ(paso.barra()->value(), 3);
    const QTableWidget* log = paso.bitacora();
    // Four log rows: three counted reports plus the wait row, which sits at row 2.
    ASSERT_EQ(log->rowCount(), 4);
    EXPECT_EQ(log->item(2, 2)->text(), QStringLiteral("Espera"));
    EXPECT_EQ(log->item(2, 3)->text(), espera);
    EXPECT_EQ(log->item(1, 0)->text(), QStringLiteral("2"));
    EXPECT_EQ(log->item(1, 1)->text(), QStringLiteral("Cliente 2 <c2@ejemplo.mx>"));
    EXPECT_EQ(log->item(1, 2)->text(), QStringLiteral("Error"));
    EXPECT_EQ(log->item(1, 2)->foreground().color(), tema::texto_de(branding::CORAL));
    EXPECT_EQ(log->item(0, 2)->text(), QStringLiteral("Enviado"));
    EXPECT_EQ(log->item(0, 2)->foreground().color(), tema::texto_de(branding::VERDE));
    EXPECT_EQ(log->item(1, 3)->text(), QStringLiteral("550 5.1.1 Buzon inexistente"));
    // Log cells are read-only.
    EXPECT_FALSE(log->item(1, 3)->flags() & Qt::ItemIsEditable);

    ResumenEnvio fin;
    fin.envio_id = 12;
    fin.exitosos = 3;
    fin.fallidos = 1;
    fin.omitidos = 2;
    // The fourth report comes before finalizar; once finished, the bar stands at its maximum.
    paso.registrar({4, 4, QStringLiteral("Cliente 4 <c4@ejemplo.mx>"), EstadoItem::ENVIADO, {}, {}});
    paso.finalizar(fin);
    EXPECT_TRUE(paso.completo());
    EXPECT_FALSE(paso.boton_iniciar()->isEnabled());
    EXPECT_FALSE(paso.boton_cancelar()->isEnabled());
    EXPECT_EQ(paso.barra()->value(), paso.barra()->maximum());
    EXPECT_EQ(paso.detalle()->text(), QStringLiteral("Envío terminado."));
    EXPECT_EQ(paso.resumen()->text(), QStringLiteral("Lote terminado: 3 enviado(s), 1 con error, 2 omitido(s). "
                                                     "Historial: lote 12."));
    // One failure among successes gives a warning-type summary.
    EXPECT_EQ(paso.resumen()->tipo(), TipoMensaje::AVISO);

    // Going back to the preview and forward again re-arms the page.
    paso.preparar(6);
    EXPECT_FALSE(paso.completo());
    EXPECT_TRUE(paso.boton_iniciar()->isEnabled());
    EXPECT_EQ(log->rowCount(), 0);
    EXPECT_EQ(paso.metrica_enviados()->valor()->text(), QStringLiteral("0"));
    EXPECT_EQ(paso.barra()->value(), 0);
    EXPECT_EQ(paso.barra()->maximum(), 6);
    EXPECT_FALSE(paso.resumen()->isVisible());

    // A failure of the whole batch before anything was reported allows a new
    // start; once a message was reported, some may have left: no new start.
    paso.marcar_en_curso();
    // Failing before any report leaves the start button enabled, and the summary carries only the
    // reason.
    paso.marcar_fallo(QStringLiteral("sin sesión"));
    EXPECT_TRUE(paso.boton_iniciar()->isEnabled());
    EXPECT_EQ(paso.resumen()->text(), QStringLiteral("El envío se interrumpió: sin sesión"));
    paso.marcar_en_curso();
    paso.registrar({1, 6, QStringLiteral("Cliente 1 <c1@ejemplo.mx>"), EstadoItem::ENVIADO, {}, {}});
    // After one report the failure ends the page: no restart, plus a pointer to resending from the
    // History.
    paso.marcar_fallo(QStringLiteral("disco lleno"));
    EXPECT_TRUE(paso.completo());
    EXPECT_FALSE(paso.boton_iniciar()->isEnabled());
    EXPECT_FALSE(paso.boton_cancelar()->isEnabled());
    EXPECT_EQ(paso.resumen()->text(), QStringLiteral("El envío se interrumpió: disco lleno Lo que no salió puede "
                                                     "reenviarse desde el Historial."));
    EXPECT_EQ(paso.resumen()->tipo(), TipoMensaje::ERROR);
    EXPECT_EQ(paso.metrica_enviados()->valor()->text(), QStringLiteral("1"));
    // The detail keeps the last progress text from before the failure.
    EXPECT_EQ(paso.detalle()->text(), QStringLiteral("Enviando 1 de 6..."));
}

// In these cases the summary is a success when nothing failed and nothing was cancelled, a warning
// when some messages went but others failed or the batch was cancelled, and an error when nothing
// went; the History sentence appears only when a batch id exists.
TEST(PasoEnvio, ElResumenDiceComoTerminoElLote) {
    struct Caso {
        int exitosos, fallidos, omitidos;
        bool cancelado, login_rechazado;
        std::optional<std::int64_t> id;
        TipoMensaje tipo;
        QString texto;
    };
    ResumenEnvio con_rechazo;
    con_rechazo.login_rechazado = true;
    // The rejection sentence comes from ResumenEnvio itself, so the test checks where it is placed
    // without repeating its wording.
    const QString rechazo = con_rechazo.motivo_detencion();
    ASSERT_FALSE(rechazo.isEmpty());
    const std::vector<Caso> casos{
        {3, 2, 0, false, false, 7, TipoMensaje::AVISO,
         "Lote terminado: 3 enviado(s), 2 con error, 0 omitido(s). Historial: lote 7."},
        {0, 2, 1, false, false, 8, TipoMensaje::ERROR,
         "Lote terminado: 0 enviado(s), 2 con error, 1 omitido(s). Historial: lote 8."},
        {5, 0, 0, false, false, std::nullopt, TipoMensaje::EXITO,
         "Lote terminado: 5 enviado(s), 0 con error, 0 omitido(s)."},
        {2, 0, 0, true, false, 9, TipoMensaje::AVISO,
         "Lote terminado: 2 enviado(s), 0 con error, 0 omitido(s). El lote se canceló a medias; lo enviado ya quedó "
         "registrado. Historial: lote 9."},
        {0, 4, 0, false, true, 10, TipoMensaje::ERROR,
         "Lote terminado: 0 enviado(s), 4 con error, 0 omitido(s). " + rechazo + " Historial: lote 10."},
    };
    for (const Caso& c : casos) {
        PasoEnvio paso;
        // A fresh page per case, prepared with the number of processed messages before it is
        // finished.
        paso.preparar(c.exitosos + c.fallidos);
        ResumenEnvio r;
        r.envio_id = c.id;
        r.exitosos = c.exitosos;
        r.fallidos = c.fallidos;
        r.omitidos = c.omitidos;
        r.cancelado = c.cancelado;
        r.login_rechazado = c.login_rechazado;
        paso.finalizar(r);
        EXPECT_EQ(paso.resumen()->text(), c.texto);
        EXPECT_EQ(paso.resumen()->tipo(), c.tipo) << c.texto.toStdString();
        // The summary's objectName must equal the text form of its message type.
        EXPECT_EQ(paso.resumen()->objectName(), texto(c.tipo));
    }
}

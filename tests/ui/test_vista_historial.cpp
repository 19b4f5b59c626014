// History screen against a real database: counters, the date filter, the
// batch and item tables, the message view, the actions and the files it
// writes (read back by pdftotext and openpyxl).
#include "app/config.h"
#include "app/core/envio.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/ui/visor_seguro.h"
#include "app/ui/vista_historial.h"
#include "app/ui/widgets.h"
#include "tests/support/datos_prueba.h"
#include "tests/support/gui/dialogos_prueba.h"
#include "tests/support/procesos.h"
#include "tests/support/servidor_smtp.h"

#include <QDateEdit>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QThread>

#include <thread>

#include <gtest/gtest.h>

using namespace tessivo;
using namespace tessivo::pruebas;
using tessivo::ui::VistaHistorial;

namespace {

// Describes one stored item. By default it is sent on its first attempt, with a fixed subject and
// an HTML body with bold text.
struct ItemPrueba {
    ItemPrueba(QString rfc_, EstadoItem estado_ = EstadoItem::ENVIADO, QString error_ = {})
        : rfc(std::move(rfc_)), estado(estado_), error(std::move(error_)) {}
    QString rfc;
    EstadoItem estado;
    QString error;
    QStringList adjuntos;
    // Address and server reply pairs, stored through fijar_rechazados.
    std::vector<std::pair<QString, QString>> rechazados;
    QString message_id;
    QString cc;
    QString cco;
    bool entregando = false;               // handed to the server when the program stopped
    std::optional<qint64> reenviado_lote;  // a later resend delivered it
    int intentos = 1;
    QString asunto = QStringLiteral("Documentos de julio 2026");
    QString cuerpo = QStringLiteral("<p>Buen día, <b>adjuntamos</b> sus documentos.</p>");
};

struct LotePrueba {
    // Defaults: no items, no template, started now, not cancelled.
    LotePrueba(std::vector<ItemPrueba> items_ = {}, std::optional<Plantilla> plantilla_ = {},
               QDateTime inicio_ = QDateTime::currentDateTime(), bool cancelado_ = false)
        : items(std::move(items_)), plantilla(std::move(plantilla_)), inicio(inicio_), cancelado(cancelado_) {}
    std::vector<ItemPrueba> items;
    std::optional<Plantilla> plantilla;
    QDateTime inicio;
    bool cancelado;
    bool terminado = true;  // false: never closed, as when the program stops mid-run
};

// Writes a whole batch in one session. It creates the envío, adds each item, sets the start and
// the end one minute later, updates it, recalculates totals from its items and returns its id.
qint64 crear_lote(const LotePrueba& datos) {
    return session_scope([&](Sesion& s) {
        EnvioRepo repo(s);
        Envio e = repo.crear(datos.plantilla, QStringLiteral("MASIVO"), QStringLiteral("julio 2026"),
                             QStringLiteral("despacho@orlesa.mx"));
        for (const ItemPrueba& d : datos.items) {
            EnvioItem it;
            it.envio_id = e.id;
            it.rfc = d.rfc;
            it.razon_social = QStringLiteral("Razón de ") + d.rfc;
            it.destinatarios = d.rfc.toLower() + QStringLiteral("@cliente.mx");
            it.asunto_final = d.asunto;
            it.cuerpo_final = d.cuerpo;
            it.estado = texto(d.estado);
            // An empty error or message id is left unset rather than stored as an empty string.
            if (!d.error.isEmpty()) it.error = d.error;
            if (!d.message_id.isEmpty()) it.message_id = d.message_id;
            it.intentos = d.intentos;
            it.fijar_rechazados(d.rechazados);
            it.cc = d.cc;
            it.cco = d.cco;
            // Marks an item handed to the server at the batch's start. The view shows such an item
            // as of unknown delivery.
            if (d.entregando) it.entregando_desde = datos.inicio;
            it.reenviado_lote = d.reenviado_lote;
            // The resend time is one day after the start, which the "Reenviado en el lote" label
            // checks.
            if (d.reenviado_lote) it.reenviado_en = datos.inicio.addDays(1);
            // Only sent items get a send time, which is why column 4 of an error row is empty.
            if (d.estado == EstadoItem::ENVIADO) it.enviado_en = datos.inicio;
            for (const QString& nombre : d.adjuntos) {
                EnvioAdjunto a;
                a.nombre_archivo = nombre;
                a.ruta = QStringLiteral("/boveda/") + nombre;
                a.tipo_doc = texto(TipoDoc::CSF);
                it.adjuntos.push_back(a);
            }
            repo.agregar_item(it);
            // Keeps e's item list in step with what was stored, since e is then passed to
            // recalcular_totales.
            e.items.push_back(it);
        }
        e.iniciado_en = datos.inicio;
        // With terminado false, terminado_en stays unset; the view marks such a batch as
        // interrupted.
        if (datos.terminado) e.terminado_en = datos.inicio.addSecs(60);
        e.cancelado = datos.cancelado;
        repo.actualizar(e);
        repo.recalcular_totales(e);
        return e.id;
    });
}

// Saves a template with the given name and returns it so batches can refer to it.
Plantilla crear_plantilla(const QString& nombre) {
    return session_scope([&](Sesion& s) {
        Plantilla p;
        p.nombre = nombre;
        p.asunto = QStringLiteral("Asunto");
        PlantillaRepo(s).guardar(p);
        return p;
    });
}

// Reads one cell as text in the given role. Column 0's UserRole carries the batch id in the batch
// table.
QString celda(QTableView* tabla, int fila, int columna, int rol = Qt::DisplayRole) {
    return tabla->model()->index(fila, columna).data(rol).toString();
}

class VistaHistorialPrueba : public ConBase {
protected:
    prueba::DialogosInstalados m_dialogos;
};

}  // namespace

TEST_F(VistaHistorialPrueba, HistorialVacioMuestraCerosYExportaTodoSinPreguntar) {
    VistaHistorial vista;
    EXPECT_EQ(vista.metrica_lotes()->valor()->text(), QStringLiteral("0"));
    EXPECT_EQ(vista.metrica_enviados()->valor()->text(), QStringLiteral("0"));
    EXPECT_EQ(vista.metrica_fallidos()->valor()->text(), QStringLiteral("0"));
    EXPECT_EQ(vista.tabla_lotes()->model()->rowCount(), 0);
    EXPECT_EQ(vista.tabla_items()->model()->rowCount(), 0);
    EXPECT_TRUE(vista.visor()->toPlainText().isEmpty());
    EXPECT_EQ(vista.mensaje()->tipo(), ui::TipoMensaje::INFO);
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("No hay envíos registrados en el rango elegido."));
    // The default range is the last six months up to today.
    EXPECT_EQ(vista.desde()->date(), QDate::currentDate().addMonths(-6));
    EXPECT_EQ(vista.hasta()->date(), QDate::currentDate());

    // Without a batch the actions that need one only warn.
    vista.boton_duplicar()->click();
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("Seleccione un lote."));
    EXPECT_EQ(vista.mensaje()->tipo(), ui::TipoMensaje::AVISO);
    vista.boton_acuse()->click();
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("Seleccione el lote del que quiere el acuse."));
    // Resending needs a batch with something to resend, so the button is disabled.
    EXPECT_FALSE(vista.boton_reenviar()->isEnabled());

    // The whole history goes straight to the save dialog, and its two sheets
    // hold their header rows only.
    const QString destino = m_datos.ruta(QStringLiteral("salida/historial.xlsx"));
    // Creates the salida directory the export writes into.
    QDir().mkpath(QFileInfo(destino).path());
    m_dialogos->archivos.enqueue({destino});
    // Made before the export starts; trabajo_terminado is emitted when the background work ends.
    QSignalSpy fin(&vista, &VistaHistorial::trabajo_terminado);
    vista.exportar_excel();
    // For guardar_archivo, texto is the proposed path. An empty record for elegir means no scope
    // question was asked when there was no batch.
    const prueba::DialogoVisto guardar = m_dialogos->ultimo(QStringLiteral("guardar_archivo"));
    EXPECT_EQ(m_dialogos->ultimo(QStringLiteral("elegir")).clase, QString());
    EXPECT_EQ(guardar.titulo, QStringLiteral("Exportar"));
    EXPECT_TRUE(QFileInfo(guardar.texto).fileName().startsWith(QStringLiteral("historial_")))
        << guardar.texto.toStdString();
    EXPECT_EQ(QFileInfo(guardar.texto).absolutePath(), QDir(exports_dir()).absolutePath());
    // Waits up to 30 seconds for the worker.
    ASSERT_TRUE(fin.wait(30000));
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("Exportado a ") + QDir::toNativeSeparators(destino));
    const Resultado r = python(QStringLiteral(R"(
import sys, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
for ws in wb.worksheets:
    print(ws.title, ws.max_row, ws.cell(1, 1).value)
)"),
                               {destino});
    ASSERT_EQ(r.codigo, 0) << r.errores.toStdString();
    // Each line holds title, last row and A1 value. Both sheets end at row 1: only headers, ID on
    // Lotes and Lote on Detalle.
    EXPECT_EQ(r.salida.trimmed(), QStringLiteral("Lotes 1 ID\nDetalle 1 Lote"));
}

TEST_F(VistaHistorialPrueba, LoteDeSieteMesesSoloApareceAlMoverDesde) {
    // Started 7 months ago, outside the default six-month range, so it is counted but not listed.
    const qint64 viejo =
        crear_lote({{{QStringLiteral("AAA010101AAA")}}, {}, QDateTime::currentDateTime().addMonths(-7)});
    const qint64 nuevo = crear_lote({{{QStringLiteral("BBB010101BBB")}}, {}, QDateTime::currentDateTime().addDays(-1)});
    VistaHistorial vista;
    EXPECT_EQ(vista.metrica_lotes()->valor()->text(), QStringLiteral("2"));  // counters ignore the filter
    ASSERT_EQ(vista.tabla_lotes()->model()->rowCount(), 1);
    EXPECT_EQ(vista.lote_actual(), nuevo);
    // The message strip is hidden when the range has rows.
    EXPECT_FALSE(vista.mensaje()->isVisibleTo(&vista));

    // Eight months back includes the old batch. Newest first, so it lands on row 1.
    vista.desde()->setDate(QDate::currentDate().addMonths(-8));
    ASSERT_EQ(vista.tabla_lotes()->model()->rowCount(), 2);
    EXPECT_EQ(celda(vista.tabla_lotes(), 1, 0, Qt::UserRole).toLongLong(), viejo);
    EXPECT_EQ(vista.lote_actual(), nuevo);  // the newest is selected again

    // The search looks at the template name and the period.
    vista.buscar()->setText(QStringLiteral("agosto"));
    // Neither batch has a template, and both periods are "julio 2026", so "agosto" matches
    // nothing.
    EXPECT_EQ(vista.tabla_lotes()->model()->rowCount(), 0);
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("No hay envíos registrados en el rango elegido."));
    // With no rows shown, no batch stays current.
    EXPECT_FALSE(vista.lote_actual().has_value());
    // Matches regardless of case.
    vista.buscar()->setText(QStringLiteral("JULIO"));
    EXPECT_EQ(vista.tabla_lotes()->model()->rowCount(), 2);
}

// One failed mail: the button names it in the singular, not "los 1 fallidos".
TEST_F(VistaHistorialPrueba, UnSoloFallidoSeNombraEnSingular) {
    // One sent item and one failed item, so exactly one can be resent.
    crear_lote({{ItemPrueba{QStringLiteral("AAA010101AAA")},
                 ItemPrueba{QStringLiteral("BBB010101BBB"), EstadoItem::ERROR, QStringLiteral("Tiempo agotado")}},
                crear_plantilla(QStringLiteral("Mensual"))});
    VistaHistorial vista;
    EXPECT_TRUE(vista.boton_reenviar()->isEnabled());
    EXPECT_EQ(vista.boton_reenviar()->text(), QStringLiteral("Reenviar el fallido"));
}

TEST_F(VistaHistorialPrueba, LotesItemsYCorreoComoSeEnvio) {
    const Plantilla plantilla = crear_plantilla(QStringLiteral("Mensual"));
    const qint64 sin_fallas =
        crear_lote({{{QStringLiteral("CCC010101CCC")}}, plantilla, QDateTime::currentDateTime().addDays(-2)});
    ItemPrueba enviado{QStringLiteral("AAA010101AAA")};
    enviado.adjuntos = {QStringLiteral("CSF_AAA.pdf"), QStringLiteral("32D_AAA.pdf")};
    enviado.rechazados = {{QStringLiteral("copia@cliente.mx"), QStringLiteral("550 <no existe>")}};
    enviado.message_id = QStringLiteral("<123.abc@orlesa.mx>");
    enviado.intentos = 3;
    ItemPrueba marcado{QStringLiteral("BBB010101BBB"), EstadoItem::ERROR,
                       QStringLiteral("550 <b>buzón</b> inexistente & cerrado")};
    marcado.asunto = QStringLiteral("<b>x</b>");
    ItemPrueba otro_error{QStringLiteral("DDD010101DDD"), EstadoItem::ERROR, QStringLiteral("Tiempo agotado")};
    ItemPrueba omitido{QStringLiteral("EEE010101EEE"), EstadoItem::OMITIDO, QStringLiteral("Omitido por el usuario")};
    const qint64 cancelado =
        crear_lote({{enviado, marcado, otro_error, omitido}, plantilla, QDateTime::currentDateTime(), true});

    VistaHistorial vista;
    QTableView* lotes = vista.tabla_lotes();
    ASSERT_EQ(lotes->model()->rowCount(), 2);
    EXPECT_EQ(vista.lote_actual(), cancelado);
    // Counters cover every batch: the one sent item here plus the one in sin_fallas gives 2. The
    // two errors give 2 failed. The omitted item counts as neither.
    EXPECT_EQ(vista.metrica_enviados()->valor()->text(), QStringLiteral("2"));
    EXPECT_EQ(vista.metrica_fallidos()->valor()->text(), QStringLiteral("2"));
    EXPECT_EQ(celda(lotes, 0, 0, Qt::ToolTipRole), QStringLiteral("Lote cancelado a medias"));
    EXPECT_EQ(celda(lotes, 1, 0, Qt::ToolTipRole), QString());
    EXPECT_EQ(celda(lotes, 0, 1), QStringLiteral("Mensual"));
    EXPECT_EQ(celda(lotes, 0, 2), QStringLiteral("Masivo"));
    // Column 4 is the item total, omitted included. Column 6 is failures, coloured only when
    // nonzero.
    EXPECT_EQ(celda(lotes, 0, 4), QStringLiteral("4"));
    EXPECT_EQ(celda(lotes, 0, 6), QStringLiteral("2"));
    EXPECT_TRUE(lotes->model()->index(0, 6).data(Qt::ForegroundRole).isValid());
    EXPECT_FALSE(lotes->model()->index(1, 6).data(Qt::ForegroundRole).isValid());

    // Detail: states in words, the error as the state's tooltip, attachments joined.
    QTableView* items = vista.tabla_items();
    ASSERT_EQ(items->model()->rowCount(), 4);
    EXPECT_EQ(celda(items, 0, 3), QStringLiteral("Enviado"));
    EXPECT_EQ(celda(items, 1, 3), QStringLiteral("Error"));
    // The tooltip shows the error exactly as stored, tags included.
    EXPECT_EQ(celda(items, 1, 3, Qt::ToolTipRole), marcado.error);
    EXPECT_EQ(celda(items, 3, 3), QStringLiteral("Omitido"));
    EXPECT_EQ(celda(items, 0, 5), QStringLiteral("CSF_AAA.pdf, 32D_AAA.pdf"));
    EXPECT_EQ(celda(items, 1, 0, Qt::UserRole).toInt(), 1);
    // Column 4 holds the send time, set only for sent items.
    EXPECT_FALSE(celda(items, 0, 4).isEmpty());
    EXPECT_TRUE(celda(items, 1, 4).isEmpty());

    EXPECT_TRUE(vista.boton_reenviar()->isEnabled());
    // The two errors are counted. The omitted item is not offered for resending.
    EXPECT_EQ(vista.boton_reenviar()->text(), QStringLiteral("Reenviar los 2 fallidos"));
    QSignalSpy reenvio(&vista, &VistaHistorial::reenvio_solicitado);
    vista.boton_reenviar()->click();
    ASSERT_EQ(reenvio.count(), 1);
    // The view only emits the batch id; it does not resend anything itself.
    EXPECT_EQ(reenvio.first().first().toLongLong(), cancelado);

    // The message view: header lines as text, the body as it was sent.
    items->selectRow(1);
    const QString visto = vista.visor()->toPlainText();
    // Subject and error appear as literal text. The body is rendered as HTML, so its tags vanish
    // from the plain text and its bold shows in toHtml.
    EXPECT_TRUE(visto.contains(QStringLiteral("Asunto: <b>x</b>"))) << visto.toStdString();
    EXPECT_TRUE(visto.contains(QStringLiteral("Error: 550 <b>buzón</b> inexistente & cerrado")));
    EXPECT_TRUE(visto.contains(QStringLiteral("Adjuntos: ninguno")));
    EXPECT_TRUE(visto.contains(QStringLiteral("Para: bbb010101bbb@cliente.mx")));
    EXPECT_TRUE(visto.contains(QStringLiteral("Buen día, adjuntamos sus documentos.")));
    EXPECT_TRUE(vista.visor()->toHtml().contains(QStringLiteral("font-weight:700;\">adjuntamos")));
    items->selectRow(0);
    const QString primero = vista.visor()->toPlainText();
    EXPECT_TRUE(primero.contains(QStringLiteral("Adjuntos: CSF_AAA.pdf, 32D_AAA.pdf")));
    // A sent item has no Error line.
    EXPECT_FALSE(primero.contains(QStringLiteral("Error:")));
    // What the server said about each recipient, and the message's own id, as text.
    EXPECT_TRUE(primero.contains(QStringLiteral("Intentos: 3")));
    EXPECT_TRUE(primero.contains(QStringLiteral("Message-ID: <123.abc@orlesa.mx>"))) << primero.toStdString();
    EXPECT_TRUE(primero.contains(QStringLiteral("Rechazados por el servidor: copia@cliente.mx (550 <no existe>)")));
    // The rejected recipients also become the state cell's tooltip.
    EXPECT_EQ(celda(items, 0, 3, Qt::ToolTipRole),
              QStringLiteral("El servidor rechazó a: copia@cliente.mx (550 <no existe>)"));
    items->selectRow(1);
    // With the default single attempt, no Intentos line is shown.
    EXPECT_FALSE(vista.visor()->toPlainText().contains(QStringLiteral("Intentos:")));

    // A batch without failures: the button goes back to its plain text.
    lotes->selectRow(1);
    // Choosing another batch changes lote_actual and clears the viewer, since no item is selected.
    EXPECT_EQ(vista.lote_actual(), sin_fallas);
    EXPECT_TRUE(vista.visor()->toPlainText().isEmpty());
    EXPECT_FALSE(vista.boton_reenviar()->isEnabled());
    // With no failures the button is disabled and goes back to its default text.
    EXPECT_EQ(vista.boton_reenviar()->text(), QStringLiteral("Reenviar solo los fallidos"));
}

TEST_F(VistaHistorialPrueba, LoteQueNuncaSeCerroSeMarcaInterrumpidoConLoQueQuedoSinEnviar) {
    // Pending but already handed to the server, so its delivery is unknown.
    ItemPrueba en_vuelo{QStringLiteral("BBB010101BBB"), EstadoItem::PENDIENTE};
    en_vuelo.entregando = true;
    ItemPrueba reenviado{QStringLiteral("DDD010101DDD"), EstadoItem::ERROR, QStringLiteral("451 intente mas tarde")};
    // Failed here but delivered later by batch 77.
    reenviado.reenviado_lote = 77;
    LotePrueba cortado(std::vector<ItemPrueba>{ItemPrueba(QStringLiteral("AAA010101AAA")), en_vuelo,
                                               ItemPrueba(QStringLiteral("CCC010101CCC"), EstadoItem::PENDIENTE),
                                               reenviado});
    // Never closed, so the batch counts as interrupted.
    cortado.terminado = false;
    const qint64 id = crear_lote(cortado);
    VistaHistorial vista;
    // The two unsent items are the in-flight one and the plain pending one. The resent error is
    // not counted.
    EXPECT_EQ(celda(vista.tabla_lotes(), 0, 0, Qt::ToolTipRole),
              QStringLiteral("Lote interrumpido: el programa se detuvo antes de terminarlo. 2 correo(s) quedaron sin "
                             "enviar; puede reenviarlos desde aquí."));
    // The resent one counts as delivered here.
    EXPECT_EQ(celda(vista.tabla_lotes(), 0, 5), QStringLiteral("2"));
    // With the error resent, this batch shows 2 delivered and 0 failed.
    EXPECT_EQ(celda(vista.tabla_lotes(), 0, 6), QStringLiteral("0"));

    QTableView* items = vista.tabla_items();
    ASSERT_EQ(items->model()->rowCount(), 4);
    EXPECT_EQ(celda(items, 1, 3), QStringLiteral("Desconocido: puede haberse entregado"));
    EXPECT_TRUE(celda(items, 1, 3, Qt::ToolTipRole).contains(QStringLiteral("no se sabe si llegó")));
    EXPECT_EQ(celda(items, 2, 3), QStringLiteral("Pendiente"));
    EXPECT_EQ(celda(items, 3, 3), QStringLiteral("Reenviado en el lote 77 el ") +
                                      cortado.inicio.addDays(1).toString(QStringLiteral("dd/MM/yyyy HH:mm")));
    // The resent row is coloured like a sent row.
    EXPECT_EQ(items->model()->index(3, 3).data(Qt::ForegroundRole),
              items->model()->index(0, 3).data(Qt::ForegroundRole));

    // The two never delivered are offered; the resent one is not.
    EXPECT_TRUE(vista.boton_reenviar()->isEnabled());
    EXPECT_EQ(vista.boton_reenviar()->text(), QStringLiteral("Reenviar los 2 pendientes"));
    QSignalSpy reenvio(&vista, &VistaHistorial::reenvio_solicitado);
    vista.boton_reenviar()->click();
    ASSERT_EQ(reenvio.count(), 1);
    // The signal carries the interrupted batch's id.
    EXPECT_EQ(reenvio.first().first().toLongLong(), id);
    items->selectRow(1);
    EXPECT_TRUE(vista.visor()->toPlainText().contains(QStringLiteral("Estado: Desconocido: puede haberse entregado")));
}

TEST_F(VistaHistorialPrueba, LosDestinatariosSeMuestranConCopiaYCopiaOculta) {
    ItemPrueba con_copias{QStringLiteral("AAA010101AAA")};
    // cc and cco are stored as text and shown after the To address.
    con_copias.cc = QStringLiteral("copia@cliente.mx, contador@cliente.mx");
    con_copias.cco = QStringLiteral("archivo@orlesa.mx");
    crear_lote({{con_copias, ItemPrueba(QStringLiteral("BBB010101BBB"))}});
    VistaHistorial vista;
    QTableView* items = vista.tabla_items();
    // Column 2 joins To, CC and CCO with "; ", adding a labelled part only when it is not empty.
    EXPECT_EQ(celda(items, 0, 2), QStringLiteral("aaa010101aaa@cliente.mx; CC: copia@cliente.mx, contador@cliente.mx; "
                                                 "CCO: archivo@orlesa.mx"));
    EXPECT_EQ(celda(items, 1, 2), QStringLiteral("bbb010101bbb@cliente.mx"));
    items->selectRow(0);
    const QString visto = vista.visor()->toPlainText();
    EXPECT_TRUE(
        visto.contains(QStringLiteral("Para: aaa010101aaa@cliente.mx\nCC: copia@cliente.mx, "
                                      "contador@cliente.mx\nCCO: archivo@orlesa.mx\nAsunto:")))
        << visto.toStdString();
    items->selectRow(1);
    // An item without copies shows no CC line in the viewer.
    EXPECT_FALSE(vista.visor()->toPlainText().contains(QStringLiteral("CC:")));
}

TEST_F(VistaHistorialPrueba, ElLoteQueSeEstaEnviandoNoSePuedeEliminar) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    Ajustes a;
    a.smtp = srv.config(ServidorSMTP::Modo::LLANO);
    a.limites.pausa_segundos = 60;  // the batch waits after its first message until it is cancelled
    a.limites.reintentos = 0;
    std::vector<PreparadoEnvio> preparados(2);
    for (int i = 0; i < 2; ++i) {
        // The RFCs are AAA010100AAA and AAA010101AAA, one per message.
        preparados[size_t(i)].fila.rfc = QStringLiteral("AAA01010%1AAA").arg(i);
        preparados[size_t(i)].fila.correos = {QStringLiteral("cliente%1@cliente.mx").arg(i)};
        preparados[size_t(i)].asunto = QStringLiteral("Documentos");
        preparados[size_t(i)].cuerpo = QStringLiteral("<p>Hola</p>");
    }
    SendService envio(a);
    // Runs the batch on a plain thread so this thread can inspect it while it sends.
    std::thread hilo([&] { envio.enviar_lote(preparados, std::nullopt, TipoEnvio::MASIVO, std::nullopt, QString()); });
    const HistoryService historial(Ajustes{});
    // Polls up to 3000 times 10 ms, 30 seconds, until the server receives the first message. The
    // batch then exists and is in its pause.
    for (int i = 0; i < 3000 && srv.mensajes().empty(); ++i) QThread::msleep(10);
    const auto lotes = historial.listar();
    ASSERT_EQ(lotes.size(), 1u);
    const qint64 id = lotes[0].id;
    // en_curso marks the batch as still sending.
    ASSERT_TRUE(lotes[0].en_curso);

    VistaHistorial vista;
    ASSERT_EQ(vista.lote_actual(), id);
    // While the batch sends, the delete button is disabled and its tooltip says why.
    EXPECT_FALSE(vista.boton_eliminar()->isEnabled());
    EXPECT_EQ(vista.boton_eliminar()->toolTip(),
              QStringLiteral("No se puede eliminar un lote mientras se envía: su registro es lo que dice qué correos "
                             "ya salieron. Espere a que termine o cancélelo."));
    // Its pending message is on its way: nothing to resend yet.
    EXPECT_FALSE(vista.boton_reenviar()->isEnabled());
    EXPECT_TRUE(historial.filas_para_reenviar(id).first.empty());
    // The service refuses it too, whoever asks.
    EXPECT_THROW(historial.eliminar(id), ErrorHistorial);

    // Cancelling ends the pause, and the join waits for the batch to close before it is read
    // again.
    envio.cancelar();
    hilo.join();
    ASSERT_EQ(historial.listar().size(), 1u);
    // recargar reads the batch's new state, which re-enables delete.
    vista.recargar();
    EXPECT_TRUE(vista.boton_eliminar()->isEnabled());
    EXPECT_TRUE(vista.boton_eliminar()->toolTip().isEmpty());
    // The cancelled batch keeps its unsent message, offered for a resend.
    EXPECT_EQ(vista.boton_reenviar()->text(), QStringLiteral("Reenviar el pendiente"));
    m_dialogos->respuestas.enqueue(true);
    vista.boton_eliminar()->click();
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("Lote eliminado del historial."));
    EXPECT_TRUE(historial.listar().empty());
}

// "Duplicar" asks the main window for a new batch made like the one shown
// (what it opens is tested with the main window); no list to copy by hand.
TEST_F(VistaHistorialPrueba, DuplicarPideUnEnvioNuevoYEliminarPregunta) {
    const Plantilla plantilla = crear_plantilla(QStringLiteral("Declaraciones mensuales"));
    LotePrueba grande;
    grande.plantilla = plantilla;
    // RFCs are "AAA0101" plus i padded to five digits: i = 7 gives AAA010100007.
    for (int i = 0; i < 75; ++i) grande.items.emplace_back(QStringLiteral("AAA0101%1").arg(i, 5, 10, QLatin1Char('0')));
    const qint64 id = crear_lote(grande);

    VistaHistorial vista;
    QSignalSpy pedidos(&vista, &VistaHistorial::duplicar_solicitado);
    vista.boton_duplicar()->click();
    ASSERT_EQ(pedidos.count(), 1);
    EXPECT_EQ(pedidos.at(0).at(0).toLongLong(), id);
    // Duplicating shows no dialog at all; it only emits the batch id.
    EXPECT_TRUE(m_dialogos->vistos.isEmpty());

    // No keeps the batch; Yes deletes it and reloads.
    m_dialogos->respuestas.enqueue(false);
    // The confirmation is answered No, so the batch stays current.
    vista.boton_eliminar()->click();
    EXPECT_EQ(m_dialogos->ultimo(QStringLiteral("preguntar")).titulo, QStringLiteral("Eliminar lote"));
    EXPECT_EQ(vista.lote_actual(), id);
    m_dialogos->respuestas.enqueue(true);
    vista.boton_eliminar()->click();
    // Yes deletes the batch. The reload leaves no batch, rows or count.
    EXPECT_FALSE(vista.lote_actual().has_value());
    EXPECT_EQ(vista.tabla_lotes()->model()->rowCount(), 0);
    EXPECT_EQ(vista.metrica_lotes()->valor()->text(), QStringLiteral("0"));
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("Lote eliminado del historial."));
    EXPECT_EQ(vista.mensaje()->tipo(), ui::TipoMensaje::EXITO);
}

TEST_F(VistaHistorialPrueba, AcuseYLibroDelLoteSeEscribenFueraDelHiloDeLaInterfaz) {
    ItemPrueba enviado{QStringLiteral("AAA010101AAA")};
    enviado.adjuntos = {QStringLiteral("CSF_AAA.pdf")};
    ItemPrueba fallido{QStringLiteral("BBB010101BBB"), EstadoItem::ERROR, QStringLiteral("550 rechazado")};
    fallido.asunto = QStringLiteral("<b>x</b>");
    // An older batch, so the current one is chosen among several; the newest is selected.
    crear_lote({{{QStringLiteral("ZZZ010101ZZZ")}}, {}, QDateTime::currentDateTime().addDays(-3)});
    const qint64 id = crear_lote({{enviado, fallido}});
    VistaHistorial vista;
    QSignalSpy fin(&vista, &VistaHistorial::trabajo_terminado);

    // Receipt: proposed name, written in a worker, read back by pdftotext.
    const QString pdf = m_datos.ruta(QStringLiteral("acuse.pdf"));
    m_dialogos->archivos.enqueue({pdf});
    vista.exportar_pdf();
    // The proposed file is acuse_lote_<id>.pdf inside exports_dir().
    EXPECT_EQ(m_dialogos->ultimo(QStringLiteral("guardar_archivo")).texto,
              QDir(exports_dir()).filePath(QStringLiteral("acuse_lote_%1.pdf").arg(id)));
    // While the receipt is written, the view is busy and the other export is disabled.
    EXPECT_TRUE(vista.ocupada());
    EXPECT_FALSE(vista.boton_excel()->isEnabled());
    ASSERT_TRUE(fin.wait(30000));
    EXPECT_FALSE(vista.ocupada());
    EXPECT_TRUE(vista.boton_excel()->isEnabled());
    EXPECT_EQ(vista.mensaje()->text(), QStringLiteral("Acuse generado en ") + QDir::toNativeSeparators(pdf));
    // pdftotext writes the text to standard output when given "-".
    const Resultado texto_pdf = ejecutar(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    ASSERT_EQ(texto_pdf.codigo, 0);
    EXPECT_TRUE(texto_pdf.salida.contains(QStringLiteral("Acuse de envío de correos")));
    EXPECT_TRUE(texto_pdf.salida.contains(QStringLiteral("Lote %1").arg(id)));
    EXPECT_TRUE(texto_pdf.salida.contains(QStringLiteral("BBB010101BBB")));
    // The subject with tags appears literally in the receipt.
    EXPECT_TRUE(texto_pdf.salida.contains(QStringLiteral("<b>x</b>")));

    // One batch to a workbook: Yes is "only the selected batch".
    const QString libro = m_datos.ruta(QStringLiteral("lote.xlsx"));
    // Choice 0 exports only the selected batch.
    m_dialogos->elecciones.enqueue(0);
    m_dialogos->archivos.enqueue({libro});
    vista.exportar_excel();
    EXPECT_EQ(m_dialogos->ultimo(QStringLiteral("elegir")).titulo, QStringLiteral("Exportar historial"));
    EXPECT_TRUE(QFileInfo(m_dialogos->ultimo(QStringLiteral("guardar_archivo")).texto)
                    .fileName()
                    .startsWith(QStringLiteral("lote_%1_").arg(id)));
    ASSERT_TRUE(fin.wait(30000));
    EXPECT_EQ(vista.mensaje()->tipo(), ui::TipoMensaje::EXITO);
    const Resultado r = python(QStringLiteral(R"(
import sys, json, openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
print(json.dumps({"hojas": wb.sheetnames, "filas": [[c.value for c in fila] for fila in ws.iter_rows()]}))
)"),
                               {libro});
    ASSERT_EQ(r.codigo, 0) << r.errores.toStdString();
    const QJsonObject leido = QJsonDocument::fromJson(r.salida.toUtf8()).object();
    // The sheet is named after the batch.
    EXPECT_EQ(leido[QStringLiteral("hojas")].toArray().first().toString(), QStringLiteral("Lote %1").arg(id));
    const QJsonArray filas = leido[QStringLiteral("filas")].toArray();
    // A header plus the two items.
    ASSERT_EQ(filas.size(), 3);
    EXPECT_EQ(filas[1].toArray()[0].toString(), QStringLiteral("AAA010101AAA"));
    // Column 3 holds the subject and column 7 the error, both as stored.
    EXPECT_EQ(filas[2].toArray()[3].toString(), QStringLiteral("<b>x</b>"));
    EXPECT_EQ(filas[2].toArray()[7].toString(), QStringLiteral("550 rechazado"));

    // Cancel in the question, or in the save dialog, writes nothing.
    m_dialogos->elecciones.enqueue(2);
    vista.exportar_excel();
    m_dialogos->elecciones.enqueue(1);
    vista.exportar_excel();
    EXPECT_FALSE(vista.ocupada());

    // A destination that cannot be written reports the failure in the strip.
    QFile estorbo(m_datos.ruta(QStringLiteral("archivo")));
    ASSERT_TRUE(estorbo.open(QIODevice::WriteOnly));
    estorbo.close();
    m_dialogos->elecciones.enqueue(1);
    m_dialogos->archivos.enqueue({m_datos.ruta(QStringLiteral("archivo/dentro/todo.xlsx"))});
    vista.exportar_excel();
    ASSERT_TRUE(fin.wait(30000));
    // The failure ends the work with an ERROR message instead of success.
    EXPECT_EQ(vista.mensaje()->tipo(), ui::TipoMensaje::ERROR);
    EXPECT_TRUE(vista.mensaje()->text().startsWith(QStringLiteral("No se pudo exportar: ")));
}

// Dates are written day first, so as text 02/.. would sort before 28/.. of
// an earlier month: the batches sort by the moment they started. The sort
// and the batch the user was on outlive "Actualizar", also when a new batch
// moves it to another row.
TEST_F(VistaHistorialPrueba, LosLotesSeOrdenanPorFechaYConservanLaSeleccion) {
    // rfc_lote(2) gives LOT010102AA2, so each batch has a distinct RFC.
    auto rfc_lote = [](int i) { return QStringLiteral("LOT0101%1AA%2").arg(i, 2, 10, QLatin1Char('0')).arg(i); };
    const QDate mes = QDate::currentDate().addMonths(-3);
    const QDate primero(mes.year(), mes.month(), 1);
    // The old batch starts on day 28 of a month, the middle one on day 15 of the next, the new one
    // on day 2 of the one after. As dd/MM text, "02" < "15" < "28", the reverse of their real
    // order.
    const QDateTime viejo(primero.addDays(27), QTime(9, 0));
    const QDateTime medio(primero.addMonths(1).addDays(14), QTime(9, 0));
    const QDateTime nuevo(primero.addMonths(2).addDays(1), QTime(9, 0));
    const qint64 id_viejo = crear_lote(LotePrueba({ItemPrueba(rfc_lote(1))}, std::nullopt, viejo));
    const qint64 id_medio = crear_lote(LotePrueba({ItemPrueba(rfc_lote(2))}, std::nullopt, medio));
    const qint64 id_nuevo = crear_lote(LotePrueba({ItemPrueba(rfc_lote(3))}, std::nullopt, nuevo));

    VistaHistorial vista;
    QTableView* t = vista.tabla_lotes();
    auto ids = [&] {
        QList<qint64> r;
        for (int f = 0; f < t->model()->rowCount(); ++f) r << t->model()->index(f, 0).data(Qt::UserRole).toLongLong();
        return r;
    };
    // Sorting column 0 goes by start moment, not by the shown text.
    t->sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(ids(), (QList<qint64>{id_viejo, id_medio, id_nuevo}));
    t->sortByColumn(0, Qt::DescendingOrder);
    EXPECT_EQ(ids(), (QList<qint64>{id_nuevo, id_medio, id_viejo}));

    // In descending order row 1 is the middle batch, whose detail lists rfc_lote(2).
    t->selectRow(1);
    ASSERT_EQ(vista.tabla_items()->model()->index(0, 0).data().toString(), rfc_lote(2));
    vista.tabla_items()->selectRow(0);
    const QString correo = vista.visor()->toPlainText();
    ASSERT_FALSE(correo.isEmpty());

    // A batch started now, which takes row 0 after the reload and moves the middle batch to row 2.
    const qint64 id_hoy = crear_lote(LotePrueba({ItemPrueba(rfc_lote(4))}));
    vista.recargar();
    EXPECT_EQ(ids(), (QList<qint64>{id_hoy, id_nuevo, id_medio, id_viejo}));
    const QModelIndexList elegidos = t->selectionModel()->selectedRows();
    ASSERT_EQ(elegidos.size(), 1);
    // The selection follows the batch id, not the row number.
    EXPECT_EQ(elegidos[0].data(Qt::UserRole).toLongLong(), id_medio);
    // Its detail is read again, and the recipient being read stays open.
    EXPECT_EQ(vista.tabla_items()->model()->index(0, 0).data().toString(), rfc_lote(2));
    EXPECT_EQ(vista.tabla_items()->selectionModel()->selectedRows().size(), 1);
    // The viewer still shows the same item's message.
    EXPECT_EQ(vista.visor()->toPlainText(), correo);
}

// The main window: sidebar, lazy screens reloaded on every entry, status-bar
// messages and their durations, the wizard replaced in place, resending a
// batch's failures, the close guard with a batch or a vault run going, and
// no worker thread ever destroyed while it runs.
#include "app/config.h"
#include "app/core/boveda.h"
#include "app/core/envio.h"
#include "app/core/inicio.h"
#include "app/core/settings.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/ui/acerca_de.h"
#include "app/ui/trabajadores/worker_boveda.h"
#include "app/ui/trabajadores/worker_emparejamiento.h"
#include "app/ui/trabajadores/worker_envio.h"
#include "app/ui/ventana_principal.h"
#include "app/ui/vista_boveda.h"
#include "app/ui/vista_clientes.h"
#include "app/ui/vista_historial.h"
#include "app/ui/vista_inicio.h"
#include "app/ui/widgets.h"
#include "app/ui/wizard/asistente_envio.h"
#include "app/ui/wizard/paso_destinatarios.h"
#include "app/ui/wizard/paso_plantilla.h"
#include "app/ui/wizard/paso_validacion.h"
#include "tests/support/entorno.h"
#include "tests/support/gui/dialogos_prueba.h"
#include "tests/support/servidor_smtp.h"
#include "tests/ui/ayudas_ui.h"

#include <QApplication>
#include <QButtonGroup>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>

using namespace tessivo;
using namespace tessivo::pruebas;
using namespace tessivo::ui;

namespace {

// Exercises the main window through its public accessors, sidebar clicks, keyboard shortcuts and
// signals emitted straight from its screens, checking each time which stack pages exist and which
// page is current. The Ventana fixture gives every test prepared data, a vault folder and
// installed test dialogs that record what was shown and answer questions from a queue. Helpers
// write batches into the database and build a send worker that pauses between messages, so the
// close guard meets work that is really running. Destroying the window mid-run happens in a child
// process, so an abort fails only that child. FALTA_SMTP is the status text expected when no mail
// server is configured.
const QString FALTA_SMTP = QStringLiteral("Falta configurar el servidor de correo en Ajustes antes de poder enviar.");

// Loads the saved settings, sets only host and sender, and saves them, so a window built
// afterwards starts with "Listo." instead of FALTA_SMTP.
void configurar_smtp() {
    Ajustes a = SettingsService().cargar();
    a.smtp.host = QStringLiteral("smtp.orlesa.mx");
    a.smtp.remitente = QStringLiteral("envios@orlesa.mx");
    SettingsService().guardar(a);
}

// The duration of the status bar's current message: the interval of its
// running timer, 0 for a message that stays.
int duracion(QStatusBar* barra) {
    // The first active timer found wins; a bar with no timer and a bar whose timers are all
    // stopped both give 0.
    for (QTimer* t : barra->findChildren<QTimer*>())
        if (t->isActive()) return t->interval();
    return 0;
}

// One item of a batch written by crear_lote: the RFC it goes to and the state it is stored with.
struct ItemLote {
    QString rfc;
    EstadoItem estado;
};

std::int64_t crear_lote(const std::optional<Plantilla>& plantilla, const QList<ItemLote>& items) {
    return session_scope([&](Sesion& s) {
        EnvioRepo repo(s);
        Envio e = repo.crear(plantilla, QStringLiteral("MASIVO"), QStringLiteral("julio 2026"),
                             QStringLiteral("envios@orlesa.mx"));
        for (const ItemLote& i : items) {
            EnvioItem it;
            it.envio_id = e.id;
            it.rfc = i.rfc;
            it.razon_social = QStringLiteral("Cliente ") + i.rfc;
            it.destinatarios = i.rfc.toLower() + QStringLiteral("@ejemplo.mx");
            it.estado = texto(i.estado);
            repo.agregar_item(it);
        }
        // The batch is read back and its totals recalculated after the items are added; the
        // finished-batch notice later expects "1 de 2 correos enviados, 1 con error" for one
        // ENVIADO item and one ERROR item.
        Envio completo = *repo.por_id(e.id);
        repo.recalcular_totales(completo);
        return e.id;
    });
}

// A batch that sends its first message and then waits 30 s before the next.
WorkerEnvio* lote_lento(const ServidorSMTP& srv, int mensajes = 3) {
    // Settings start from defaults, not from the saved ones, pointing at the local test server in
    // plain mode with a 30 s pause between messages.
    Ajustes a;
    a.smtp = srv.config(ServidorSMTP::Modo::LLANO);
    a.limites.pausa_segundos = 30;
    // The same service both prepares the rows and goes to the worker; the worker comes back
    // unstarted and without a parent, and callers give it to the wizard's iniciar_envio.
    auto servicio = std::make_shared<SendService>(a);
    return new WorkerEnvio(servicio, servicio->preparar(filas_prueba(mensajes), plantilla_prueba()), plantilla_prueba(),
                           TipoEnvio::MASIVO, QStringLiteral("julio 2026"), QString());
}

// Holds a vault run inside its second file until someone cancels it, so the
// run is certainly going while the test acts.
void retener_en_el_segundo(WorkerBoveda* w, std::atomic<bool>& retenido) {
    // Through a direct connection the lambda runs on the worker's own thread, so the busy wait
    // stops the run itself and never the GUI thread; retenido is atomic because the worker sets it
    // and the test thread polls it.
    QObject::connect(
        w, &WorkerBoveda::progreso, w,
        [w, &retenido](int actual, int, const QString&) {
            // Only the report for file 2 holds the run; the close test later expects the cancelled
            // run to report 2 documents saved.
            if (actual != 2) return;
            retenido = true;
            while (!w->cancelacion_pedida()) QThread::msleep(2);
        },
        Qt::DirectConnection);
}

// Fixture for the window tests: m_datos and preparar_datos come from ConDatos, and m_dialogos
// records every dialog and pops each question's answer from its respuestas queue.
class Ventana : public ConDatos {
protected:
    // The vault path is set after the data is prepared, and before any window is built, so every
    // vault run writes under the test's own data folder.
    void SetUp() override {
        preparar_datos();
        BovedaService().fijar_ruta(m_datos.ruta(QStringLiteral("boveda")));
    }
    // Lives as long as the test, so each dialog a window opens is captured (vistos, ultimo)
    // instead of blocking.
    prueba::DialogosInstalados m_dialogos;
};

}  // namespace

TEST_F(Ventana, ArrancaEnInicioConLaBarraYSoloCreaElAsistente) {
    // Two fresh windows, the first with no mail server and the second after configurar_smtp; the
    // saved setting stays in place for the second round only.
    for (bool con_smtp : {false, true}) {
        if (con_smtp) configurar_smtp();
        VentanaPrincipal v;
        EXPECT_EQ(v.windowTitle(), QStringLiteral("Envio Tessivo"));
        EXPECT_EQ(v.size(), QSize(1360, 880));
        EXPECT_EQ(v.minimumSize(), QSize(1120, 720));
        EXPECT_EQ(v.barra_lateral()->width(), 210);

        QStringList etiquetas;
        // Button ids 0 to 7 give the sidebar's order; the wizard's id 0 lines up with its stack
        // index 0 checked below.
        for (int id = 0; id < 8; ++id) etiquetas << v.barra_lateral()->grupo()->button(id)->text();
        EXPECT_EQ(etiquetas, (QStringList{"Inicio", "Nuevo envío", "Bóveda", "Clientes", "Plantillas", "Historial",
                                          "Ajustes", "Guía de uso"}));
        EXPECT_TRUE(v.barra_lateral()->grupo()->exclusive());
        EXPECT_TRUE(v.barra_lateral()->boton(QStringLiteral("inicio"))->isChecked());
        EXPECT_EQ(v.barra_lateral()->findChild<QLabel*>(QStringLiteral("VersionLateral"))->text(),
                  QStringLiteral("Versión ") + QString::fromUtf8(VERSION));
        EXPECT_NE(v.barra_lateral()->findChild<SelloQuorvex*>(), nullptr);

        // The wizard is the stack's first page; home is showing; nothing else exists yet.
        EXPECT_EQ(v.indice(QStringLiteral("asistente")), 0);
        EXPECT_EQ(v.pila()->widget(0), v.asistente());
        EXPECT_EQ(v.pila()->currentWidget(), v.pantalla(QStringLiteral("inicio")));
        EXPECT_NE(qobject_cast<VistaInicio*>(v.pantalla(QStringLiteral("inicio"))), nullptr);
        for (const char* clave : {"boveda", "clientes", "plantillas", "historial", "ajustes", "guia"})
            EXPECT_EQ(v.pantalla(QString::fromLatin1(clave)), nullptr) << clave;
        // Two pages only: the wizard and home.
        EXPECT_EQ(v.pila()->count(), 2);

        EXPECT_EQ(v.statusBar()->currentMessage(), con_smtp ? QStringLiteral("Listo.") : FALTA_SMTP);
        // 0 means the startup message has no timer and stays until it is replaced.
        EXPECT_EQ(duracion(v.statusBar()), 0);
    }
}

TEST_F(Ventana, CadaEntradaRecargaYLaPantallaSeCreaUnaSolaVez) {
    VentanaPrincipal v;
    v.show();
    auto* clientes_boton = v.barra_lateral()->boton(QStringLiteral("clientes"));
    QTest::mouseClick(clientes_boton, Qt::LeftButton);
    auto* clientes = qobject_cast<VistaClientes*>(v.pantalla(QStringLiteral("clientes")));
    ASSERT_NE(clientes, nullptr);
    EXPECT_EQ(v.pila()->currentWidget(), clientes);
    EXPECT_TRUE(clientes_boton->isChecked());
    EXPECT_FALSE(v.barra_lateral()->boton(QStringLiteral("inicio"))->isChecked());
    // The prepared data holds no clients, so the first load shows zero rows.
    EXPECT_EQ(clientes->tabla()->model()->rowCount(), 0);
    const int indice = v.indice(QStringLiteral("clientes"));

    // Every entry reads the catalogue again, also into the section already shown.
    QTest::mouseClick(v.barra_lateral()->boton(QStringLiteral("inicio")), Qt::LeftButton);
    session_scope([](Sesion& s) { ClienteRepo(s).crear(rfc_prueba(7), QStringLiteral("Cliente 7")); });
    QTest::mouseClick(clientes_boton, Qt::LeftButton);
    EXPECT_EQ(clientes->tabla()->model()->rowCount(), 1);
    session_scope([](Sesion& s) { ClienteRepo(s).crear(rfc_prueba(8), QStringLiteral("Cliente 8")); });
    QTest::mouseClick(clientes_boton, Qt::LeftButton);  // already selected: reloads again
    EXPECT_EQ(clientes->tabla()->model()->rowCount(), 2);
    EXPECT_EQ(v.pantalla(QStringLiteral("clientes")), clientes);
    EXPECT_EQ(v.indice(QStringLiteral("clientes")), indice);
    // Three pages: the wizard, home and clients, each built once.
    EXPECT_EQ(v.pila()->count(), 3);

    // A key that names no section leads to the one wizard, never to a second one.
    v.mostrar(QStringLiteral("desconocida"));
    EXPECT_EQ(v.pila()->currentWidget(), v.asistente());
    EXPECT_EQ(v.pila()->count(), 3);

    // Home re-reads the database on entry (the two clients above and one more).
    auto* inicio = qobject_cast<VistaInicio*>(v.pantalla(QStringLiteral("inicio")));
    session_scope([](Sesion& s) { ClienteRepo(s).crear(rfc_prueba(1), QStringLiteral("Cliente 1")); });
    // Home still shows the count it read on its last load, before the third client was written.
    EXPECT_EQ(inicio->metrica_clientes()->valor()->text(), QStringLiteral("0"));
    QTest::mouseClick(v.barra_lateral()->boton(QStringLiteral("inicio")), Qt::LeftButton);
    EXPECT_EQ(inicio->metrica_clientes()->valor()->text(), QStringLiteral("3"));

    // Screens navigate by key: home's band (no SMTP yet) leads to the settings.
    QTest::mouseClick(inicio->boton_banda(), Qt::LeftButton);
    EXPECT_EQ(v.pila()->currentWidget(), v.pantalla(QStringLiteral("ajustes")));
    EXPECT_TRUE(v.barra_lateral()->boton(QStringLiteral("ajustes"))->isChecked());
}

TEST_F(Ventana, LoteTerminadoAvisaOchoSegundosYSoloRecargaLoQueExiste) {
    VentanaPrincipal v;
    auto* inicio = qobject_cast<VistaInicio*>(v.pantalla(QStringLiteral("inicio")));
    session_scope([](Sesion& s) { ClienteRepo(s).crear(rfc_prueba(1), QStringLiteral("Cliente 1")); });

    // Emitting the wizard's signal directly needs no real batch; only the id goes into the
    // message.
    Q_EMIT v.asistente()->envio_terminado(7);
    EXPECT_EQ(v.statusBar()->currentMessage(), QStringLiteral("Lote 7 guardado en el historial."));
    EXPECT_EQ(duracion(v.statusBar()), 8000);
    EXPECT_EQ(v.pantalla(QStringLiteral("historial")), nullptr);  // never shown: not built
    // Home already exists, so the finish reloads it: the client written after the window was built
    // now shows.
    EXPECT_EQ(inicio->metrica_clientes()->valor()->text(), QStringLiteral("1"));
    EXPECT_EQ(v.pila()->currentWidget(), inicio);  // the refresh does not navigate

    v.mostrar(QStringLiteral("historial"));
    auto* historial = qobject_cast<VistaHistorial*>(v.pantalla(QStringLiteral("historial")));
    ASSERT_NE(historial, nullptr);
    EXPECT_EQ(historial->tabla_lotes()->model()->rowCount(), 0);
    crear_lote(std::nullopt, {{QStringLiteral("AAA010101AB1"), EstadoItem::ENVIADO}});  // recorded by the batch
    Q_EMIT v.asistente()->envio_terminado(8);
    // History now exists, so the finish reloads it and the batch written just above appears as its
    // one row.
    EXPECT_EQ(historial->tabla_lotes()->model()->rowCount(), 1);
    EXPECT_EQ(v.statusBar()->currentMessage(), QStringLiteral("Lote 8 guardado en el historial."));

    // Ended while another screen was shown: a notice that stays, with the
    // batch's numbers, until the user opens the history or closes it.
    const qint64 id = crear_lote(std::nullopt, {{QStringLiteral("AAA010101AB1"), EstadoItem::ENVIADO},
                                                {QStringLiteral("BBB010101AB1"), EstadoItem::ERROR}});
    v.mostrar(QStringLiteral("clientes"));
    Q_EMIT v.asistente()->envio_terminado(id);
    EXPECT_FALSE(v.aviso_lote()->isHidden());
    EXPECT_EQ(v.texto_aviso_lote()->text(),
              QStringLiteral("Terminó el lote %1: 1 de 2 correos enviados, 1 con error.").arg(id));
    QPushButton* ver = nullptr;
    // The button is found by its text; when several match, the last one wins.
    for (QPushButton* b : v.aviso_lote()->findChildren<QPushButton*>())
        if (b->text() == QStringLiteral("Ver en el historial")) ver = b;
    ASSERT_NE(ver, nullptr);
    ver->click();
    EXPECT_TRUE(v.aviso_lote()->isHidden());
    EXPECT_EQ(v.pila()->currentWidget(), historial);
}

TEST_F(Ventana, AtajosDeTecladoLlevanALaBusquedaYMuevenElAsistente) {
    VentanaPrincipal v;
    v.show();
    v.activateWindow();
    // Shortcuts reach the window only once it is active, so the wait comes before any key press.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&v));
    v.mostrar(QStringLiteral("clientes"));
    QTest::keyClick(&v, Qt::Key_F, Qt::ControlModifier);
    QWidget* foco = QApplication::focusWidget();
    ASSERT_NE(foco, nullptr);
    EXPECT_EQ(foco->objectName(), QStringLiteral("buscar"));
    // Focus lands inside the screen that is shown, not in a search box belonging to another
    // screen.
    EXPECT_TRUE(v.pantalla(QStringLiteral("clientes"))->isAncestorOf(foco));

    QTest::keyClick(&v, Qt::Key_N, Qt::ControlModifier);
    EXPECT_EQ(v.pila()->currentWidget(), v.asistente());
    // Alt+Right does what "Siguiente" does, only when it may: with no template
    // chosen step 1 stays; with one, step 2, and Alt+Left back.
    AsistenteEnvio* a = v.asistente();
    // Clearing both the selection and the current row leaves step 1 with no template, so Siguiente
    // may not advance.
    a->paso_plantilla()->lista()->clearSelection();
    a->paso_plantilla()->lista()->setCurrentRow(-1);
    QTest::keyClick(a, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(a->indice(), 0);
    a->paso_plantilla()->lista()->setCurrentRow(0);
    // Guards the next step: with the first row chosen, Siguiente must be enabled before Alt+Right
    // is expected to move.
    ASSERT_TRUE(a->boton_siguiente()->isEnabled());
    QTest::keyClick(a, Qt::Key_Right, Qt::AltModifier);
    EXPECT_EQ(a->indice(), 1);
    QTest::keyClick(a, Qt::Key_Left, Qt::AltModifier);
    EXPECT_EQ(a->indice(), 0);
}

TEST_F(Ventana, EmpezarDeNuevoReemplazaElAsistenteEnSuLugar) {
    VentanaPrincipal v;
    v.mostrar(QStringLiteral("clientes"));
    v.mostrar(QStringLiteral("asistente"));
    // A QPointer turns null when the old wizard is deleted, which shows it is really gone.
    QPointer<AsistenteEnvio> viejo = v.asistente();
    const int indice = v.indice(QStringLiteral("asistente"));
    const int paginas = v.pila()->count();

    QTest::mouseClick(viejo->findChild<QPushButton*>(QStringLiteral("botonReiniciar")), Qt::LeftButton);
    AsistenteEnvio* nuevo = v.asistente();
    ASSERT_NE(nuevo, viejo.data());
    EXPECT_EQ(v.pantalla(QStringLiteral("asistente")), nuevo);
    EXPECT_EQ(v.pila()->indexOf(nuevo), indice);
    EXPECT_EQ(v.indice(QStringLiteral("asistente")), indice);
    EXPECT_EQ(v.pila()->currentWidget(), nuevo);
    EXPECT_EQ(v.pila()->count(), paginas);
    EXPECT_EQ(v.pila()->indexOf(v.pantalla(QStringLiteral("clientes"))), v.indice(QStringLiteral("clientes")));
    // The old wizard is gone only after deferred deletions run, so they are flushed before the
    // pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viejo.isNull());

    // The new wizard's own reset works too: its signals reach the window.
    EXPECT_EQ(v.statusBar()->currentMessage(), QStringLiteral("Asistente reiniciado."));
    // The reset message got a 4000 ms timer from the bar.
    EXPECT_EQ(duracion(v.statusBar()), 4000);
    // The four seconds themselves are the status bar's: it got 4000 above.
    ASSERT_TRUE(esperar_hasta([&] { return v.statusBar()->currentMessage().isEmpty(); }, 8000));
    nuevo->reiniciar();
    EXPECT_NE(v.asistente(), nuevo);
    EXPECT_EQ(v.pila()->indexOf(v.asistente()), indice);
}

TEST_F(Ventana, ReenviarFallidosPreparaUnAsistenteNuevo) {
    // The prepared data must hold at least two templates; the second is used, so a wizard still
    // showing its first row would fail the id check.
    const auto plantillas = session_lectura([](Sesion& s) { return PlantillaRepo(s).listar(); });
    ASSERT_GE(plantillas.size(), 2u);
    const Plantilla elegida = plantillas[1];
    // Saving the extra template gives it an id for the batch below; it is deleted only after that
    // batch exists, so the batch points at a missing template.
    Plantilla borrada = plantilla_prueba();
    session_scope([&](Sesion& s) { PlantillaRepo(s).guardar(borrada); });

    // Two ERROR items around one ENVIADO: the resend must keep BBB then AAA, in batch order, and
    // skip the sent one.
    const auto con_fallos = crear_lote(elegida, {{QStringLiteral("BBB010101AB1"), EstadoItem::ERROR},
                                                 {QStringLiteral("CCC010101AB1"), EstadoItem::ENVIADO},
                                                 {QStringLiteral("AAA010101AB1"), EstadoItem::ERROR}});
    const auto sin_fallos = crear_lote(elegida, {{QStringLiteral("CCC010101AB1"), EstadoItem::ENVIADO}});
    const auto sin_plantilla = crear_lote(borrada, {{QStringLiteral("DDD010101AB1"), EstadoItem::ERROR}});
    session_scope([&](Sesion& s) { PlantillaRepo(s).eliminar(borrada.id); });

    VentanaPrincipal v;
    v.mostrar(QStringLiteral("historial"));
    auto* historial = qobject_cast<VistaHistorial*>(v.pantalla(QStringLiteral("historial")));
    ASSERT_NE(historial, nullptr);

    // Nothing failed: a notice, and the wizard stays as it was.
    AsistenteEnvio* antes = v.asistente();
    Q_EMIT historial->reenvio_solicitado(sin_fallos);
    // With nothing to resend, only this notice appears; the wizard and the current screen stay as
    // they were.
    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("Reenviar"));
    EXPECT_EQ(m_dialogos->ultimo().texto,
              QStringLiteral("Este lote no tiene correos pendientes ni fallidos por reenviar."));
    EXPECT_EQ(v.asistente(), antes);
    EXPECT_EQ(v.pila()->currentWidget(), historial);

    // A fresh wizard on step 5 with the history's rows: their template
    // chosen, step 3 not visited, no RFC list to fill in again.
    Q_EMIT historial->reenvio_solicitado(con_fallos);
    ASSERT_NE(v.asistente(), antes);
    EXPECT_TRUE(v.asistente()->es_reenvio());
    EXPECT_EQ(v.pila()->currentWidget(), v.asistente());
    EXPECT_TRUE(v.barra_lateral()->boton(QStringLiteral("asistente"))->isChecked());
    QListWidgetItem* item = v.asistente()->paso_plantilla()->lista()->currentItem();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->data(Qt::UserRole).toLongLong(), elegida.id);
    // Index 4 is step 5, counting from 0.
    EXPECT_EQ(v.asistente()->indice(), 4);
    QStringList rfcs;
    for (const FilaValidacion& f : v.asistente()->paso_validacion()->filas()) rfcs << f.rfc;
    EXPECT_EQ(rfcs, (QStringList{QStringLiteral("BBB010101AB1"), QStringLiteral("AAA010101AB1")}));
    // The rows arrive straight from the history, so the pasted RFC box stays empty.
    EXPECT_TRUE(v.asistente()->paso_destinatarios()->pegado()->toPlainText().isEmpty());

    // The template is gone: the messages cannot be rebuilt; the user is told
    // and no resend opens.
    AsistenteEnvio* previo = v.asistente();
    Q_EMIT historial->reenvio_solicitado(sin_plantilla);
    EXPECT_EQ(m_dialogos->ultimo().clase, QStringLiteral("advertir"));
    EXPECT_TRUE(m_dialogos->ultimo().texto.contains(QStringLiteral("ya no existe")))
        << m_dialogos->ultimo().texto.toStdString();
    // The missing template still leaves a new wizard in place of the earlier resend one, and that
    // wizard is not a resend.
    EXPECT_NE(v.asistente(), previo);
    EXPECT_FALSE(v.asistente()->es_reenvio());
}

TEST_F(Ventana, CerrarConLaBovedaArchivandoPreguntaCancelaYEspera) {
    const UnSoloHilo uno_a_la_vez;  // the cancel lands after an exact file
    const QString carpeta = m_datos.ruta(QStringLiteral("pdfs"));
    // Ten PDFs keep the run far from its end while it is held at the second.
    escribir_pdfs(carpeta, 10);
    VentanaPrincipal v;
    v.show();
    v.mostrar(QStringLiteral("boveda"));
    auto* boveda = qobject_cast<VistaBoveda*>(v.pantalla(QStringLiteral("boveda")));
    ASSERT_NE(boveda, nullptr);
    boveda->iniciar(QStringList{carpeta});
    QPointer<WorkerBoveda> worker = boveda->worker();
    ASSERT_FALSE(worker.isNull());
    std::atomic<bool> retenido{false};
    retener_en_el_segundo(worker, retenido);
    // Nothing is asked before the worker is actually held inside file 2.
    ASSERT_TRUE(esperar_hasta([&] { return retenido.load(); }));

    // No: the window stays and the run goes on.
    m_dialogos->respuestas.enqueue(false);
    EXPECT_FALSE(v.close());
    EXPECT_TRUE(v.isVisible());
    EXPECT_TRUE(boveda->hay_trabajo_en_curso());
    ASSERT_EQ(m_dialogos->vistos.size(), 1);  // the wizard, with no batch, asks nothing
    EXPECT_EQ(m_dialogos->ultimo().clase, QStringLiteral("preguntar"));
    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("Bóveda en curso"));
    EXPECT_EQ(m_dialogos->ultimo().texto, QStringLiteral("Se están archivando documentos. Si cierra ahora, la "
                                                         "operación se interrumpe a la mitad.\n\n¿Cerrar de todos "
                                                         "modos?"));
    // Saying No leaves the run without any cancel request.
    EXPECT_FALSE(worker->cancelacion_pedida());

    // Yes: cancelled as by the screen's button and awaited before closing.
    m_dialogos->respuestas.enqueue(true);
    QElapsedTimer reloj;
    reloj.start();
    EXPECT_TRUE(v.close());
    EXPECT_LT(reloj.elapsed(), 5000);
    EXPECT_FALSE(v.isVisible());
    // The worker still exists and has finished as soon as close returns, so close waited for the
    // thread.
    ASSERT_FALSE(worker.isNull());
    EXPECT_TRUE(worker->isFinished());
    EXPECT_FALSE(boveda->hay_trabajo_en_curso());
    // The cancelled run still reports, as cancelled, with the two files it reached.
    ASSERT_TRUE(esperar_hasta([&] { return boveda->worker() == nullptr; }));
    auto* estado = boveda->mensaje();
    ASSERT_NE(estado, nullptr);
    EXPECT_TRUE(estado->text().startsWith(QStringLiteral("Operación cancelada. 2 documento(s) guardados")))
        << estado->text().toStdString();
    EXPECT_EQ(estado->tipo(), TipoMensaje::AVISO);
}

TEST_F(Ventana, CerrarConUnLoteEnviandoseLoDetieneTrasElCorreoActual) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    VentanaPrincipal v;
    v.show();
    // Three messages with 30 s between them: after the first is sent the worker sits in the pause.
    WorkerEnvio* worker = lote_lento(srv);
    QPointer<WorkerEnvio> vigilado = worker;
    int progresos = 0;
    std::optional<ResumenEnvio> resumen;
    // With the window as context these lambdas run on the GUI thread, so the plain int and
    // optional are only touched there.
    QObject::connect(worker, &WorkerEnvio::progreso, &v, [&] { ++progresos; });
    QObject::connect(worker, &WorkerEnvio::terminado, &v, [&](const ResumenEnvio& r) { resumen = r; });
    v.asistente()->iniciar_envio(worker);
    // One progress report means the first message is sent and the pause has begun.
    ASSERT_TRUE(esperar_hasta([&] { return progresos == 1; }));
    ASSERT_TRUE(v.asistente()->enviando());

    // A resend request never replaces a wizard that is sending.
    const auto lote = crear_lote(std::nullopt, {{QStringLiteral("AAA010101AB1"), EstadoItem::ERROR}});
    AsistenteEnvio* asistente = v.asistente();
    v.mostrar(QStringLiteral("historial"));
    Q_EMIT qobject_cast<VistaHistorial*>(v.pantalla(QStringLiteral("historial")))->reenvio_solicitado(lote);
    EXPECT_EQ(v.asistente(), asistente);
    // A resend while sending shows no dialog at all and keeps the same wizard.
    EXPECT_TRUE(m_dialogos->vistos.isEmpty());

    // No keeps the window open and the batch sending.
    m_dialogos->respuestas.enqueue(false);
    EXPECT_FALSE(v.close());
    EXPECT_TRUE(v.isVisible());
    EXPECT_TRUE(v.asistente()->enviando());
    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("Envío en curso"));
    EXPECT_EQ(m_dialogos->ultimo().texto, QStringLiteral("Hay un lote enviándose. Si cierra ahora se detendrá después "
                                                         "del correo actual. ¿Cerrar de todos modos?"));

    // Yes stops the batch; close returns well before the 30 s pause would end.
    m_dialogos->respuestas.enqueue(true);
    QElapsedTimer reloj;
    reloj.start();
    EXPECT_TRUE(v.close());
    EXPECT_LT(reloj.elapsed(), 5000);  // the 30 s pause was cut short
    ASSERT_FALSE(vigilado.isNull());
    EXPECT_TRUE(vigilado->isFinished());
    ASSERT_TRUE(esperar_hasta([&] { return resumen.has_value(); }));
    // Cancelled after one success, and the server received exactly that one message; the other two
    // were never sent.
    EXPECT_TRUE(resumen->cancelado);
    EXPECT_EQ(resumen->exitosos, 1);
    EXPECT_EQ(srv.mensajes().size(), 1u);
}

TEST_F(Ventana, AcercaDeSeAbreModalSobreLaVentana) {
    VentanaPrincipal v;
    v.show();
    QString titulo, visitar, enlace;
    QWidget* padre = nullptr;
    bool modal = false;
    // The click opens the dialog modally and blocks inside mouseClick; this zero-delay timer runs
    // within that modal loop, reads the dialog and closes it so the click can return.
    QTimer::singleShot(0, [&] {
        auto* dialogo = qobject_cast<DialogoAcercaDe*>(QApplication::activeModalWidget());
        if (!dialogo) return;
        titulo = dialogo->windowTitle();
        padre = dialogo->parentWidget();
        modal = dialogo->isModal();
        if (auto* b = dialogo->findChild<QPushButton*>(QStringLiteral("Primario"))) visitar = b->text();
        if (auto* l = dialogo->findChild<QLabel*>(QStringLiteral("EnlaceSitio"))) enlace = l->text();
        // Closing the dialog ends its modal loop, which lets the click return to the test.
        dialogo->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Close)->click();
    });
    QTest::mouseClick(v.barra_lateral()->boton_acerca_de(), Qt::LeftButton);
    EXPECT_EQ(titulo, QStringLiteral("Acerca de"));
    EXPECT_EQ(padre, &v);
    EXPECT_TRUE(modal);
    EXPECT_EQ(visitar, QStringLiteral("Visitar el sitio"));
    // The link label holds rich text, so the address follows a closing angle bracket.
    EXPECT_TRUE(enlace.contains(QStringLiteral(">https://"))) << enlace.toStdString();
}

// ---------------------------------------------------------------- closing with work going

namespace {

// In a process of its own: builds the window, starts one kind of worker,
// waits for its first report and destroys the window while it runs, without
// any close event (as at the end of a session).
int destruir_con_trabajo(const QString& tipo) {
    // The child has no fixture, so it makes its own data folder and vault path.
    CarpetaDatosTemporal datos;
    preparar_datos();
    BovedaService().fijar_ruta(datos.ruta(QStringLiteral("boveda")));
    const QString carpeta = datos.ruta(QStringLiteral("pdfs"));
    escribir_pdfs(carpeta, 8);
    // Declared outside the branches so the server outlives the send worker until this function
    // returns.
    std::unique_ptr<ServidorSMTP> srv;

    // Heap-built so the window can be deleted at a measured moment, with no close event ever sent.
    auto* v = new VentanaPrincipal;
    v->show();
    // Atomic because the direct connections increment it on the worker threads while the main
    // thread waits on it.
    std::atomic<int> reportes{0};
    // Each file takes a while, so the run is certainly going when the window goes.
    const auto lento = [&reportes](int, int, const QString&) {
        ++reportes;
        QThread::msleep(200);
    };
    QThread* hilo = nullptr;
    if (tipo == QLatin1String("emparejamiento")) {
        // Parented to the wizard, so deleting the window reaches this running thread through the
        // object tree.
        auto* w = new WorkerEmparejamiento({carpeta}, true, {}, false, v->asistente());
        QObject::connect(w, &WorkerEmparejamiento::progreso, w, lento, Qt::DirectConnection);
        w->start();
        hilo = w;
    } else if (tipo == QLatin1String("boveda")) {
        v->mostrar(QStringLiteral("boveda"));
        auto* vista = qobject_cast<VistaBoveda*>(v->pantalla(QStringLiteral("boveda")));
        vista->iniciar(QStringList{carpeta});
        // The vault view creates its worker in iniciar, so worker() is set here.
        QObject::connect(vista->worker(), &WorkerBoveda::progreso, vista->worker(), lento, Qt::DirectConnection);
        hilo = vista->worker();
    } else {
        srv = std::make_unique<ServidorSMTP>();
        // Each failure point returns its own code (3, 4, 5, 6), which the parent shows along with
        // the child's output.
        if (!srv->iniciado()) return 3;
        WorkerEnvio* w = lote_lento(*srv);
        QObject::connect(
            w, &WorkerEnvio::progreso, w, [&reportes] { ++reportes; }, Qt::DirectConnection);
        v->asistente()->iniciar_envio(w);
        hilo = w;
    }
    if (!esperar_hasta([&] { return reportes.load() > 0; })) return 4;
    // Deleting the window means something only while the thread is still running.
    if (!hilo->isRunning()) return 5;
    QElapsedTimer reloj;
    reloj.start();
    delete v;
    // The parent looks for this line to know the child reached the deletion.
    std::printf("destruida en %lld ms\n", static_cast<long long>(reloj.elapsed()));
    // Anything over 10 s counts as a failure with code 6.
    return reloj.elapsed() < 10000 ? 0 : 6;
}

}  // namespace

// Runs only when started by the test below, in a process of its own.
TEST(CierreHijo, DISABLED_DestruirLaVentanaConUnTrabajoEnCurso) {
    // The variable is set only by the parent test below; a normal run skips this one.
    const QString tipo = qEnvironmentVariable("TESSIVO_PRUEBA_CIERRE");
    if (tipo.isEmpty()) GTEST_SKIP() << "Solo como proceso hijo.";
    EXPECT_EQ(destruir_con_trabajo(tipo), 0);
}

TEST(Cierre, DestruirLaVentanaConCadaTrabajoEnCursoNoAbortaNiDestruyeUnHiloVivo) {
    // Each kind runs in its own process, so an abort from destroying a running thread fails only
    // that child and shows as an abnormal exit.
    for (const char* tipo : {"emparejamiento", "boveda", "envio"}) {
        QProcess hijo;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSIVO_PRUEBA_CIERRE"), QString::fromLatin1(tipo));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        hijo.setProcessEnvironment(env);
        // Reruns this same binary with a filter for the disabled child test and the flag that
        // allows disabled tests to run.
        hijo.start(QCoreApplication::applicationFilePath(),
                   {QStringLiteral("--gtest_filter=CierreHijo.DISABLED_DestruirLaVentanaConUnTrabajoEnCurso"),
                    QStringLiteral("--gtest_also_run_disabled_tests")});
        ASSERT_TRUE(hijo.waitForStarted(10000)) << tipo;
        ASSERT_TRUE(hijo.waitForFinished(90000)) << tipo;
        const QString salida = QString::fromLocal8Bit(hijo.readAllStandardOutput());
        const QString errores = QString::fromLocal8Bit(hijo.readAllStandardError());
        EXPECT_EQ(hijo.exitStatus(), QProcess::NormalExit) << tipo << "\n" << errores.toStdString();
        EXPECT_EQ(hijo.exitCode(), 0) << tipo << "\n" << salida.toStdString() << errores.toStdString();
        // Qt warns on stderr, naming QThread, when a thread object is destroyed while it still
        // runs.
        EXPECT_FALSE(errores.contains(QStringLiteral("QThread"))) << tipo << "\n" << errores.toStdString();
        EXPECT_TRUE(salida.contains(QStringLiteral("destruida en"))) << tipo << "\n" << salida.toStdString();
    }
}

// The real program under Xvfb (offscreen when there is no Xvfb) opens its
// window and closes it cleanly when told to.
TEST(Cierre, ElProgramaRealAbreLaVentanaYCierraLimpio) {
    const QString programa = dir_binarios() + QStringLiteral("/bin/tessivo");
    ASSERT_TRUE(QFile::exists(programa));
    QTemporaryDir home;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // A temporary home keeps the program's data and logs out of the user's files; the log is read
    // from there at the end.
    env.insert(QStringLiteral("TESSIVO_HOME"), home.path());
    // The program closes itself after 1500 ms; the test then waits up to 60 s for it to exit.
    env.insert(QStringLiteral("TESSIVO_CIERRE_AUTOMATICO_MS"), QStringLiteral("1500"));
    const bool con_xvfb = QFile::exists(QStringLiteral("/usr/bin/xvfb-run"));
    if (con_xvfb) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        // DISPLAY is removed so that only the display xvfb-run starts is used.
        env.remove(QStringLiteral("DISPLAY"));
        p.setProcessEnvironment(env);
        p.start(QStringLiteral("/usr/bin/xvfb-run"),
                {QStringLiteral("-a"), QStringLiteral("-s"), QStringLiteral("-screen 0 1440x900x24"), programa});
    } else {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        p.setProcessEnvironment(env);
        p.start(programa, {});
    }
    ASSERT_TRUE(p.waitForStarted(10000));
    ASSERT_TRUE(p.waitForFinished(60000));
    const QString errores = QString::fromLocal8Bit(p.readAllStandardError());
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit) << errores.toStdString();
    EXPECT_EQ(p.exitCode(), 0) << errores.toStdString();
    EXPECT_FALSE(errores.contains(QStringLiteral("QThread"))) << errores.toStdString();
    // The log file name carries the current year and month.
    QFile log(
        QDir(home.path())
            .filePath(
                QStringLiteral("logs/tessivo_%1.log").arg(QDate::currentDate().toString(QStringLiteral("yyyyMM")))));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_TRUE(log.readAll().contains("Aplicacion iniciada"));
}

// The sidebar asks a screen with edits before leaving it: "No" stays there.
TEST_F(Ventana, SalirDeUnaPantallaConCambiosPreguntaPrimero) {
    VentanaPrincipal v;
    v.show();
    QTest::mouseClick(v.barra_lateral()->boton(QStringLiteral("ajustes")), Qt::LeftButton);
    QWidget* ajustes = v.pantalla(QStringLiteral("ajustes"));
    ASSERT_NE(ajustes, nullptr);
    // Editing the server field gives the settings screen unsaved changes.
    ajustes->findChild<QLineEdit*>(QStringLiteral("servidor"))->setText(QStringLiteral("smtp.cambiado.mx"));

    // No keeps the settings screen, with its sidebar button checked and the edit intact.
    m_dialogos->respuestas.enqueue(false);
    QTest::mouseClick(v.barra_lateral()->boton(QStringLiteral("inicio")), Qt::LeftButton);
    // ultimo with a class looks only at question dialogs.
    EXPECT_EQ(m_dialogos->ultimo(QStringLiteral("preguntar")).titulo, QStringLiteral("Cambios sin guardar"));
    EXPECT_EQ(v.pila()->currentWidget(), ajustes);
    EXPECT_TRUE(v.barra_lateral()->boton(QStringLiteral("ajustes"))->isChecked());
    EXPECT_EQ(ajustes->findChild<QLineEdit*>(QStringLiteral("servidor"))->text(), QStringLiteral("smtp.cambiado.mx"));

    // Yes leaves for home and the edit is thrown away: the same settings widget no longer shows
    // the changed server.
    m_dialogos->respuestas.enqueue(true);
    QTest::mouseClick(v.barra_lateral()->boton(QStringLiteral("inicio")), Qt::LeftButton);
    EXPECT_EQ(v.pila()->currentWidget(), v.pantalla(QStringLiteral("inicio")));
    EXPECT_TRUE(v.barra_lateral()->boton(QStringLiteral("inicio"))->isChecked());
    EXPECT_NE(ajustes->findChild<QLineEdit*>(QStringLiteral("servidor"))->text(), QStringLiteral("smtp.cambiado.mx"));
}

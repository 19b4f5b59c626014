/*
 * Builds the main window: a sidebar of section buttons beside a stack of screens, with a
 * batch-finished notice above the stack. Except for the wizard, screens are built on their first
 * showing by _construir and kept by key. mostrar is the one path for switching: it asks the screen
 * being left through its invokable puede_salir and reloads the screen being shown through
 * recargar. A resend or repeat replaces the wizard with a new one. The update check runs in a
 * worker, and closeEvent chains the guards of the current screen, the wizard and a running vault
 * job.
 */
#include "app/ui/ventana_principal.h"

#include "app/config.h"
#include "app/core/historial.h"
#include "app/core/settings.h"
#include "app/core/ultimo_envio.h"
#include "app/log.h"
#include "app/ui/acerca_de.h"
#include "app/ui/dialogo_actualizacion.h"
#include "app/ui/dialogos.h"
#include "app/ui/tema.h"
#include "app/ui/trabajadores/actualizacion.h"
#include "app/ui/trabajo_en_curso.h"
#include "app/ui/vista_ajustes.h"
#include "app/ui/vista_boveda.h"
#include "app/ui/vista_clientes.h"
#include "app/ui/vista_guia.h"
#include "app/ui/vista_historial.h"
#include "app/ui/vista_inicio.h"
#include "app/ui/vista_plantillas.h"
#include "app/ui/widgets.h"
#include "app/ui/wizard/asistente_envio.h"
#include "app/ui/wizard/paso_destinatarios.h"
#include "app/ui/wizard/paso_envio.h"
#include "app/ui/wizard/paso_plantilla.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QStatusBar>
#include <QSystemTrayIcon>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tessivo::ui {

namespace {

// The close guard's bound on waiting for a cancelled vault run.
constexpr int ESPERA_CIERRE_MS = 15000;

// Only the cursor is set here; each button's look comes from the object name its caller gives it.
QPushButton* boton_lateral(const QString& texto, QWidget* padre) {
    auto* boton = new QPushButton(texto, padre);
    boton->setCursor(Qt::PointingHandCursor);
    return boton;
}

}  // namespace

// ---------------------------------------------------------------- BarraLateral

BarraLateral::BarraLateral(QWidget* parent) : QFrame(parent) {
    // The object name is what the application style sheet selects this frame by.
    setObjectName(QStringLiteral("BarraLateral"));
    // The fixed width keeps the sidebar from growing with the window; the stack beside it takes
    // the rest.
    setFixedWidth(210);
    m_columna = new QVBoxLayout(this);
    m_columna->setContentsMargins(0, 0, 0, 0);
    m_columna->setSpacing(0);

    auto* titulo = new QLabel(QStringLiteral("Tessivo"), this);
    titulo->setObjectName(QStringLiteral("TituloLateral"));
    auto* subtitulo = new QLabel(QString::fromUtf8(ORG_NAME), this);
    subtitulo->setObjectName(QStringLiteral("SubtituloLateral"));
    subtitulo->setWordWrap(true);
    m_columna->addWidget(titulo);
    m_columna->addWidget(subtitulo);

    m_grupo = new QButtonGroup(this);
    // Exclusive: checking one section button unchecks the others, which mostrar relies on when it
    // marks the section shown.
    m_grupo->setExclusive(true);
    int id = 0;
    for (const Seccion& s : SECCIONES) {
        const QString clave = QString::fromLatin1(s.clave);
        auto* boton = boton_lateral(QString::fromUtf8(s.etiqueta), this);
        boton->setObjectName(QStringLiteral("seccion_") + clave);
        boton->setCheckable(true);
        // Ids run 0, 1, 2… in SECCIONES order.
        m_grupo->addButton(boton, id++);
        // This map, from section key to button, is what mostrar uses both to check that a key is
        // known and to mark the current section.
        m_botones.insert(clave, boton);
        m_columna->addWidget(boton);
    }
    // The update and about buttons are not checkable and not in the group, so clicking them never
    // moves the marked section.
    m_actualizaciones = boton_lateral(QStringLiteral("Buscar actualizaciones"), this);
    m_actualizaciones->setObjectName(QStringLiteral("botonActualizaciones"));
    m_acerca_de = boton_lateral(QStringLiteral("Acerca de"), this);
    m_acerca_de->setObjectName(QStringLiteral("botonAcercaDe"));
    m_columna->addWidget(m_actualizaciones);
    m_columna->addWidget(m_acerca_de);

    // The stretch pushes the version label and the seal to the bottom of the column.
    m_columna->addStretch(1);
    auto* version = new QLabel(QStringLiteral("Versión ") + QString::fromUtf8(VERSION), this);
    version->setObjectName(QStringLiteral("VersionLateral"));
    m_columna->addWidget(version);
    m_columna->addWidget(new SelloQuorvex(this));
}

// ---------------------------------------------------------------- VentanaPrincipal

VentanaPrincipal::VentanaPrincipal(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QString::fromUtf8(APP_NAME));
    setWindowIcon(tema::icono_app());
    resize(1360, 880);
    setMinimumSize(1120, 720);

    auto* central = new QWidget(this);
    auto* fila = new QHBoxLayout(central);
    fila->setContentsMargins(0, 0, 0, 0);
    fila->setSpacing(0);
    m_barra = new BarraLateral(central);
    m_pila = new QStackedWidget(central);
    fila->addWidget(m_barra);
    auto* derecha = new QVBoxLayout;
    derecha->setContentsMargins(0, 0, 0, 0);
    derecha->setSpacing(0);
    // The notice sits above the stack, so it stays in view whichever screen is shown.
    derecha->addWidget(_crear_aviso_lote());
    derecha->addWidget(m_pila, 1);
    fila->addLayout(derecha, 1);
    setCentralWidget(central);

    // The wizard exists from the start (it is the stack's first page); every
    // other screen waits for its first showing.
    m_asistente = _crear_asistente();
    // The wizard's stack index is recorded so that _reiniciar_asistente can put its replacement at
    // the same position.
    m_indices.insert(QStringLiteral("asistente"), m_pila->addWidget(m_asistente));
    m_pantallas.insert(QStringLiteral("asistente"), m_asistente);

    for (auto it = m_barra->botones().cbegin(); it != m_barra->botones().cend(); ++it) {
        const QString clave = it.key();
        // Each lambda captures its own key by value, so every button opens its own section.
        connect(it.value(), &QPushButton::clicked, this, [this, clave] { mostrar(clave); });
    }
    connect(m_barra->boton_acerca_de(), &QPushButton::clicked, this, &VentanaPrincipal::mostrar_acerca_de);
    // `false` marks a manual check, which reports "no update" and searching in the status bar.
    connect(m_barra->boton_actualizaciones(), &QPushButton::clicked, this, [this] { buscar_actualizaciones(false); });

    _crear_atajos();
    statusBar()->showMessage(QStringLiteral("Listo."));
    // Showing "inicio" builds that screen now; the wizard was only added to the stack, not shown.
    mostrar(QStringLiteral("inicio"));
    _avisar_si_falta_configuracion();
    // The start-up check is automatic: it says nothing unless an update exists.
    buscar_actualizaciones(true);
}

// Screens that hold edits answer `bool puede_salir()` (invokable): false
// keeps the user on them.
bool VentanaPrincipal::puede_salir_de(QWidget* pantalla) {
    // The lookup is by the exact signature "puede_salir()". A null screen, or one without that
    // method, never blocks leaving.
    if (!pantalla || pantalla->metaObject()->indexOfMethod("puede_salir()") < 0) return true;
    bool puede = true;
    // A direct call runs synchronously here, so the answer is available at once; if the call
    // fails, `puede` keeps its initial true.
    QMetaObject::invokeMethod(pantalla, "puede_salir", Qt::DirectConnection, Q_RETURN_ARG(bool, puede));
    return puede;
}

void VentanaPrincipal::mostrar(const QString& clave_pedida) {
    // Keys come from the sidebar and from the screens' navigation signals; one
    // that names no section leads to the wizard, the factory's default screen,
    // rather than to a second wizard nobody's close guard would ask.
    QString clave = clave_pedida;
    // A key is known only if the sidebar has a button for it.
    if (!m_barra->boton(clave)) {
        log::warning("ventana", QStringLiteral("Seccion desconocida: %1").arg(clave));
        clave = QStringLiteral("asistente");
    }
    // Null here means the screen has not been built yet.
    QWidget* pantalla = m_pantallas.value(clave);
    // A screen with edits not saved asks before it is left.
    if (QWidget* actual = m_pila->currentWidget(); actual && actual != pantalla && !puede_salir_de(actual)) {
        const QString propia = m_pantallas.key(actual);
        // On refusal, the leaving screen's button is checked again, because the exclusive group
        // already moved the check to the clicked button. The null check covers a screen without a
        // button.
        if (QPushButton* b = m_barra->boton(propia)) b->setChecked(true);
        return;
    }
    if (!pantalla) {
        // A screen is built and added once; m_pantallas hands it back on every later showing.
        pantalla = _construir(clave);
        m_indices.insert(clave, m_pila->addWidget(pantalla));
        m_pantallas.insert(clave, pantalla);
    }
    m_pila->setCurrentWidget(pantalla);
    m_barra->boton(clave)->setChecked(true);
    // recargar runs on every showing, the first one included, for screens that declare it.
    if (pantalla->metaObject()->indexOfMethod("recargar()") >= 0)
        QMetaObject::invokeMethod(pantalla, "recargar", Qt::DirectConnection);
}

// Builds a screen and connects its navigation and history signals to the window. mostrar calls
// this only for keys without a built screen. Since the wizard's key always has one, a section key
// with no branch below gets a fresh wizard.
QWidget* VentanaPrincipal::_construir(const QString& clave) {
    if (clave == QLatin1String("inicio")) {
        auto* inicio = new VistaInicio;
        connect(inicio, &VistaInicio::ir_a, this, &VentanaPrincipal::mostrar);
        connect(inicio, &VistaInicio::repetir_solicitado, this, &VentanaPrincipal::_repetir_ultimo);
        return inicio;
    }
    if (clave == QLatin1String("guia")) {
        auto* guia = new VistaGuia;
        connect(guia, &VistaGuia::ir_a, this, &VentanaPrincipal::mostrar);
        return guia;
    }
    if (clave == QLatin1String("historial")) {
        auto* historial = new VistaHistorial;
        connect(historial, &VistaHistorial::reenvio_solicitado, this, &VentanaPrincipal::_preparar_reenvio);
        connect(historial, &VistaHistorial::duplicar_solicitado, this, &VentanaPrincipal::_duplicar_lote);
        return historial;
    }
    if (clave == QLatin1String("boveda")) return new VistaBoveda;
    if (clave == QLatin1String("clientes")) return new VistaClientes;
    if (clave == QLatin1String("plantillas")) return new VistaPlantillas;
    if (clave == QLatin1String("ajustes")) return new VistaAjustes;
    return _crear_asistente();
}

AsistenteEnvio* VentanaPrincipal::_crear_asistente(bool con_lo_recordado) {
    auto* asistente = new AsistenteEnvio;
    // When asked to, the new wizard starts from the remembered choice, labelled "el último envío"
    // when that choice has no period and "el envío de <periodo>" when it does.
    if (con_lo_recordado)
        if (const std::optional<EleccionEnvio> e = envio_recordado())
            asistente->tomar_eleccion(*e, e->periodo.isEmpty() ? QStringLiteral("el último envío")
                                                               : QStringLiteral("el envío de %1").arg(e->periodo));
    connect(asistente, &AsistenteEnvio::envio_terminado, this, &VentanaPrincipal::_envio_terminado);
    // A lambda rather than a direct member connection, so the restart uses _reiniciar_asistente's
    // default argument.
    connect(asistente, &AsistenteEnvio::reinicio_solicitado, this, [this] { _reiniciar_asistente(); });
    // Queued: the wizard asking is replaced by a fresh one.
    connect(asistente, &AsistenteEnvio::reenvio_solicitado, this, &VentanaPrincipal::_preparar_reenvio,
            Qt::QueuedConnection);
    return asistente;
}

// Replaces the wizard in place. Inserting the new one at the old index before removing the old
// keeps every recorded index valid. For example, with the wizard at 0, the new one goes to 0 and
// the old one moves to 1, then removing the old one puts every other screen back where it was.
void VentanaPrincipal::_reiniciar_asistente(bool con_lo_recordado) {
    AsistenteEnvio* viejo = m_asistente;
    const int indice = m_indices.value(QStringLiteral("asistente"));
    AsistenteEnvio* nuevo = _crear_asistente(con_lo_recordado);
    m_pila->insertWidget(indice, nuevo);
    m_pila->removeWidget(viejo);
    // The old wizard may be the sender of the signal being handled.
    viejo->deleteLater();
    // Overwrites the entry that pointed to the old wizard.
    m_pantallas.insert(QStringLiteral("asistente"), nuevo);
    m_asistente = nuevo;
    m_pila->setCurrentWidget(nuevo);
    statusBar()->showMessage(QStringLiteral("Asistente reiniciado."), 4000);
}

void VentanaPrincipal::_recargar_si_existe(const QString& clave) {
    QWidget* pantalla = m_pantallas.value(clave);
    if (pantalla && pantalla->metaObject()->indexOfMethod("recargar()") >= 0)
        QMetaObject::invokeMethod(pantalla, "recargar", Qt::DirectConnection);
}

void VentanaPrincipal::_crear_atajos() {
    // The platform's New shortcut opens the wizard, and its Find shortcut moves the focus to the
    // current screen's search field.
    auto* nuevo = new QShortcut(QKeySequence::New, this);
    connect(nuevo, &QShortcut::activated, this, [this] { mostrar(QStringLiteral("asistente")); });
    auto* buscar = new QShortcut(QKeySequence::Find, this);
    connect(buscar, &QShortcut::activated, this, &VentanaPrincipal::ir_a_busqueda);
}

// Focuses and selects the first field, in findChildren order, that is marked with
// PROPIEDAD_BUSQUEDA and visible within the current screen. It returns false when none qualifies,
// and the shortcut then does nothing.
bool VentanaPrincipal::ir_a_busqueda() {
    QWidget* pantalla = m_pila->currentWidget();
    if (!pantalla) return false;
    for (QLineEdit* campo : pantalla->findChildren<QLineEdit*>()) {
        // isVisibleTo skips marked fields hidden inside the screen, such as one on a tab that is
        // not shown.
        if (!campo->property(PROPIEDAD_BUSQUEDA).toBool() || !campo->isVisibleTo(pantalla)) continue;
        campo->setFocus(Qt::ShortcutFocusReason);
        campo->selectAll();
        return true;
    }
    return false;
}

QFrame* VentanaPrincipal::_crear_aviso_lote() {
    // Made without a parent; adding it to the layout in the constructor gives it one.
    m_aviso_lote = new QFrame;
    // The "Info" object name gives it the style sheet's information look.
    m_aviso_lote->setObjectName(QStringLiteral("Info"));
    m_aviso_lote->setAccessibleName(QStringLiteral("Aviso de lote terminado"));
    auto* fila = new QHBoxLayout(m_aviso_lote);
    fila->setContentsMargins(14, 6, 8, 6);
    m_texto_aviso_lote = new QLabel;
    m_texto_aviso_lote->setObjectName(QStringLiteral("textoAvisoLote"));
    // Plain text, so nothing in the message is read as markup.
    m_texto_aviso_lote->setTextFormat(Qt::PlainText);
    m_texto_aviso_lote->setWordWrap(true);
    auto* ver = new QPushButton(QStringLiteral("Ver en el historial"));
    ver->setObjectName(QStringLiteral("Plano"));
    ver->setAccessibleName(QStringLiteral("verAvisoLote"));
    auto* cerrar = new QPushButton(QStringLiteral("Cerrar"));
    cerrar->setObjectName(QStringLiteral("Plano"));
    cerrar->setAccessibleName(QStringLiteral("cerrarAvisoLote"));
    fila->addWidget(m_texto_aviso_lote, 1);
    fila->addWidget(ver);
    fila->addWidget(cerrar);
    // The notice stays hidden until _envio_terminado shows it.
    m_aviso_lote->hide();
    connect(ver, &QPushButton::clicked, this, [this] {
        m_aviso_lote->hide();
        mostrar(QStringLiteral("historial"));
    });
    connect(cerrar, &QPushButton::clicked, m_aviso_lote, &QWidget::hide);
    return m_aviso_lote;
}

void VentanaPrincipal::_envio_terminado(qint64 envio_id) {
    statusBar()->showMessage(QStringLiteral("Lote %1 guardado en el historial.").arg(envio_id), 8000);
    // Only screens already built are reloaded; the others load fresh data when first shown.
    _recargar_si_existe(QStringLiteral("historial"));
    _recargar_si_existe(QStringLiteral("inicio"));
    // On step 7 the user sees the end; anywhere else a status line that
    // fades after eight seconds is easily missed.
    if (m_pila->currentWidget() == m_asistente && isActiveWindow()) return;
    // A fresh history query. Without a summary, the notice gives only the batch id and the final
    // period.
    const std::optional<ResumenLote> r = HistoryService().resumen(envio_id);
    QString texto = QStringLiteral("Terminó el lote %1").arg(envio_id);
    if (r) {
        // Example: 10 total, 8 sent, 2 failed, batch 42 gives "Terminó el lote 42: 8 de 10 correos
        // enviados, 2 con error."
        texto += QStringLiteral(": %1 de %2 correos enviados").arg(r->exitosos).arg(r->total);
        if (r->fallidos > 0) texto += QStringLiteral(", %1 con error").arg(r->fallidos);
        if (r->cancelado) texto += QStringLiteral(" (cancelado)");
    }
    texto += QLatin1Char('.');
    m_texto_aviso_lote->setText(texto);
    m_aviso_lote->show();
    // The tray message is added only when the window is not active and the system has a tray.
    if (!isActiveWindow() && QSystemTrayIcon::isSystemTrayAvailable()) {
        // The tray icon is made once, on first need, and reused for every later batch.
        if (!m_bandeja) {
            m_bandeja = new QSystemTrayIcon(windowIcon(), this);
            connect(m_bandeja, &QSystemTrayIcon::messageClicked, this, [this] {
                // Clicking the tray message restores and raises the window.
                showNormal();
                activateWindow();
            });
        }
        m_bandeja->show();
        m_bandeja->showMessage(QStringLiteral("Envío Tessivo"), texto,
                               r && r->fallidos > 0 ? QSystemTrayIcon::Warning : QSystemTrayIcon::Information);
    }
}

void VentanaPrincipal::_preparar_reenvio(qint64 envio_id) {
    // A wizard that is sending is never replaced.
    if (m_asistente->enviando()) return;
    const HistoryService historial;
    // Rows and template come from the history. When there are no rows, the user is told so and the
    // current wizard is left untouched.
    auto [filas, plantilla] = historial.filas_para_reenviar(envio_id);
    if (filas.empty()) {
        dialogos().informar(this, QStringLiteral("Reenviar"),
                            QStringLiteral("Este lote no tiene correos pendientes ni fallidos por reenviar."));
        return;
    }
    // The summary is read before the wizard is replaced; it only supplies the period, which is
    // empty without it.
    const std::optional<ResumenLote> lote = historial.resumen(envio_id);
    // `false`: the new wizard starts blank, not from the remembered choice.
    _reiniciar_asistente(false);
    // The rows go to step 5 as the history built them: their recipients,
    // documents, extra files, verdicts and the reasons of what it left out.
    if (m_asistente->preparar_reenvio(envio_id, std::move(filas), plantilla, lote ? lote->periodo : QString()))
        mostrar(QStringLiteral("asistente"));
}

// `como` names where the choice came from; it appears in the status line once the wizard opens.
void VentanaPrincipal::repetir_envio(const EleccionEnvio& eleccion, const QString& como) {
    if (m_asistente->enviando()) {
        dialogos().informar(this, QStringLiteral("Repetir el envío"),
                            QStringLiteral("Hay un lote enviándose. Espere a que termine para empezar otro."));
        return;
    }
    // Work in the wizard is lost only when the user says so; a wizard whose
    // batch has ended holds nothing more.
    const bool con_trabajo = m_asistente->indice() > 0 && !m_asistente->paso_envio()->completo();
    if (con_trabajo && !dialogos().preguntar(this, QStringLiteral("Empezar de nuevo"),
                                             QStringLiteral("Se perderá lo capturado en el asistente. ¿Continuar?"),
                                             {QStringLiteral("Empezar de nuevo"), QStringLiteral("Cancelar")}))
        return;
    // The wizard is rebuilt blank and then given the choice, so nothing from the previous wizard
    // carries over.
    _reiniciar_asistente(false);
    m_asistente->repetir(eleccion, como);
    mostrar(QStringLiteral("asistente"));
    statusBar()->showMessage(QStringLiteral("Asistente abierto como %1.").arg(como), 6000);
}

void VentanaPrincipal::_repetir_ultimo() {
    const std::optional<EleccionEnvio> e = envio_recordado();
    // Without a remembered choice the request does nothing.
    if (!e) return;
    repetir_envio(*e, e->periodo.isEmpty() ? QStringLiteral("el último envío")
                                           : QStringLiteral("el envío de %1").arg(e->periodo));
}

void VentanaPrincipal::_duplicar_lote(qint64 envio_id) {
    const std::optional<EleccionEnvio> e = eleccion_de_lote(envio_id);
    if (!e) {
        dialogos().informar(this, QStringLiteral("Duplicar lote"),
                            QStringLiteral("Ese lote ya no está en el historial."));
        return;
    }
    // Example: batch 42 with period "marzo" is labelled "el lote 42 (marzo)".
    repetir_envio(*e, e->periodo.isEmpty()
                          ? QStringLiteral("el lote %1").arg(envio_id)
                          : QStringLiteral("el lote %1 (%2)").arg(QString::number(envio_id), e->periodo));
}

void VentanaPrincipal::_avisar_si_falta_configuracion() {
    // The message has no time-out, so it stays until another status message replaces it.
    if (!SettingsService().cargar().smtp.configurado())
        statusBar()->showMessage(
            QStringLiteral("Falta configurar el servidor de correo en Ajustes antes de poder enviar."));
}

void VentanaPrincipal::mostrar_acerca_de() {
    DialogoAcercaDe dialogo(this);
    dialogo.exec();
}

WorkerBuscarActualizacion* VentanaPrincipal::worker_actualizacion() const { return m_worker_actualizacion; }

void VentanaPrincipal::buscar_actualizaciones(bool automatico) {
    // The button stays disabled until the answer arrives, so at most one check runs at a time, the
    // start-up one included.
    m_barra->boton_actualizaciones()->setEnabled(false);
    if (!automatico) statusBar()->showMessage(QStringLiteral("Buscando actualizaciones…"));
    // The previous check has answered (the button was disabled until then).
    if (m_worker_actualizacion) m_worker_actualizacion->deleteLater();
    // The worker is parented to the window; if the window is destroyed first, the worker's
    // destructor interrupts the check and waits for it.
    m_worker_actualizacion = new WorkerBuscarActualizacion(QString::fromUtf8(VERSION), this);
    connect(m_worker_actualizacion, &WorkerBuscarActualizacion::terminado, this,
            [this, automatico](const std::optional<InfoActualizacion>& info) {
                _actualizacion_encontrada(info, automatico);
            });
    m_worker_actualizacion->start();
}

void VentanaPrincipal::_actualizacion_encontrada(const std::optional<InfoActualizacion>& info, bool automatico) {
    m_barra->boton_actualizaciones()->setEnabled(true);
    if (!info) {
        if (!automatico) statusBar()->showMessage(QStringLiteral("Ya tiene la última versión instalada."), 6000);
        return;
    }
    if (!automatico) statusBar()->showMessage(QStringLiteral("Listo."));
    // An available update opens the dialog whether the check was automatic or manual.
    DialogoActualizacionDisponible::abrir(*info, this);
}

// The guards run in order: unsaved edits on the current screen, then the wizard's cerrar_seguro,
// then a running vault job. Any refusal ignores the event and keeps the window open.
void VentanaPrincipal::closeEvent(QCloseEvent* evento) {
    if (!puede_salir_de(m_pila->currentWidget())) {
        evento->ignore();
        return;
    }
    if (!m_asistente->cerrar_seguro()) {
        evento->ignore();
        return;
    }
    // Null when the vault screen was never built; the cast finds its TrabajoEnCurso interface
    // beside its widget base.
    auto* boveda = dynamic_cast<TrabajoEnCurso*>(m_pantallas.value(QStringLiteral("boveda")));
    if (boveda && boveda->hay_trabajo_en_curso()) {
        if (!dialogos().preguntar(this, QStringLiteral("Bóveda en curso"),
                                  QStringLiteral("Se están archivando documentos. Si cierra ahora, la operación se "
                                                 "interrumpe a la mitad.\n\n¿Cerrar de todos modos?"),
                                  {QStringLiteral("Interrumpir y cerrar"), QStringLiteral("Seguir archivando")})) {
            evento->ignore();
            return;
        }
        // Cancelling first lets the run stop at its next file, so the bounded wait usually ends
        // well before ESPERA_CIERRE_MS.
        boveda->cancelar_trabajo();
        // When the run outlasts the bound the window still closes; the worker
        // is then awaited by its own destructor, never destroyed while running.
        boveda->esperar_trabajo(ESPERA_CIERRE_MS);
    }
    evento->accept();
}

}  // namespace tessivo::ui

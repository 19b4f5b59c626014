/*
 * Drives a seven-step sending wizard. A stacked widget holds one page per step, while the step
 * indicator and the header follow the current index. The footer's Back, Next and Restart buttons
 * are re-evaluated whenever any page signals a change. Leaving a step hands its result to the next
 * page, except validation: leaving it renders the messages in the background, and the completion
 * callback moves to the preview itself. The send step passes the prepared messages to a worker,
 * and its presence locks navigation until it reports an end. A batch can also be resent from
 * validation, or an earlier batch's choices can be loaded on step 1 and, when repeating, walked
 * forward automatically.
 */
#include "app/ui/wizard/asistente_envio.h"
#include "app/ui/tema.h"

#include "app/core/destinatarios.h"
#include "app/core/envio.h"
#include "app/core/matching.h"
#include "app/core/reparto.h"
#include "app/core/settings.h"
#include "app/core/validacion.h"
#include "app/data/modelos.h"
#include "app/error.h"
#include "app/log.h"
#include "app/ui/dialogos.h"
#include "app/ui/tarea_fondo.h"
#include "app/ui/trabajadores/worker_emparejamiento.h"
#include "app/ui/trabajadores/worker_envio.h"
#include "app/ui/widgets.h"
#include "app/ui/wizard/paso_destinatarios.h"
#include "app/ui/wizard/paso_documentos.h"
#include "app/ui/wizard/paso_envio.h"
#include "app/ui/wizard/paso_plantilla.h"
#include "app/ui/wizard/paso_preview.h"
#include "app/ui/wizard/paso_tipo.h"
#include "app/ui/wizard/paso_validacion.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tessivo::ui {

namespace {

// Step indices. Pages are added to the stack in this order and PASOS is indexed with the stack
// index, so both must list the steps in this same order.
enum : int { PLANTILLA, TIPO, DESTINATARIOS, DOCUMENTOS, VALIDACION, PREVIA, ENVIO };

// Wraps a Latin-1 colour constant as a QString for style-sheet arguments.
QString color(const char* hex) { return QString::fromLatin1(hex); }

}  // namespace

// ---------------------------------------------------------------- Indicador

Indicador::Indicador(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("Tarjeta"));
    auto* fila = new QHBoxLayout(this);
    fila->setContentsMargins(14, 9, 14, 9);
    fila->setSpacing(4);
    // Adds one label per entry of PASOS, numbered from 1, with a chevron label between neighbours.
    // Stretch factor 1 gives every label an equal share of the row. The labels are kept in
    // m_etiquetas in step order, so marcar can index them by step.
    for (std::size_t i = 0; i < PASOS.size(); ++i) {
        if (i > 0) {
            auto* flecha = new QLabel(QStringLiteral("›"));
            flecha->setStyleSheet(QStringLiteral("color: %1; font-size: 16px;").arg(color(branding::BORDE)));
            fila->addWidget(flecha);
        }
        auto* etiqueta = new QLabel(QStringLiteral("%1. %2").arg(i + 1).arg(QString::fromUtf8(PASOS[i].titulo)));
        etiqueta->setObjectName(QStringLiteral("pasoIndicador%1").arg(i + 1));
        etiqueta->setAlignment(Qt::AlignCenter);
        fila->addWidget(etiqueta, 1);
        m_etiquetas.push_back(etiqueta);
    }
}

// Restyles every label by its position relative to activo. The active step gets a filled pill,
// earlier steps the bold completed colour, and later ones the subdued colour. For example,
// marcar(2) shows steps 1 and 2 as done, step 3 as the pill, and steps 4 to 7 as pending. A value
// past the end shows all steps as done; a negative value shows all as pending.
void Indicador::marcar(int activo) {
    const QString base = QStringLiteral("font-size: 11.5px; padding: 5px 8px; ");
    for (int i = 0; i < static_cast<int>(m_etiquetas.size()); ++i) {
        QString estilo;
        if (i == activo)
            estilo = QStringLiteral("color: white; font-weight: 600; background: %1; border-radius: 13px;")
                         .arg(color(branding::VINO));
        else if (i < activo)
            estilo = QStringLiteral("color: %1; font-weight: 600; background: transparent;")
                         .arg(tema::texto_de(branding::VERDE).name());
        else
            estilo = QStringLiteral("color: %1; background: transparent;").arg(color(branding::TEXTO_SUAVE));
        // The shared base carries size and padding, so every state is built on the same metrics
        // and only colour, weight and background differ.
        m_etiquetas[static_cast<std::size_t>(i)]->setStyleSheet(base + estilo);
    }
}

// ---------------------------------------------------------------- AsistenteEnvio

AsistenteEnvio::AsistenteEnvio(QWidget* parent) : QWidget(parent) {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(20, 18, 20, 18);
    columna->setSpacing(12);
    // Starts with step 1's subtitle, because _ir is not called for the first page; later moves
    // rewrite both title and subtitle.
    m_encabezado = new EncabezadoVista(QStringLiteral("Nuevo envío"), QString::fromUtf8(PASOS[0].subtitulo));
    columna->addWidget(m_encabezado);
    m_indicador = new Indicador;
    columna->addWidget(m_indicador);
    // Shows the note about a batch taken from an earlier one. _pintar_nota fills it or hides it.
    m_nota = new Mensaje;
    // The object name is the strip's kind (the style sheet goes by it).
    m_nota->setAccessibleName(QStringLiteral("notaEleccion"));
    columna->addWidget(m_nota);

    m_pila = new QStackedWidget;
    m_pila->setObjectName(QStringLiteral("pasosAsistente"));
    m_plantilla = new PasoPlantilla;
    m_tipo = new PasoTipo;
    m_destinatarios = new PasoDestinatarios;
    m_documentos = new PasoDocumentos;
    m_validacion = new PasoValidacion;
    m_preview = new PasoPreview;
    m_envio = new PasoEnvio;
    // The stack index is the step index, so adding these pages in another order would make every
    // step show the wrong page.
    for (QWidget* pagina : std::initializer_list<QWidget*>{m_plantilla, m_tipo, m_destinatarios, m_documentos,
                                                           m_validacion, m_preview, m_envio})
        m_pila->addWidget(pagina);
    columna->addWidget(m_pila, 1);

    auto* pie = new QHBoxLayout;
    m_reiniciar = new QPushButton(QStringLiteral("Empezar de nuevo"));
    m_reiniciar->setObjectName(QStringLiteral("botonReiniciar"));
    m_atras = new QPushButton(QStringLiteral("< Atrás"));
    m_atras->setObjectName(QStringLiteral("botonAtras"));
    m_siguiente = new QPushButton(QStringLiteral("Siguiente >"));
    m_siguiente->setObjectName(QStringLiteral("Primario"));
    // Shows why Next is blocked while a reading or preparation runs; its text comes from
    // _lectura_en_curso.
    m_motivo = new QLabel;
    m_motivo->setObjectName(QStringLiteral("motivoPie"));
    m_motivo->setStyleSheet(QStringLiteral("color: %1;").arg(color(branding::TEXTO_SUAVE)));
    pie->addWidget(m_reiniciar);
    pie->addStretch(1);
    pie->addWidget(m_motivo);
    pie->addWidget(m_atras);
    pie->addWidget(m_siguiente);
    columna->addLayout(pie);

    connect(m_reiniciar, &QPushButton::clicked, this, &AsistenteEnvio::reiniciar);
    // Alt+arrows as in a browser; they do what the buttons do, only when the
    // buttons could be pressed.
    auto* atajo_atras = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Left), this);
    atajo_atras->setContext(Qt::WidgetWithChildrenShortcut);
    connect(atajo_atras, &QShortcut::activated, this, &AsistenteEnvio::atras);
    auto* atajo_siguiente = new QShortcut(QKeySequence(Qt::ALT | Qt::Key_Right), this);
    atajo_siguiente->setContext(Qt::WidgetWithChildrenShortcut);
    // siguiente() checks only that the step is complete. The shortcut therefore tests the button
    // itself, so Alt+Right does nothing on the last step, where the button is hidden, or while it
    // is disabled.
    connect(atajo_siguiente, &QShortcut::activated, this, [this] {
        if (m_siguiente->isVisible() && m_siguiente->isEnabled()) siguiente();
    });
    connect(m_atras, &QPushButton::clicked, this, &AsistenteEnvio::atras);
    connect(m_siguiente, &QPushButton::clicked, this, &AsistenteEnvio::siguiente);

    // Every page's change signal recomputes the footer, so Next follows each page's completo().
    connect(m_plantilla, &PasoPlantilla::cambio, this, &AsistenteEnvio::_actualizar_botones);
    connect(m_tipo, &PasoTipo::cambio, this, &AsistenteEnvio::_actualizar_botones);
    connect(m_destinatarios, &PasoDestinatarios::cambio, this, &AsistenteEnvio::_actualizar_botones);
    connect(m_documentos, &PasoDocumentos::cambio, this, &AsistenteEnvio::_actualizar_botones);
    // A repeat waits on these two: a spreadsheet being read, then the documents.
    connect(m_destinatarios, &PasoDestinatarios::cambio, this, &AsistenteEnvio::_avanzar_repeticion);
    connect(m_documentos, &PasoDocumentos::cambio, this, &AsistenteEnvio::_avanzar_repeticion);
    connect(m_validacion, &PasoValidacion::cambio, this, &AsistenteEnvio::_actualizar_botones);
    // The end of validation's own loading clears its reason in _lectura_en_curso, so the buttons
    // are re-evaluated then too.
    connect(m_validacion, &PasoValidacion::trabajo_terminado, this, &AsistenteEnvio::_actualizar_botones);
    connect(m_preview, &PasoPreview::cambio, this, &AsistenteEnvio::_actualizar_botones);
    connect(m_envio, &PasoEnvio::cambio, this, &AsistenteEnvio::_actualizar_botones);
    // The send page only requests start and cancel, because the wizard owns the worker. A resend
    // request is passed on unchanged as this widget's own signal.
    connect(m_envio, &PasoEnvio::iniciar_solicitado, this, &AsistenteEnvio::_iniciar_envio);
    connect(m_envio, &PasoEnvio::cancelar_solicitado, this, &AsistenteEnvio::_cancelar_envio);
    connect(m_envio, &PasoEnvio::reenvio_solicitado, this, &AsistenteEnvio::reenvio_solicitado);

    // The month the documents belong to, not always the calendar's.
    m_tipo->fijar_periodo(periodo_por_defecto());
    // The initial page is not reached through _ir, so its indicator and buttons are set here once.
    m_indicador->marcar(0);
    _actualizar_botones();
}

AsistenteEnvio::~AsistenteEnvio() {
    // Before the pages go: the worker's destructor cancels the batch and waits
    // for its thread, and nothing it still reports may reach a page.
    if (m_worker) {
        // Drops the worker's connections whose receiver is this wizard, so _envio_ok and
        // _envio_error cannot run during teardown.
        m_worker->disconnect(this);
        // Deleting it here, instead of leaving it to parent-child cleanup, runs its destructor
        // while the pages still exist.
        delete m_worker;
        m_worker = nullptr;
    }
}

int AsistenteEnvio::indice() const { return m_pila->currentIndex(); }

// Narrower than m_worker != nullptr: a worker that is held but not running does not count here.
// cerrar_seguro uses this check, while navigation locks on the pointer alone.
bool AsistenteEnvio::_envio_en_curso() const { return m_worker && m_worker->isRunning(); }

// Returns the reason Next is blocked by an ongoing read, or an empty string when none applies. The
// documents and manual-load checks count only on their own steps, but a preview preparation blocks
// every step.
QString AsistenteEnvio::_lectura_en_curso() const {
    if (indice() == DOCUMENTOS && m_documentos->procesando())
        return QStringLiteral("Espere a que termine la lectura de los documentos.");
    if (indice() == VALIDACION && m_validacion->cargando())
        return QStringLiteral("Espere a que termine de leerse el documento cargado a mano.");
    if (m_preparando) return QStringLiteral("Preparando la vista previa de los correos...");
    return {};
}

bool AsistenteEnvio::_paso_completo() const {
    // Nothing goes forward on a state a reading is about to change.
    if (!_lectura_en_curso().isEmpty()) return false;
    // Each step defers to its page's completo(). An index outside the enum is never complete.
    switch (indice()) {
    case PLANTILLA: return m_plantilla->completo();
    case TIPO: return m_tipo->completo();
    case DESTINATARIOS: return m_destinatarios->completo();
    case DOCUMENTOS: return m_documentos->completo();
    case VALIDACION: return m_validacion->completo();
    case PREVIA: return m_preview->completo();
    case ENVIO: return m_envio->completo();
    default: return false;
    }
}

// Reads only current state, so calling it after every navigation and every page signal is harmless
// and keeps the footer consistent.
void AsistenteEnvio::_actualizar_botones() {
    // A worker that exists but has not started yet already counts: the batch
    // is handed over and nothing it holds may change.
    const bool en_curso = m_worker != nullptr;
    // After a batch has run, going back would offer its messages again; a
    // resend starts at step 5, and its earlier steps were not visited.
    const bool inicio_reenvio = m_reenvio && indice() <= VALIDACION;
    // Back needs all of these: not on step 1, no worker, no preparation running, no batch already
    // run, and not at or before validation of a resend. For example, a resend at the preview step
    // may go back to validation, where Back is disabled again.
    m_atras->setEnabled(indice() > 0 && !en_curso && !m_preparando && !m_lote_corrido && !inicio_reenvio);
    // Next is hidden only on the last step, where sending starts from the page itself.
    m_siguiente->setVisible(indice() < static_cast<int>(PASOS.size()) - 1);
    m_siguiente->setEnabled(_paso_completo());
    m_motivo->setText(_lectura_en_curso());
    // Unlike Back, Restart stays available after a batch has run, because it discards the whole
    // wizard.
    m_reiniciar->setEnabled(!en_curso && !m_preparando);
}

// Moves forward only when the step is complete and its exit hook agrees. A false from _al_salir
// keeps the current step; this is how validation hands over to the asynchronous preview build.
void AsistenteEnvio::siguiente() {
    if (!_paso_completo()) return;
    if (!_al_salir(indice())) return;
    if (indice() < static_cast<int>(PASOS.size()) - 1) _ir(indice() + 1);
}

// Checks the button's enabled state itself because the Alt+Left shortcut calls this directly. Any
// manual Back first stops an automatic repeat. The worker check keeps the send page in place while
// a batch is held.
void AsistenteEnvio::atras() {
    if (!m_atras->isEnabled()) return;
    _detener_repeticion();
    if (m_worker) return;
    if (indice() > 0) _ir(indice() - 1);
}

// The only path that changes the visible step. It keeps the stack, indicator and header together,
// runs the entry hook, then re-evaluates the footer for the new page. For example, _ir(2) titles
// the header "paso 3" with PASOS[2]'s title.
void AsistenteEnvio::_ir(int destino) {
    m_pila->setCurrentIndex(destino);
    m_indicador->marcar(destino);
    const PasoAsistente& paso = PASOS[static_cast<std::size_t>(destino)];
    m_encabezado->titulo()->setText(
        QStringLiteral("Nuevo envío — paso %1: %2").arg(destino + 1).arg(QString::fromUtf8(paso.titulo)));
    m_encabezado->fijar_subtitulo(QString::fromUtf8(paso.subtitulo));
    _al_entrar(destino);
    _actualizar_botones();
}

// Only steps 1 and 3 refresh on entry. They reload their lists each time they are shown, including
// on return through Back.
void AsistenteEnvio::_al_entrar(int paso) {
    if (paso == PLANTILLA)
        m_plantilla->recargar();
    else if (paso == DESTINATARIOS)
        m_destinatarios->recargar_catalogo();
}

// Carries each step's result into the next page and returns whether to advance. Steps without a
// hook always advance.
bool AsistenteEnvio::_al_salir(int paso) {
    switch (paso) {
    // The recipients page learns whether the batch is individual before the user reaches it.
    case TIPO: m_destinatarios->fijar_modo_individual(m_tipo->tipo() == TipoEnvio::INDIVIDUAL); return true;
    case DESTINATARIOS: {
        const auto& plantilla = m_plantilla->plantilla();
        // Without a template, the documents page gets no required types and no free attachments.
        // With one, free attachments depend on its adjuntos_libres flag.
        m_documentos->preparar(plantilla ? plantilla->docs_requeridos() : std::vector<TipoDoc>{},
                               m_destinatarios->destinatarios(), m_tipo->periodo_fecha(),
                               plantilla && plantilla->adjuntos_libres);
        // An earlier batch's extras and vault wait for its recipients and period.
        if (!m_extras_pendientes.isEmpty() && plantilla && plantilla->adjuntos_libres)
            m_documentos->agregar_archivos_libres(m_extras_pendientes);
        // Pending extras are used once: if the template does not allow free attachments, they are
        // dropped rather than carried to a later exit.
        m_extras_pendientes.clear();
        // The vault applies only when the documents step takes attachments. The flag is cleared
        // either way.
        if (m_boveda_pendiente && !m_documentos->sin_adjuntos()) m_documentos->usar_boveda();
        m_boveda_pendiente = false;
        return true;
    }
    case DOCUMENTOS:
        // Without attachments, validation receives no reading result and no required types, only
        // the recipients and the distribution.
        if (m_documentos->sin_adjuntos())
            m_validacion->construir(m_destinatarios->destinatarios(), std::nullopt, {}, m_documentos->reparto());
        else
            m_validacion->construir(m_destinatarios->destinatarios(), m_documentos->resultado(),
                                    m_documentos->tipos_requeridos(), m_documentos->reparto());
        return true;
    // Never advances from here, because _construir_preview returns false on every path; the
    // background completion calls _ir(PREVIA) itself.
    case VALIDACION: return _construir_preview();
    // The send page is told how many messages the preview holds, so its count matches what will be
    // sent.
    case PREVIA: m_envio->preparar(static_cast<int>(m_preview->preparados().size())); return true;
    default: return true;
    }
}

// Does nothing without a template or while a preparation already runs. Without a configured SMTP
// server, it warns and stays on validation.
bool AsistenteEnvio::_construir_preview() {
    const auto& plantilla = m_plantilla->plantilla();
    if (!plantilla || m_preparando) return false;
    // Settings are read fresh on each attempt, so changes made in Ajustes since the last try apply
    // to this batch.
    const Ajustes ajustes = SettingsService().cargar();
    if (!ajustes.smtp.configurado()) {
        dialogos().advertir(this, QStringLiteral("Falta configurar el correo"),
                            QStringLiteral("Antes de enviar hay que capturar el servidor SMTP y el remitente en la "
                                           "sección Ajustes."));
        return false;
    }
    // Every message is rendered here, each within the template budget; with
    // many recipients that is too long for the interface thread. Step 5 is
    // held still meanwhile, so the rows rendered are the rows shown.
    struct Preparacion {
        std::vector<PreparadoEnvio> preparados;
        QStringList avisos;
    };
    // One service is shared by the background work and the completion callback. It is stored in
    // m_servicio only after success.
    auto servicio = std::make_shared<SendService>(ajustes);
    // m_preparando blocks Next through _lectura_en_curso, and Back and Restart through
    // _actualizar_botones. Disabling validation keeps its rows from changing during the render.
    m_preparando = true;
    m_validacion->setEnabled(false);
    _actualizar_botones();
    // Undoes both locks on success and on error. The success path re-evaluates the buttons through
    // _ir, and the error path does it explicitly.
    const auto terminar = [this] {
        m_preparando = false;
        m_validacion->setEnabled(true);
    };
    en_segundo_plano<Preparacion>(
        this,
        [servicio, filas = m_validacion->enviables(), plantilla = *plantilla, periodo = m_tipo->periodo_fecha()] {
            Preparacion p;
            p.preparados = servicio->preparar(filas, plantilla, periodo);
            // The pre-send warnings are computed from the same prepared set that the preview will
            // show.
            p.avisos = servicio->avisos_previos(p.preparados);
            return p;
        },
        [this, servicio, terminar](Preparacion p) {
            terminar();
            // _iniciar_envio refuses to start without this service, so a batch can only start from
            // a successful preparation.
            m_servicio = servicio;
            m_preview->usar_servicio(servicio);
            // The preview shows the prepared messages, the rows validation left out, and the
            // warnings.
            m_preview->construir(p.preparados, m_validacion->omitidas(), p.avisos);
            _ir(PREVIA);
        },
        [this, terminar](const QString& error) {
            terminar();
            _actualizar_botones();
            dialogos().error(this, QStringLiteral("No se pudo preparar el envío"),
                             QStringLiteral("Falló al renderizar la plantilla:\n\n") + error);
        });
    // Returning false keeps siguiente on validation; the move happens in the completion callback.
    return false;
}

// Starts a batch from the preview's prepared messages after confirmation and a credential check.
// It refuses when a worker exists, no service was prepared, a batch already ran, or nothing is
// prepared.
void AsistenteEnvio::_iniciar_envio() {
    if (m_worker) return;
    if (!m_servicio) return;
    if (m_lote_corrido) return;
    // A copy of the prepared messages, moved into the worker below.
    std::vector<PreparadoEnvio> preparados = m_preview->preparados();
    if (preparados.empty()) return;
    const ConfigSMTP& smtp = m_servicio->ajustes().smtp;
    if (!dialogos().preguntar(this, QStringLiteral("Confirmar envío"),
                              QStringLiteral("Se enviarán %1 correo(s) desde %2.\n\nEsta acción no se puede deshacer. "
                                             "¿Continuar?")
                                  .arg(preparados.size())
                                  .arg(smtp.remitente),
                              {QStringLiteral("Enviar"), QStringLiteral("Cancelar")}))
        return;
    QString password;
    // With OAuth2, only the existence of a session is checked, and the password stays empty.
    // Otherwise a saved password is required only when a user name is set; with no user name
    // nothing is read and the worker receives an empty password.
    if (smtp.usa_oauth2()) {
        // The token itself is renewed by the batch on its thread; here only
        // whether there is a session at all, so the user hears it before starting.
        if (!SettingsService().consultar_sesion_oauth2(smtp.cuenta()).password) {
            dialogos().advertir(this, QStringLiteral("Falta iniciar sesión"),
                                QStringLiteral("No hay una sesión iniciada con la cuenta %1. En Ajustes, pulse "
                                               "«Iniciar sesión en el navegador» y pruebe la conexión.")
                                    .arg(smtp.cuenta()));
            return;
        }
    } else if (!smtp.usuario.isEmpty()) {
        password = SettingsService().leer_password(smtp, smtp.usuario).value_or(QString());
        if (password.isEmpty()) {
            dialogos().advertir(this, QStringLiteral("Falta la contraseña"),
                                QStringLiteral("No hay contraseña guardada para %1. Captúrela en Ajustes y pruebe la "
                                               "conexión.")
                                    .arg(smtp.usuario));
            return;
        }
    }
    // New clients of a spreadsheet are registered now that the batch is
    // confirmed, with the columns the user mapped; and the batch becomes the
    // one next month starts from.
    if (!m_reenvio) {
        try {
            recordar_envio(eleccion_actual());
        } catch (const std::exception& e) {
            // Not remembering it costs next month some clicks, never this batch.
            log::warning("asistente",
                         QStringLiteral("No se pudo recordar el envío: %1").arg(QString::fromUtf8(e.what())));
        }
        // Any registration message is shown in the send page's detail line.
        const QString alta = m_destinatarios->dar_de_alta_confirmado();
        if (!alta.isEmpty()) m_envio->detalle()->setText(alta);
    }
    // The page shows the running state before the worker exists, and the worker is created with
    // this wizard as parent.
    m_envio->marcar_en_curso();
    iniciar_envio(new WorkerEnvio(m_servicio, std::move(preparados), m_plantilla->plantilla(), m_tipo->tipo(),
                                  m_tipo->periodo_texto(), password, m_validacion->omitidas(), this));
}

// Re-parents the worker to this wizard so it owns it whoever created it. Progress goes straight to
// the send page, and both end signals come back here. Buttons are locked once it starts.
void AsistenteEnvio::iniciar_envio(WorkerEnvio* worker) {
    worker->setParent(this);
    m_worker = worker;
    connect(worker, &WorkerEnvio::progreso, m_envio, &PasoEnvio::registrar);
    connect(worker, &WorkerEnvio::terminado, this, &AsistenteEnvio::_envio_ok);
    connect(worker, &WorkerEnvio::fallo, this, &AsistenteEnvio::_envio_error);
    worker->start();
    _actualizar_botones();
}

// Only asks the worker to stop and says so on the send page. m_worker stays set, keeping
// navigation locked, until an end signal releases it.
void AsistenteEnvio::_cancelar_envio() {
    if (!m_worker) return;
    m_worker->cancelar();
    m_envio->detalle()->setText(QStringLiteral("Cancelando: se detendrá después del correo en curso..."));
}

void AsistenteEnvio::_soltar_worker() {
    // Its destructor waits for the thread's last instructions after the signal.
    if (m_worker) m_worker->deleteLater();
    // Cleared at once, so the buttons unlock even though the object is deleted later.
    m_worker = nullptr;
    _actualizar_botones();
}

// Marking the batch as run stops both Back and a second start from offering the same messages.
// envio_terminado is emitted only when the summary carries an id.
void AsistenteEnvio::_envio_ok(const ResumenEnvio& resumen) {
    m_lote_corrido = true;
    m_envio->finalizar(resumen);
    _soltar_worker();
    if (resumen.envio_id) Q_EMIT envio_terminado(*resumen.envio_id);
}

void AsistenteEnvio::_envio_error(const QString& mensaje) {
    // When nothing was reported sent the same messages may go again;
    // otherwise some may have left, and the history says which.
    if (m_envio->algo_reportado()) m_lote_corrido = true;
    // The send page shows the failure before the worker is released and the buttons are
    // re-evaluated.
    m_envio->marcar_fallo(mensaje);
    _soltar_worker();
}

bool AsistenteEnvio::preparar_reenvio(std::int64_t envio_id, std::vector<FilaValidacion> filas,
                                      const std::optional<Plantilla>& plantilla, const QString& periodo) {
    // Loads an earlier batch's rows straight into validation for a resend, and is refused while a
    // worker exists. The template is matched by id after reloading the list. If it is not found,
    // or selecting it yields no template, the user is warned and the step does not change.
    if (m_worker) return false;
    m_plantilla->recargar();
    bool elegida = false;
    if (plantilla) {
        QListWidget* lista = m_plantilla->lista();
        for (int i = 0; i < lista->count(); ++i) {
            // Each list item stores its template id in its UserRole data.
            if (lista->item(i)->data(Qt::UserRole).toLongLong() == plantilla->id) {
                lista->setCurrentRow(i);
                elegida = m_plantilla->plantilla().has_value();
                break;
            }
        }
    }
    if (!elegida) {
        dialogos().advertir(this, QStringLiteral("Reenviar"),
                            QStringLiteral("La plantilla del lote %1 ya no existe, así que sus correos no pueden "
                                           "armarse de nuevo. Elija una plantilla y arme un envío nuevo.")
                                .arg(envio_id));
        return false;
    }
    // The earlier batch's period is applied, any repeat is stopped and the note is hidden, since a
    // resend is not built from a choice.
    m_tipo->fijar_periodo_texto(periodo);
    _detener_repeticion();
    m_nota->ocultar();
    // Set before _ir, so the button update inside _ir already disables Back at validation.
    m_reenvio = envio_id;
    m_validacion->mostrar_filas(std::move(filas), m_plantilla->plantilla()->docs_requeridos());
    _ir(VALIDACION);
    // Replaces the generic title that _ir has just written, naming the batch being resent.
    m_encabezado->titulo()->setText(QStringLiteral("Reenvío del lote %1 — paso 5: Validación").arg(envio_id));
    return true;
}

// ---------------------------------------------------------------- starting from an earlier batch

bool AsistenteEnvio::tomar_eleccion(const EleccionEnvio& e, const QString& como) {
    // Fills the first pages from an earlier batch's choice, only on step 1 with no worker and no
    // resend. What was restored goes into partes, and what could not be restored into
    // m_nota_problemas; both make up the note. Nothing advances here.
    if (m_worker || m_reenvio || indice() != PLANTILLA) return false;
    QStringList partes;
    m_nota_problemas.clear();

    m_plantilla->recargar();
    bool elegida = false;
    if (e.plantilla_id) {
        QListWidget* lista = m_plantilla->lista();
        for (int i = 0; i < lista->count(); ++i)
            if (lista->item(i)->data(Qt::UserRole).toLongLong() == *e.plantilla_id) {
                lista->setCurrentRow(i);
                elegida = m_plantilla->plantilla().has_value();
                break;
            }
    }
    // An id that no longer matches produces a note only when the old name is known; otherwise
    // nothing is said.
    if (elegida)
        partes << QStringLiteral("plantilla «%1»").arg(m_plantilla->plantilla()->nombre);
    else if (!e.plantilla_nombre.isEmpty())
        m_nota_problemas
            << QStringLiteral("La plantilla «%1» ya no existe: elija otra en el paso 1.").arg(e.plantilla_nombre);
    m_tipo->fijar_tipo(e.tipo);

    switch (e.fuente) {
    case FuenteDestinatarios::CATALOGO: {
        // Marks the remembered RFCs. Inactive and missing clients are reported separately, with
        // singular or plural wording for inactive ones.
        const PasoDestinatarios::Marcado m = m_destinatarios->marcar_rfcs(e.rfcs);
        const auto marcados = m_destinatarios->marcados().size();
        // The count comes from what the page actually marked, not from e.rfcs.
        if (marcados > 0) partes << QStringLiteral("%1 cliente(s) del catálogo").arg(marcados);
        if (m.inactivos.size() == 1)
            m_nota_problemas << QStringLiteral("El cliente %1 ya no está activo: no se incluye.").arg(m.inactivos[0]);
        else if (m.inactivos.size() > 1)
            m_nota_problemas << QStringLiteral("Los clientes %1 ya no están activos: no se incluyen.")
                                    .arg(m.inactivos.join(QStringLiteral(", ")));
        if (!m.ausentes.isEmpty())
            m_nota_problemas
                << QStringLiteral("Ya no están en el catálogo: %1.").arg(m.ausentes.join(QStringLiteral(", ")));
        break;
    }
    case FuenteDestinatarios::ARCHIVO:
        // The spreadsheet is reopened only if the path is still a regular file; otherwise the note
        // shows the path with native separators.
        if (QFileInfo(e.archivo).isFile()) {
            m_destinatarios->pestanas()->setCurrentIndex(PasoDestinatarios::PESTANA_ARCHIVO);
            m_destinatarios->elegir_archivo(e.archivo);
            partes << QStringLiteral("los destinatarios de %1").arg(QFileInfo(e.archivo).fileName());
        } else {
            m_nota_problemas << QStringLiteral(
                                    "El archivo de destinatarios %1 ya no existe: elija el de este mes en el "
                                    "paso 3.")
                                    .arg(QDir::toNativeSeparators(e.archivo));
        }
        break;
    case FuenteDestinatarios::PEGADO:
        m_destinatarios->pestanas()->setCurrentIndex(PasoDestinatarios::PESTANA_PEGADO);
        m_destinatarios->pegado()->setPlainText(e.pegado);
        partes << QStringLiteral("la lista pegada");
        break;
    }

    // Only folders that still exist become sources, and each missing one adds its own note.
    QStringList carpetas;
    for (const QString& c : e.carpetas) {
        if (QFileInfo(c).isDir())
            carpetas << c;
        else
            m_nota_problemas << QStringLiteral("La carpeta %1 ya no existe: agregue la de este mes en el paso 4.")
                                    .arg(QDir::toNativeSeparators(c));
    }
    m_documentos->agregar_origenes(carpetas);
    // The vault and extras are only stored here. _al_salir(DESTINATARIOS) applies them once the
    // documents page has been prepared for the recipients and period.
    m_boveda_pendiente = e.boveda;
    if (e.boveda) partes << QStringLiteral("documentos de la bóveda");
    if (!carpetas.isEmpty())
        partes << (carpetas.size() == 1 ? QStringLiteral("documentos de %1").arg(QDir::toNativeSeparators(carpetas[0]))
                                        : QStringLiteral("documentos de %1 carpetas").arg(carpetas.size()));
    m_extras_pendientes = e.extras;
    if (!e.extras.isEmpty()) partes << QStringLiteral("%1 archivo(s) adicional(es)").arg(e.extras.size());

    // Builds text such as "Como <como>: plantilla «<nombre>», la lista pegada. Periodo:
    // <periodo>."; the colon part is left out when nothing was restored.
    m_nota_base = QStringLiteral("Como %1").arg(como);
    if (!partes.isEmpty()) m_nota_base += QStringLiteral(": ") + partes.join(QStringLiteral(", "));
    m_nota_base += QStringLiteral(". Periodo: %1.").arg(m_tipo->periodo_texto());
    _pintar_nota();
    _actualizar_botones();
    return true;
}

bool AsistenteEnvio::repetir(const EleccionEnvio& e, const QString& como) {
    // Same as tomar_eleccion, then starts walking forward. m_lectura_pedida is reset so the
    // documents are read once in this repeat.
    if (!tomar_eleccion(e, como)) return false;
    m_repitiendo = true;
    m_lectura_pedida = false;
    _avanzar_repeticion();
    return true;
}

void AsistenteEnvio::_pintar_nota() {
    // Shows the base followed by the problems, as information when there are none and as a warning
    // otherwise. With no base, the strip is hidden.
    if (m_nota_base.isEmpty()) {
        m_nota->ocultar();
        return;
    }
    QStringList texto{m_nota_base};
    texto << m_nota_problemas;
    m_nota->mostrar(texto.join(QLatin1Char(' ')), m_nota_problemas.isEmpty() ? TipoMensaje::INFO : TipoMensaje::AVISO);
}

void AsistenteEnvio::_detener_repeticion(const QString& motivo) {
    // Acts only on a running repeat. A reason is added once, a repeated one is skipped, and the
    // note is repainted.
    if (!m_repitiendo) return;
    m_repitiendo = false;
    if (!motivo.isEmpty() && !m_nota_problemas.contains(motivo)) m_nota_problemas << motivo;
    _pintar_nota();
}

void AsistenteEnvio::_avanzar_repeticion() {
    // m_avanzando guards against re-entry, because siguiente and the page readings emit cambio,
    // which is connected back here. A break while waiting leaves m_repitiendo set, so the next
    // cambio resumes the walk.
    if (!m_repitiendo || m_avanzando) return;
    m_avanzando = true;
    while (m_repitiendo) {
        const int i = indice();
        // Reaching validation ends the repeat, leaving validation and preview for the user to
        // check.
        if (i >= VALIDACION) {
            m_repitiendo = false;
            m_nota_base += QStringLiteral(" Revise la validación y la vista previa antes de enviar.");
            _pintar_nota();
            break;
        }
        // Waits for the spreadsheet read; its cambio resumes the walk.
        if (i == DESTINATARIOS && m_destinatarios->leyendo()) break;
        if (i == DOCUMENTOS) {
            if (m_documentos->procesando()) break;
            // A reading the user cancelled stops the repeat without adding a reason.
            if (m_documentos->worker() && m_documentos->worker()->cancelacion_pedida()) {
                _detener_repeticion();
                break;
            }
            // The reading is requested once per repeat, and steps without attachments skip it. A
            // read that finishes at once falls through to the completeness check.
            if (!m_lectura_pedida && !m_documentos->sin_adjuntos()) {
                m_lectura_pedida = true;
                if (m_documentos->origenes().isEmpty()) {
                    _detener_repeticion(
                        QStringLiteral("No hay de dónde leer los documentos de este mes: agregue "
                                       "la carpeta o use la bóveda en el paso 4."));
                    break;
                }
                m_documentos->procesar();
                if (m_documentos->procesando()) break;
            }
        }
        if (!_paso_completo()) {
            // Reasons are indexed by step. The type step has an empty entry, so an incomplete type
            // stops the repeat without adding a note.
            static const char* const MOTIVOS[] = {
                "Elija la plantilla en el paso 1.",
                "",
                "No quedó ningún destinatario del envío anterior: elíjalos en el paso 3.",
                "No se pudieron leer los documentos: revise el paso 4.",
            };
            _detener_repeticion(i < 4 ? QString::fromUtf8(MOTIVOS[i]) : QString());
            break;
        }
        const int antes = indice();
        siguiente();
        // If siguiente did not move, for example because an exit hook refused, the repeat stops
        // instead of looping.
        if (indice() == antes) {
            _detener_repeticion();
            break;
        }
    }
    m_avanzando = false;
}

// Captures the current choices in the form tomar_eleccion takes back; recordar_envio saves this
// when a batch is confirmed.
EleccionEnvio AsistenteEnvio::eleccion_actual() const {
    EleccionEnvio e;
    if (const auto& p = m_plantilla->plantilla()) {
        e.plantilla_id = p->id;
        e.plantilla_nombre = p->nombre;
    }
    e.tipo = m_tipo->tipo();
    e.periodo = m_tipo->periodo_texto();
    e.fuente = m_destinatarios->fuente();
    // The RFCs of all recipients are kept whatever their source.
    for (const Destinatario& d : m_destinatarios->destinatarios()) e.rfcs << d.rfc;
    if (e.fuente == FuenteDestinatarios::ARCHIVO) e.archivo = m_destinatarios->ruta_archivo();
    if (e.fuente == FuenteDestinatarios::PEGADO) e.pegado = m_destinatarios->pegado()->toPlainText();
    if (!m_documentos->sin_adjuntos()) {
        // The vault's folders are those of the period: next month it gives
        // next month's. Other folders are kept as they are; loose files are
        // this month's only.
        const QStringList boveda = m_documentos->origenes_boveda();
        e.boveda = !boveda.isEmpty();
        for (const QString& o : m_documentos->origenes())
            if (!boveda.contains(o) && QFileInfo(o).isDir()) e.carpetas << o;
    }
    return e;
}

void AsistenteEnvio::reiniciar() {
    // Refused while a worker exists or a preparation runs. Confirmation is asked only past step 1,
    // and the reset itself is left to whatever receives reinicio_solicitado.
    if (m_worker || m_preparando) return;
    if (indice() > 0 && !dialogos().preguntar(this, QStringLiteral("Empezar de nuevo"),
                                              QStringLiteral("Se perderá lo capturado en este asistente. ¿Continuar?"),
                                              {QStringLiteral("Empezar de nuevo"), QStringLiteral("Cancelar")}))
        return;
    Q_EMIT reinicio_solicitado();
}

bool AsistenteEnvio::cerrar_seguro() {
    // Returns whether the window may close: always when no batch runs. Otherwise it needs the
    // user's consent, requests cancellation and waits at most ESPERA_CIERRE_MS. It returns true
    // even if the worker is still running after that wait.
    if (!_envio_en_curso()) return true;
    if (!dialogos().preguntar(this, QStringLiteral("Envío en curso"),
                              QStringLiteral("Hay un lote enviándose. Si cierra ahora se detendrá después del correo "
                                             "actual. ¿Cerrar de todos modos?"),
                              {QStringLiteral("Detener y cerrar"), QStringLiteral("Seguir enviando")}))
        return false;
    _cancelar_envio();
    // A batch still running after the wait is not abandoned: the worker stays
    // with this wizard, whose destruction waits for it, and the service closes
    // the batch's history record when it returns.
    m_worker->wait(ESPERA_CIERRE_MS);
    return true;
}

}  // namespace tessivo::ui

/*
 * Drives the documents step of the send wizard: the user picks folders or PDFs (or vault folders
 * for the run's recipients and month), and a worker thread reads them and matches them to
 * recipients by RFC. A second card collects extra files that are not read and are only distributed
 * by file name. preparar must run first, since it sets the recipients, the required kinds and the
 * period that the vault lookup, procesar and the extra-file distribution all use. m_origenes and
 * the origin list stay row for row in step, shifted by one when the earlier-months vault row sits
 * at the top. procesar records the RFCs, period and kinds it read, so lectura_al_dia can tell when
 * a result no longer fits the batch and invalidar can read again.
 */
#include "app/ui/wizard/paso_documentos.h"

#include "app/core/boveda.h"
#include "app/ui/dialogos.h"
#include "app/ui/soltar.h"
#include "app/ui/trabajadores/worker_emparejamiento.h"
#include "app/ui/widgets.h"
#include "app/ui/wizard/paso_validacion.h"

#include <QCheckBox>
#include <QDir>
#include <QDirIterator>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace tessivo::ui {

namespace {

// Wrapped label in the soft text colour, used for the run's progress line and for the extra-file
// summary.
QLabel* etiqueta_detalle() {
    auto* l = new QLabel;
    l->setWordWrap(true);
    l->setStyleSheet(QStringLiteral("color: %1; font-size: 11.5px;").arg(QString::fromLatin1(branding::TEXTO_SUAVE)));
    return l;
}

// Sets the object name only when one is passed, as for the "Primario" buttons; the other buttons
// keep an empty name.
QPushButton* boton(const QString& texto, const char* nombre = nullptr) {
    auto* b = new QPushButton(texto);
    if (nombre) b->setObjectName(QString::fromLatin1(nombre));
    return b;
}

// Where the file dialogs open: the folder of the last origin, else home.
QString carpeta_inicial(const QStringList& rutas) {
    // With "/a/b/c.pdf" last, the dialog opens in "/a/b"; with the folder "/a/b" last, it opens in
    // "/a/b" itself; with no origins yet, it opens in the home folder.
    if (rutas.isEmpty()) return QDir::homePath();
    const QFileInfo fi(rutas.last());
    return fi.isDir() ? fi.absoluteFilePath() : fi.absolutePath();
}

}  // namespace

PasoDocumentos::PasoDocumentos(QWidget* parent) : QWidget(parent) {
    construir();
    // Without this, the drag and drop handlers below never receive file drops from the explorer.
    setAcceptDrops(true);
}

void PasoDocumentos::construir() {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(12);

    columna->addWidget(etiqueta_suave(QStringLiteral(
        "Puede apuntar a una carpeta con todos los PDFs revueltos, o agregar archivos sueltos. Cada PDF se lee una "
        "sola vez: el resultado queda en caché por contenido, así que repetir la corrida del mes es inmediato.")));

    auto* tarjeta_pide = new Tarjeta(QStringLiteral("Documentos que pide la plantilla"));
    // The "-" placeholder stays until preparar writes the template's required kinds here.
    m_requeridos = tarjeta_pide->agregar(new QLabel(QStringLiteral("-")));
    m_requeridos->setObjectName(QStringLiteral("requeridos"));
    m_requeridos->setWordWrap(true);
    // Ticking this disables the whole origin card through sin_adjuntos_cambiado and makes completo
    // true without any reading.
    m_sin_adjuntos = tarjeta_pide->agregar(new QCheckBox(QStringLiteral("Enviar sin adjuntar documentos")));
    m_sin_adjuntos->setObjectName(QStringLiteral("sin_adjuntos"));
    columna->addWidget(tarjeta_pide);

    m_tarjeta_origen = new Tarjeta(QStringLiteral("Origen de los archivos"));
    auto* fila_origen = new QHBoxLayout;
    fila_origen->setSpacing(8);
    m_boveda = boton(QStringLiteral("Usar la bóveda"), "Primario");
    m_boveda->setToolTip(
        QStringLiteral("Toma los documentos que ya están archivados en la bóveda para los "
                       "destinatarios y el periodo de esta corrida."));
    auto* agregar_carpeta = boton(QStringLiteral("Agregar carpeta..."));
    auto* agregar_archivos = boton(QStringLiteral("Agregar archivos..."));
    auto* quitar = boton(QStringLiteral("Quitar seleccionado"));
    m_subcarpetas = new QCheckBox(QStringLiteral("Incluir subcarpetas"));
    m_subcarpetas->setObjectName(QStringLiteral("subcarpetas"));
    // Also decides whether folders added to the extra-files card are walked into their subfolders.
    m_subcarpetas->setChecked(true);
    m_reprocesar = new QCheckBox(QStringLiteral("Reprocesar (ignorar caché)"));
    m_reprocesar->setObjectName(QStringLiteral("reprocesar"));
    m_reprocesar->setToolTip(
        QStringLiteral("Marque esto si cambió un PDF conservando el nombre y la aplicación "
                       "sigue mostrando los datos anteriores."));
    for (QWidget* w : {static_cast<QWidget*>(m_boveda), static_cast<QWidget*>(agregar_carpeta),
                       static_cast<QWidget*>(agregar_archivos), static_cast<QWidget*>(quitar)})
        fila_origen->addWidget(w);
    fila_origen->addStretch(1);
    fila_origen->addWidget(m_subcarpetas);
    fila_origen->addWidget(m_reprocesar);
    m_tarjeta_origen->agregar_layout(fila_origen);

    // The list takes the card's spare height: a month reads one folder per client.
    m_lista_origenes = m_tarjeta_origen->agregar(new QListWidget, 1);
    m_lista_origenes->setObjectName(QStringLiteral("origenes"));
    m_lista_origenes->setToolTip(QStringLiteral("Puede soltar aquí PDF o carpetas arrastrados desde el explorador."));
    m_lista_origenes->setMinimumHeight(110);
    m_lista_origenes->setStyleSheet(QStringLiteral("QListWidget::item { padding: 2px 6px; }"));

    auto* fila_correr = new QHBoxLayout;
    m_procesar = boton(QStringLiteral("Leer y emparejar por RFC"), "Primario");
    m_cancelar = boton(QStringLiteral("Cancelar"));
    // Shown by procesar and hidden again by fin_de_corrida, so it exists only while a run is under
    // way.
    m_cancelar->hide();
    fila_correr->addWidget(m_procesar);
    fila_correr->addWidget(m_cancelar);
    fila_correr->addStretch(1);
    m_tarjeta_origen->agregar_layout(fila_correr);
    // Hidden until a run starts; procesar resets it to 0 of 1 before the first progress report
    // arrives.
    m_barra = m_tarjeta_origen->agregar(new QProgressBar);
    m_barra->hide();
    m_detalle = m_tarjeta_origen->agregar(etiqueta_detalle());
    m_detalle->setObjectName(QStringLiteral("detalle"));
    columna->addWidget(m_tarjeta_origen, 1);

    m_tarjeta_libres = new Tarjeta(QStringLiteral("Archivos adicionales (declaraciones, acuses...)"));
    m_tarjeta_libres->agregar(etiqueta_suave(QStringLiteral(
        "Estos archivos no se analizan: se mandan tal cual y con su nombre. Se reparten por el NOMBRE del archivo, "
        "buscando dentro el RFC o el alias del cliente. Conviene revisarlos en el paso 6 antes de enviar.")));
    auto* fila_libres = new QHBoxLayout;
    fila_libres->setSpacing(8);
    auto* libres_archivos = boton(QStringLiteral("Agregar archivos..."));
    auto* libres_carpeta = boton(QStringLiteral("Agregar carpeta..."));
    auto* libres_quitar = boton(QStringLiteral("Quitar seleccionado"));
    auto* libres_vaciar = boton(QStringLiteral("Vaciar"));
    for (QPushButton* b : {libres_archivos, libres_carpeta, libres_quitar, libres_vaciar}) fila_libres->addWidget(b);
    fila_libres->addStretch(1);
    m_tarjeta_libres->agregar_layout(fila_libres);
    m_lista_libres = m_tarjeta_libres->agregar(new QListWidget);
    m_lista_libres->setObjectName(QStringLiteral("libres"));
    m_lista_libres->setMaximumHeight(130);
    m_lista_libres->setStyleSheet(QStringLiteral("QListWidget::item { padding: 2px 6px; }"));
    m_detalle_libres = m_tarjeta_libres->agregar(etiqueta_detalle());
    m_detalle_libres->setObjectName(QStringLiteral("detalle_libres"));
    // Shown only when preparar is told the template carries extra files.
    m_tarjeta_libres->hide();
    columna->addWidget(m_tarjeta_libres);

    m_mensaje = new Mensaje;
    columna->addWidget(m_mensaje);

    // Every action goes through a member slot, so each action also works when another method of
    // this step calls the slot directly.
    connect(m_sin_adjuntos, &QCheckBox::toggled, this, &PasoDocumentos::sin_adjuntos_cambiado);
    connect(m_boveda, &QPushButton::clicked, this, &PasoDocumentos::usar_boveda);
    connect(agregar_carpeta, &QPushButton::clicked, this, &PasoDocumentos::elegir_carpeta);
    connect(agregar_archivos, &QPushButton::clicked, this, &PasoDocumentos::elegir_archivos);
    connect(quitar, &QPushButton::clicked, this, &PasoDocumentos::quitar_origen);
    connect(m_procesar, &QPushButton::clicked, this, &PasoDocumentos::procesar);
    connect(m_cancelar, &QPushButton::clicked, this, &PasoDocumentos::cancelar);
    connect(libres_archivos, &QPushButton::clicked, this, &PasoDocumentos::elegir_libres);
    connect(libres_carpeta, &QPushButton::clicked, this, &PasoDocumentos::elegir_carpeta_libres);
    connect(libres_quitar, &QPushButton::clicked, this, &PasoDocumentos::quitar_libre);
    connect(libres_vaciar, &QPushButton::clicked, this, &PasoDocumentos::vaciar_libres);
}

// ---------------------------------------------------------------- state

bool PasoDocumentos::sin_adjuntos() const { return m_sin_adjuntos->isChecked(); }

// The step can go on once no reading is running and either attachments are off or a matching
// result exists; while a run is in progress it is incomplete, even if an older result is still
// held.
bool PasoDocumentos::completo() const { return !procesando() && (sin_adjuntos() || m_resultado.has_value()); }

bool PasoDocumentos::procesando() const { return m_corriendo; }

// Takes the batch chosen in earlier steps. The expected RFCs keep the recipients' order here and
// are sorted only when compared with what was read.
void PasoDocumentos::preparar(const std::vector<TipoDoc>& requeridos, const std::vector<Destinatario>& destinatarios,
                              const QDate& periodo, bool adjuntos_libres) {
    m_tipos = requeridos;
    m_destinatarios = destinatarios;
    m_rfcs_esperados.clear();
    for (const Destinatario& d : destinatarios) m_rfcs_esperados << d.rfc;
    // Compared before m_periodo is overwritten; this flag decides both whether the vault folders
    // are rebuilt and which reason invalidar shows.
    const bool periodo_cambio = periodo != m_periodo;
    m_periodo = periodo;
    m_adjuntos_libres = adjuntos_libres;
    m_tarjeta_libres->setVisible(adjuntos_libres);
    // The extra files are distributed again against the new recipients, so a file named after a
    // client removed from the batch goes back to "sin destinatario".
    if (adjuntos_libres) repartir_libres();

    if (!requeridos.empty()) {
        QStringList lineas;
        for (TipoDoc t : requeridos) lineas << QStringLiteral("•  ") + etiqueta(t);
        m_requeridos->setText(lineas.join(QLatin1Char('\n')));
        // If the box changes state, its toggled signal runs sin_adjuntos_cambiado, which
        // re-enables or disables the origin card and, when ticking, drops any held result.
        m_sin_adjuntos->setChecked(false);
        m_tarjeta_origen->setEnabled(true);
    } else {
        m_requeridos->setText(adjuntos_libres
                                  ? QStringLiteral("Esta plantilla no lleva documentos del SAT, IMSS ni INFONAVIT: "
                                                   "solo los archivos adicionales de abajo.")
                                  : QStringLiteral("Esta plantilla no adjunta documentos. Puede continuar al "
                                                   "siguiente paso."));
        m_sin_adjuntos->setChecked(true);
        m_tarjeta_origen->setEnabled(false);
    }

    // A reading made for other recipients or another month is not this
    // batch's: a client added since would show "Sin documento", and a
    // November batch would take December's vault folders.
    const bool lectura_ajena = m_resultado && !lectura_al_dia();
    // Vault folders chosen for another month or other recipients are replaced before invalidar
    // runs, so the new reading uses the folders of this batch.
    const bool boveda_ajena = usa_boveda() && (periodo_cambio || lectura_ajena);
    if (boveda_ajena) poner_carpetas_boveda();
    // Runs only when a result exists and is stale. A batch with no result yet is left for the user
    // to read.
    if (lectura_ajena)
        invalidar(periodo_cambio ? QStringLiteral("El periodo cambió") : QStringLiteral("Los destinatarios cambiaron"));
    Q_EMIT cambio();
}

// m_rfcs_leidos is stored sorted, so the expected list is sorted too and order alone never makes a
// reading stale. For example, expected {B, A} against read {A, B} counts as up to date.
bool PasoDocumentos::lectura_al_dia() const {
    QStringList rfcs = m_rfcs_esperados;
    rfcs.sort();
    // A reading that looked in earlier months looked only for the kinds
    // required then.
    return rfcs == m_rfcs_leidos && m_periodo == m_periodo_leido &&
           (m_tipos_leidos.empty() || m_tipos_leidos == m_tipos);
}

// Drops the result in every case. With nothing to read, or with attachments off, it only warns the
// user; otherwise it starts a new reading at once.
void PasoDocumentos::invalidar(const QString& motivo) {
    m_resultado.reset();
    if ((m_origenes.isEmpty() && !m_meses_anteriores) || sin_adjuntos()) {
        m_mensaje->mostrar(motivo + QStringLiteral(": vuelva a leer los documentos."), TipoMensaje::AVISO);
        return;
    }
    // If a run is already going, procesar returns at once; when that run ends, al_terminar finds
    // it stale and calls invalidar again.
    procesar();
    // After procesar, which clears the strip.
    m_detalle->setText(motivo + QStringLiteral(": se leen de nuevo los documentos (desde la caché)."));
}

// Ticking drops the result so a later untick needs a fresh reading. Unticking only hides the note,
// since completo then needs a result again.
void PasoDocumentos::sin_adjuntos_cambiado(bool marcado) {
    m_tarjeta_origen->setEnabled(!marcado);
    if (marcado) {
        m_resultado.reset();
        m_mensaje->mostrar(m_adjuntos_libres ? QStringLiteral("El envío no llevará documentos del SAT, IMSS ni "
                                                              "INFONAVIT: solo los archivos adicionales.")
                                             : QStringLiteral("El envío saldrá sin documentos adjuntos."),
                           TipoMensaje::INFO);
    } else {
        m_mensaje->ocultar();
    }
    Q_EMIT cambio();
}

// ---------------------------------------------------------------- origins

void PasoDocumentos::agregar_origenes(const QStringList& rutas) {
    // Lets the method signal a change only when a path was really added.
    bool nuevo = false;
    for (const QString& ruta : rutas) {
        // Empty paths and repeats are skipped, so each origin appears once and m_origenes stays in
        // step with the rows of the list.
        if (ruta.isEmpty() || m_origenes.contains(ruta)) continue;
        m_origenes << ruta;
        const QFileInfo fi(ruta);
        // A folder is shown with its full path and a file only by its name; the tooltip always
        // carries the full path.
        m_lista_origenes->addItem(fi.isDir() ? QStringLiteral("[carpeta] ") + QDir::toNativeSeparators(ruta)
                                             : QStringLiteral("[archivo] ") + fi.fileName());
        m_lista_origenes->item(m_lista_origenes->count() - 1)->setToolTip(QDir::toNativeSeparators(ruta));
        nuevo = true;
    }
    if (nuevo) Q_EMIT cambio();
}

void PasoDocumentos::elegir_carpeta() {
    const QString carpeta =
        dialogos().elegir_carpeta(this, QStringLiteral("Elegir carpeta con los PDFs"), carpeta_inicial(m_origenes));
    // A cancelled dialog returns an empty path, and nothing is added.
    if (!carpeta.isEmpty()) agregar_origenes({carpeta});
}

void PasoDocumentos::elegir_archivos() {
    const QStringList archivos =
        dialogos().abrir_archivos(this, QStringLiteral("Elegir archivos PDF"), carpeta_inicial(m_origenes),
                                  QStringLiteral("Documentos PDF (*.pdf)"));
    // A cancelled dialog gives an empty list, so nothing changes and no change signal is sent.
    agregar_origenes(archivos);
}

void PasoDocumentos::quitar_origen() {
    // When the earlier-months row sits at the top, removing it only turns off the completion from
    // earlier months; it has no matching entry in m_origenes.
    const int item = m_lista_origenes->currentRow();
    if (m_meses_anteriores && item == 0) {
        delete m_lista_origenes->takeItem(0);
        m_meses_anteriores = false;
        Q_EMIT cambio();
        return;
    }
    // Turns the list row into an index of m_origenes. For example, with the vault row shown, row 3
    // is origin 2; with no row selected (-1), the result is negative and nothing happens.
    const int fila = item - (m_meses_anteriores ? 1 : 0);
    if (fila < 0 || fila >= m_origenes.size()) return;
    delete m_lista_origenes->takeItem(item);
    // Removed from the vault list too, so a later rebuild of the vault folders does not look for
    // it.
    m_origenes_boveda.removeAll(m_origenes.takeAt(fila));
    Q_EMIT cambio();
}

// When no folder was found and there are no earlier months, poner_carpetas_boveda has already
// shown its own warning, so nothing more is shown here.
void PasoDocumentos::usar_boveda() {
    const int halladas = poner_carpetas_boveda();
    const QString mes = m_periodo.toString(QStringLiteral("MM/yyyy"));
    if (halladas > 0)
        m_mensaje->mostrar(
            QStringLiteral("Se agregaron %1 carpeta(s) de la bóveda, de %2 destinatario(s). ")
                    .arg(halladas)
                    .arg(m_rfcs_esperados.size()) +
                (m_meses_anteriores ? QStringLiteral("Lo que falte de %1 se tomará del mes anterior más reciente "
                                                     "que lo tenga. ")
                                          .arg(mes)
                                    : QString()) +
                QStringLiteral("Pulse «Leer y emparejar por RFC»."),
            TipoMensaje::INFO);
    else if (m_meses_anteriores)
        m_mensaje->mostrar(QStringLiteral("La bóveda no tiene documentos de %1 para estos destinatarios: se tomará "
                                          "el más reciente de cada tipo de los meses anteriores. Pulse «Leer y "
                                          "emparejar por RFC».")
                               .arg(mes),
                           TipoMensaje::AVISO);
}

// Replaces the vault origins with those of the current recipients and period. It returns how many
// folders the vault gave, or 0 on error or when there are none. Origins the user added by hand
// stay in place.
int PasoDocumentos::poner_carpetas_boveda() {
    // The earlier vault folders go first: they belong to another month or
    // other recipients.
    if (m_meses_anteriores) {
        // The top row goes first, so that afterwards each list row matches its index in m_origenes
        // for the removals below.
        delete m_lista_origenes->takeItem(0);
        m_meses_anteriores = false;
    }
    for (const QString& ruta : std::as_const(m_origenes_boveda)) {
        const int fila = int(m_origenes.indexOf(ruta));
        if (fila < 0) continue;
        delete m_lista_origenes->takeItem(fila);
        m_origenes.removeAt(fila);
    }
    m_origenes_boveda.clear();
    BovedaService boveda;
    try {
        // On failure, the earlier vault folders have already been removed, and the step is left
        // without vault origins.
        m_raiz_boveda = boveda.preparar();
    } catch (const ErrorBoveda& e) {
        m_mensaje->mostrar(e.mensaje(), TipoMensaje::ERROR);
        Q_EMIT cambio();
        return 0;
    }
    // Checked after the vault is prepared, so a vault error is reported before a missing recipient
    // list.
    if (m_rfcs_esperados.isEmpty()) {
        m_mensaje->mostrar(QStringLiteral("Primero elija los destinatarios en el paso anterior."), TipoMensaje::AVISO);
        Q_EMIT cambio();
        return 0;
    }
    // An invalid period asks for folders without a month; it also rules out the earlier-months
    // completion below.
    const std::optional<QDate> periodo = m_periodo.isValid() ? std::optional<QDate>(m_periodo) : std::nullopt;
    const QStringList carpetas = boveda.carpetas_de(m_rfcs_esperados, periodo);
    // What the period lacks is looked for in earlier months; worth it only
    // when some recipient has any.
    if (periodo && !m_tipos.empty()) {
        // One recipient with any earlier month is enough; the loop stops at the first one found.
        for (const QString& rfc : std::as_const(m_rfcs_esperados))
            if (!boveda.meses_anteriores(rfc, *periodo).isEmpty()) {
                m_meses_anteriores = true;
                break;
            }
    }
    if (m_meses_anteriores) {
        auto* item =
            new QListWidgetItem(QStringLiteral("[bóveda] Lo que falte de %1: el más reciente de los meses anteriores")
                                    .arg(periodo->toString(QStringLiteral("MM/yyyy"))));
        item->setToolTip(QStringLiteral("Para cada destinatario y cada documento que no esté en la carpeta del mes, "
                                        "se toma el más reciente de ese RFC en la bóveda:\n") +
                         QDir::toNativeSeparators(m_raiz_boveda));
        // Put at row 0, which is why quitar_origen and the removal above offset the other rows by
        // one.
        m_lista_origenes->insertItem(0, item);
    }
    if (carpetas.isEmpty()) {
        // Returns quietly, because usar_boveda then shows the note that everything will come from
        // earlier months.
        if (m_meses_anteriores) {
            Q_EMIT cambio();
            return 0;
        }
        QString texto = QStringLiteral("La bóveda no tiene documentos");
        if (periodo) texto += QStringLiteral(" de ") + periodo->toString(QStringLiteral("MM/yyyy"));
        texto += QStringLiteral(
            " para estos destinatarios. Impórtelos desde la sección Bóveda o agregue la carpeta a "
            "mano.");
        m_mensaje->mostrar(texto, TipoMensaje::AVISO);
        Q_EMIT cambio();
        return 0;
    }
    // Only folders not already listed count as vault folders. A folder the user also added by hand
    // is therefore never removed by the next rebuild.
    for (const QString& c : carpetas)
        if (!m_origenes.contains(c)) m_origenes_boveda << c;
    agregar_origenes(carpetas);
    // Counts every folder the vault gave, including ones that were already listed and so were not
    // added again.
    return int(carpetas.size());
}

// ---------------------------------------------------------------- run

void PasoDocumentos::procesar() {
    // A second call during a run is ignored; the running reading is not restarted.
    if (procesando()) return;
    // With only the earlier-months row listed, a run can still start, because the worker then
    // takes everything from the vault.
    if (m_origenes.isEmpty() && !m_meses_anteriores) {
        m_mensaje->mostrar(QStringLiteral("Agregue al menos una carpeta o un archivo."), TipoMensaje::AVISO);
        return;
    }
    m_corriendo = true;
    m_procesar->setEnabled(false);
    m_cancelar->setEnabled(true);
    m_cancelar->show();
    // Starts at 0 of 1 so the bar is determinate until the first progress report gives the real
    // total.
    m_barra->setRange(0, 1);
    m_barra->setValue(0);
    m_barra->show();
    m_mensaje->ocultar();

    // Every run gets a new worker; the finished one goes once its last
    // queued signal has been handled.
    if (m_worker) m_worker->deleteLater();
    // The cache is used unless "Reprocesar" is ticked. The worker is parented to this step, so it
    // is destroyed with the step if it is never replaced.
    m_worker = new WorkerEmparejamiento(m_origenes, m_subcarpetas->isChecked(), m_rfcs_esperados,
                                        !m_reprocesar->isChecked(), this);
    // Cleared first, so a run without the earlier-months completion records no kinds, and
    // lectura_al_dia then ignores a change of kinds.
    m_tipos_leidos.clear();
    if (m_meses_anteriores && m_periodo.isValid()) {
        m_worker->completar_desde_boveda(m_raiz_boveda, m_periodo, m_tipos);
        m_tipos_leidos = m_tipos;
    }
    connect(m_worker, &WorkerEmparejamiento::progreso, this, &PasoDocumentos::al_progreso);
    connect(m_worker, &WorkerEmparejamiento::terminado, this, &PasoDocumentos::al_terminar);
    connect(m_worker, &WorkerEmparejamiento::fallo, this, &PasoDocumentos::al_fallar);
    // The snapshot is taken before the start. A change of recipients or period during the run then
    // makes al_terminar see a stale reading.
    m_rfcs_leidos = m_rfcs_esperados;
    m_rfcs_leidos.sort();
    m_periodo_leido = m_periodo;
    m_worker->start();
    // Until it ends nobody may go forward on an earlier result.
    Q_EMIT cambio();
}

// Only asks the worker to stop. Disabling the button prevents a second request, and the run's
// controls stay until the worker reports its end.
void PasoDocumentos::cancelar() {
    if (!procesando()) return;
    m_worker->cancelar();
    m_cancelar->setEnabled(false);
    m_detalle->setText(QStringLiteral("Cancelando..."));
}

void PasoDocumentos::al_progreso(int actual, int total, const QString& archivo) {
    // Reports queued before a cancel must not overwrite "Cancelando...".
    if (m_worker && m_worker->cancelacion_pedida()) return;
    // A total of 0 would make the range 0..0, which a QProgressBar shows as a busy indicator; at
    // least 1 keeps it a normal bar.
    m_barra->setMaximum(std::max(1, total));
    m_barra->setValue(actual);
    m_detalle->setText(QStringLiteral("Leyendo %1 de %2: %3").arg(actual).arg(total).arg(archivo));
}

// Shared by success and failure: it clears the running flag first, so completo and procesar accept
// a new run.
void PasoDocumentos::fin_de_corrida() {
    m_corriendo = false;
    m_procesar->setEnabled(true);
    m_cancelar->hide();
    m_barra->hide();
    m_detalle->clear();
}

void PasoDocumentos::al_terminar(const ResultadoEmparejamiento& r) {
    fin_de_corrida();
    // Stored even when stale, only so that invalidar has something to drop; a stale result is
    // never sent with listo.
    m_resultado = r;
    // The recipients or the period changed while it read: read again for them.
    if (!lectura_al_dia()) {
        invalidar(QStringLiteral("Los destinatarios o el periodo cambiaron durante la lectura"));
        Q_EMIT cambio();
        return;
    }
    // Counts every RFC the worker matched, whether or not it is one of this batch's recipients.
    const int con_documentos = int(r.por_rfc.size());
    QStringList partes;
    partes << QStringLiteral("%1 PDF(s) leídos (%2 desde caché).").arg(r.todos.size()).arg(r.leidos_de_cache);
    partes << QStringLiteral("%1 RFC con documentos.").arg(con_documentos);
    int sin_ninguno = 0;
    if (!m_rfcs_esperados.isEmpty()) {
        int presentes = 0;
        for (const QString& rfc : m_rfcs_esperados)
            if (!r.documentos_de(rfc).empty()) ++presentes;
        // For example, 5 recipients with 3 found gives 2 without any document and the plural
        // sentence; exactly 1 gives the singular one.
        sin_ninguno = int(m_rfcs_esperados.size()) - presentes;
        partes << QStringLiteral("%1 de %2 destinatarios tienen al menos un documento.")
                      .arg(presentes)
                      .arg(m_rfcs_esperados.size());
        if (sin_ninguno > 0)
            partes << (sin_ninguno == 1
                           ? QStringLiteral("1 destinatario no tiene ningún documento (véalo en el paso 5).")
                           : QStringLiteral("%1 destinatarios no tienen ningún documento (véalos en el "
                                            "paso 5).")
                                 .arg(sin_ninguno));
    }
    int anteriores = 0;
    // Counts one per kind filled in from earlier months for each RFC, so one RFC missing two kinds
    // adds 2.
    for (const auto& [rfc, tipos] : r.de_meses_anteriores) anteriores += int(tipos.size());
    if (anteriores > 0)
        partes << QStringLiteral("%1 documento(s) tomados de meses anteriores de la bóveda.").arg(anteriores);
    if (!r.no_emparejados.isEmpty())
        partes << QStringLiteral("%1 PDF(s) sin emparejar (se listan en el paso 5).").arg(r.no_emparejados.size());
    // Green only when every recipient has something: a recipient without any
    // document is what the user must look at before going on.
    const bool aviso = !r.no_emparejados.isEmpty() || con_documentos == 0 || sin_ninguno > 0;
    m_mensaje->mostrar(partes.join(QLatin1Char(' ')), aviso ? TipoMensaje::AVISO : TipoMensaje::EXITO);
    // Sent only for a reading that matches the current recipients and period.
    Q_EMIT listo(r);
    Q_EMIT cambio();
}

void PasoDocumentos::al_fallar(const QString& error) {
    // The held result is left as it was, so completo goes by whatever result existed before this
    // run.
    fin_de_corrida();
    m_mensaje->mostrar(QStringLiteral("Falló el procesamiento: ") + error, TipoMensaje::ERROR);
    Q_EMIT cambio();
}

// ---------------------------------------------------------------- drops

void PasoDocumentos::dragEnterEvent(QDragEnterEvent* e) {
    // The drag is accepted only when trae_direcciones approves its data; otherwise the cursor
    // shows the drop as refused.
    if (trae_direcciones(e->mimeData())) e->acceptProposedAction();
}

void PasoDocumentos::dragMoveEvent(QDragMoveEvent* e) {
    if (trae_direcciones(e->mimeData())) e->acceptProposedAction();
}

void PasoDocumentos::dropEvent(QDropEvent* e) {
    if (!trae_direcciones(e->mimeData())) return;
    e->acceptProposedAction();
    const QPoint punto = e->position().toPoint();
    // The drop point is in this widget's coordinates, so it is mapped into the card before testing
    // whether it falls on the extra-files card.
    const bool en_libres =
        m_tarjeta_libres->isVisible() && m_tarjeta_libres->rect().contains(m_tarjeta_libres->mapFrom(this, punto));
    if (en_libres) {
        // Extra files are filtered by the distribution's extensions, not by ".pdf" as the origins
        // below are.
        const Soltado s = clasificar_soltado(e->mimeData(), reparto::EXTENSIONES, true);
        const int antes = int(m_archivos_libres.size());
        soltar_libres(s.aceptados);
        // Counted from the list size, because folders are expanded and repeats are skipped inside
        // soltar_libres.
        const int nuevos = int(m_archivos_libres.size()) - antes;
        const QString ignorados = texto_ignorados(s, QStringLiteral("no es un archivo adicional admitido"));
        // No message is built when nothing was accepted, so only the ignored items are mentioned,
        // or an empty text.
        QString texto = nuevos > 0          ? QStringLiteral("Se agregaron %1 archivo(s) adicionales.").arg(nuevos)
                        : s.nada_aceptado() ? QString()
                                            : QStringLiteral("Esos archivos adicionales ya estaban en la lista.");
        if (!ignorados.isEmpty()) texto += (texto.isEmpty() ? QString() : QStringLiteral(" ")) + ignorados;
        m_mensaje->mostrar(texto, ignorados.isEmpty() ? TipoMensaje::INFO : TipoMensaje::AVISO);
        return;
    }
    const Soltado s = clasificar_soltado(e->mimeData(), {QStringLiteral(".pdf")}, true);
    const QString ignorados = texto_ignorados(s, QStringLiteral("no es un PDF ni una carpeta"));
    // With attachments off, the ignored items are not mentioned; only the hint to untick the box
    // is shown.
    if (!m_tarjeta_origen->isEnabled()) {
        m_mensaje->mostrar(QStringLiteral("Desmarque «Enviar sin adjuntar documentos» para agregar documentos."),
                           TipoMensaje::AVISO);
        return;
    }
    const int antes = int(m_origenes.size());
    agregar_origenes(s.aceptados);
    // Counted from the size, because agregar_origenes skips paths that are already listed.
    const int nuevos = int(m_origenes.size()) - antes;
    QString texto;
    if (nuevos > 0)
        texto =
            QStringLiteral("Se agregaron %1 carpeta(s) o archivo(s). Pulse «Leer y emparejar por RFC».").arg(nuevos);
    else if (!s.nada_aceptado())
        texto = QStringLiteral("Lo que soltó ya estaba en la lista de origen.");
    if (!ignorados.isEmpty()) texto += (texto.isEmpty() ? QString() : QStringLiteral(" ")) + ignorados;
    m_mensaje->mostrar(texto, ignorados.isEmpty() ? TipoMensaje::INFO : TipoMensaje::AVISO);
}

// Plain paths go in as they are; folders are expanded here the same way "Agregar carpeta..." does
// it, keeping the subfolders setting.
void PasoDocumentos::soltar_libres(const QStringList& rutas) {
    QStringList archivos;
    for (const QString& ruta : rutas) {
        if (!QFileInfo(ruta).isDir()) {
            archivos << ruta;
            continue;
        }
        // A folder as "Agregar carpeta..." takes it.
        QStringList encontrados;
        QDirIterator it(ruta, QDir::Files | QDir::NoDotAndDotDot,
                        m_subcarpetas->isChecked() ? QDirIterator::Subdirectories : QDirIterator::NoIteratorFlags);
        while (it.hasNext()) {
            const QString r = it.next();
            // The suffix is lowered and given a leading dot before the lookup, so "Acuse.PDF" is
            // tested as ".pdf". A file without a suffix is skipped.
            const QString sufijo = QFileInfo(r).suffix().toLower();
            if (!sufijo.isEmpty() && reparto::EXTENSIONES.contains(QLatin1Char('.') + sufijo)) encontrados << r;
        }
        // Sorted so files from one folder are added in a stable order, whatever order the
        // directory walk returns.
        std::sort(encontrados.begin(), encontrados.end());
        archivos << encontrados;
    }
    agregar_archivos_libres(archivos);
}

// ---------------------------------------------------------------- extra files

void PasoDocumentos::agregar_archivos_libres(const QStringList& rutas) {
    // Skips empty paths and repeats, and distributes again only when something new came in.
    bool nuevo = false;
    for (const QString& ruta : rutas) {
        if (ruta.isEmpty() || m_archivos_libres.contains(ruta)) continue;
        m_archivos_libres << ruta;
        nuevo = true;
    }
    if (nuevo) repartir_libres();
}

void PasoDocumentos::elegir_libres() {
    const QStringList archivos = dialogos().abrir_archivos(
        this, QStringLiteral("Elegir los archivos adicionales"), carpeta_inicial(m_archivos_libres),
        filtro_archivos_adicionales() + QStringLiteral(";;Todos (*.*)"));
    agregar_archivos_libres(archivos);
}

void PasoDocumentos::elegir_carpeta_libres() {
    const QString carpeta = dialogos().elegir_carpeta(
        this, QStringLiteral("Elegir la carpeta con los archivos adicionales"), carpeta_inicial(m_archivos_libres));
    if (!carpeta.isEmpty()) soltar_libres({carpeta});
}

void PasoDocumentos::quitar_libre() {
    // Valid because repartir_libres rebuilds the list in the order of m_archivos_libres, so row i
    // is file i.
    const int fila = m_lista_libres->currentRow();
    if (fila < 0 || fila >= m_archivos_libres.size()) return;
    m_archivos_libres.removeAt(fila);
    repartir_libres();
}

void PasoDocumentos::vaciar_libres() {
    // Emptying still distributes again, which clears the list and the summary and signals the
    // change.
    m_archivos_libres.clear();
    repartir_libres();
}

void PasoDocumentos::repartir_libres() {
    // The whole distribution is computed again from scratch on every change of files or
    // recipients.
    m_reparto = repartir(m_archivos_libres, m_destinatarios);
    const Reparto& r = *m_reparto;
    m_lista_libres->clear();
    for (const QString& ruta : m_archivos_libres) {
        QString destino = QStringLiteral("sin destinatario");
        // If a file appears under several RFCs, the last one listed wins the label.
        for (const auto& [rfc, archivos] : r.por_rfc)
            if (archivos.contains(ruta)) destino = rfc;
        // An ambiguous entry overrides any RFC found above and shows every candidate.
        for (const auto& [archivo, candidatos] : r.ambiguos)
            if (archivo == ruta) destino = QStringLiteral("AMBIGUO: ") + candidatos.join(QStringLiteral(", "));
        m_lista_libres->addItem(QFileInfo(ruta).fileName() + QStringLiteral("   ->   ") + destino);
        m_lista_libres->item(m_lista_libres->count() - 1)->setToolTip(QDir::toNativeSeparators(ruta));
    }
    // With no extra files the summary is blanked, not left showing the previous distribution.
    m_detalle_libres->setText(m_archivos_libres.isEmpty()
                                  ? QString()
                                  : resumen(r, int(m_destinatarios.size())) +
                                        QStringLiteral("  Lo que quede sin repartir puede agregarlo a mano en el "
                                                       "paso 5."));
    // Emitted on every distribution, including the one that preparar triggers.
    Q_EMIT cambio();
}

}  // namespace tessivo::ui

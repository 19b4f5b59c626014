/*
 * The vault screen: it shows where the document store lives, four counts (clients, periods,
 * documents, space) and a tree of RFC, month and PDF that marks which kinds each month lacks, and
 * it runs imports and reclassification on a WorkerBoveda thread. Buttons and drops go through
 * `iniciar`, which creates the worker and wires its progress to the bar; `terminado` or `fallo`
 * come back to `run_terminado` or `run_fallido`, which release the worker, paint the report and
 * call `recargar`. `m_worker` is the shared gate: while it is set, `recargar`, `cambiar_ruta`,
 * `iniciar` and drops do nothing. `m_nota_soltado` carries a drop's note about ignored items until
 * that run ends.
 */
#include "app/ui/vista_boveda.h"
#include "app/ui/tema.h"

#include "app/branding.h"
#include "app/core/boveda.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/error.h"
#include "app/log.h"
#include "app/ui/dialogos.h"
#include "app/ui/soltar.h"
#include "app/ui/tablas.h"
#include "app/ui/trabajadores/worker_boveda.h"
#include "app/ui/widgets.h"

#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSplitter>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <QBrush>
#include <QColor>
#include <QFont>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace tessivo::ui {

namespace {

// Builds a QColor from one of the branding colour strings; QColor parses the text as a colour
// name.
QColor color(const char* hex) { return QColor(QString::fromLatin1(hex)); }
// Missing kinds and name problems: the amber of the palette, dark enough to read on white.
QColor amarillo_oscuro() { return tema::texto_de(branding::AMBAR); }

// Rounds to the nearest whole KB: 1536 bytes is 1.5 and shows as "2 KB", while 511 bytes shows as
// "0 KB".
QString tamano_kb(qint64 bytes) {
    return QString::number(std::llround(double(bytes) / 1024.0)) + QStringLiteral(" KB");
}

// Starts from the item's current font, so only the weight changes and size and family stay as they
// were.
void negrita(QTreeWidgetItem* item, int columna = 0) {
    QFont f = item->font(columna);
    f.setBold(true);
    item->setFont(columna, f);
}

}  // namespace

// The service is held through a shared pointer and handed to each worker, so the screen and the
// running worker use the same instance. `construir` must run before `recargar`, because `recargar`
// writes into the widgets that `construir` creates.
VistaBoveda::VistaBoveda(QWidget* parent) : QWidget(parent), m_servicio(std::make_shared<BovedaService>()) {
    construir();
    setAcceptDrops(true);
    // A file dropped on the filter is an import, not text to filter by.
    m_filtro->setAcceptDrops(false);
    recargar();
}

// The worker is a child: its destructor cancels and waits for the thread.
VistaBoveda::~VistaBoveda() = default;

// Builds every card top to bottom and wires the buttons only at the end, once all the members they
// use exist. The progress bar, the detail line and Cancel start hidden; `fijar_ocupada` shows them
// while a run is going.
void VistaBoveda::construir() {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(20, 18, 20, 18);
    columna->setSpacing(12);

    columna->addWidget(new EncabezadoVista(
        QStringLiteral("Bóveda de documentos"),
        QStringLiteral("Todas las constancias y opiniones en un solo lugar, ordenadas por RFC y por mes. Los archivos "
                       "se renombran según lo que traen dentro."),
        this));

    auto* ubicacion = new Tarjeta(QStringLiteral("Ubicación"));
    auto* fila_ruta = new QHBoxLayout;
    fila_ruta->setSpacing(8);
    m_ubicacion = new QLineEdit;
    m_ubicacion->setObjectName(QStringLiteral("ubicacion"));
    m_ubicacion->setReadOnly(true);
    m_cambiar = new QPushButton(QStringLiteral("Cambiar..."));
    m_cambiar->setObjectName(QStringLiteral("cambiar"));
    m_abrir = new QPushButton(QStringLiteral("Abrir carpeta"));
    m_abrir->setObjectName(QStringLiteral("abrir_carpeta"));
    fila_ruta->addWidget(m_ubicacion, 1);
    fila_ruta->addWidget(m_cambiar);
    fila_ruta->addWidget(m_abrir);
    ubicacion->agregar_layout(fila_ruta);
    ubicacion->agregar(etiqueta_suave(
        QStringLiteral("Dentro queda una carpeta por RFC y, dentro de cada una, una por mes. El año va delante del mes "
                       "para que ordene bien cuando se acumulen varios ejercicios.")));
    columna->addWidget(ubicacion);

    auto* metricas = new QHBoxLayout;
    metricas->setSpacing(12);
    // The counts start at zero; `recargar` sets the real figures.
    m_m_clientes = new Metrica(QStringLiteral("Clientes archivados"), QStringLiteral("0"), color(branding::VINO));
    m_m_periodos = new Metrica(QStringLiteral("Periodos"), QStringLiteral("0"), color(branding::TURQUESA));
    m_m_documentos = new Metrica(QStringLiteral("Documentos"), QStringLiteral("0"), color(branding::AMBAR));
    m_m_espacio = new Metrica(QStringLiteral("Espacio"), QStringLiteral("0 MB"), color(branding::VERDE));
    for (Metrica* m : {m_m_clientes, m_m_periodos, m_m_documentos, m_m_espacio}) {
        m->setMinimumWidth(150);
        metricas->addWidget(m);
    }
    metricas->addStretch(1);
    columna->addLayout(metricas);

    auto* agregar = new Tarjeta(QStringLiteral("Agregar y ordenar"));
    auto* acciones = new QHBoxLayout;
    acciones->setSpacing(8);
    m_importar_archivos = new QPushButton(QStringLiteral("Importar archivos..."));
    m_importar_carpeta = new QPushButton(QStringLiteral("Importar carpeta..."));
    for (QPushButton* b : {m_importar_archivos, m_importar_carpeta}) {
        b->setObjectName(QStringLiteral("Primario"));
        b->setToolTip(
            QStringLiteral("También puede arrastrar PDF o carpetas desde el explorador y soltarlos en esta "
                           "pantalla."));
    }
    m_clasificar = new QPushButton(QStringLiteral("Clasificar lo que ya está dentro"));
    m_clasificar->setObjectName(QStringLiteral("clasificar"));
    m_cancelar = new QPushButton(QStringLiteral("Cancelar"));
    m_cancelar->setObjectName(QStringLiteral("Peligro"));
    m_cancelar->hide();
    acciones->addWidget(m_importar_archivos);
    acciones->addWidget(m_importar_carpeta);
    acciones->addWidget(m_clasificar);
    acciones->addWidget(m_cancelar);
    acciones->addStretch(1);
    agregar->agregar_layout(acciones);
    agregar->agregar(etiqueta_suave(
        QStringLiteral("Al importar se leen los PDF y solo entran los que resulten ser una constancia o una opinión de "
                       "cumplimiento; lo demás se deja donde está. Los originales se copian, no se mueven.")));
    // The progress bar is stored so that `fijar_ocupada` and the progress handler can reach it.
    m_barra = agregar->agregar(new QProgressBar);
    m_barra->setObjectName(QStringLiteral("progreso"));
    m_barra->hide();
    m_detalle = agregar->agregar(new QLabel);
    m_detalle->setObjectName(QStringLiteral("detalle"));
    m_detalle->hide();
    m_detalle->setStyleSheet(
        QStringLiteral("color: %1; font-size: 11.5px;").arg(QString::fromLatin1(branding::TEXTO_SUAVE)));
    // A long file name must not widen the window.
    m_detalle->setMinimumWidth(1);
    columna->addWidget(agregar);

    auto* division = new QSplitter(Qt::Horizontal, this);
    division->setChildrenCollapsible(false);
    auto* contenido = new Tarjeta(QStringLiteral("Contenido"));
    auto* fila_filtro = new QHBoxLayout;
    fila_filtro->setSpacing(8);
    m_filtro = new QLineEdit;
    m_filtro->setObjectName(QStringLiteral("filtro"));
    m_filtro->setPlaceholderText(QStringLiteral("Filtrar por RFC o nombre del cliente..."));
    m_filtro->setProperty(PROPIEDAD_BUSQUEDA, true);
    m_filtro->setClearButtonEnabled(true);
    m_expandir = new QPushButton(QStringLiteral("Expandir"));
    m_contraer = new QPushButton(QStringLiteral("Contraer"));
    fila_filtro->addWidget(m_filtro, 1);
    fila_filtro->addWidget(m_expandir);
    fila_filtro->addWidget(m_contraer);
    contenido->agregar_layout(fila_filtro);
    // The stretch factor of 1 lets the tree take the card's spare height.
    m_arbol = contenido->agregar(new QTreeWidget, 1);
    m_arbol->setObjectName(QStringLiteral("arbol"));
    m_arbol->setColumnCount(2);
    m_arbol->setHeaderLabels({QStringLiteral("RFC / mes / documento"), QStringLiteral("Estado")});
    m_arbol->header()->setStretchLastSection(false);
    m_arbol->header()->setSectionResizeMode(0, QHeaderView::Stretch);
    m_arbol->header()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    m_arbol->setAlternatingRowColors(true);
    m_arbol->setUniformRowHeights(true);
    // RFCs in order, months in their calendar order, documents by name; the
    // sizes sort by value.
    m_arbol->header()->setSortIndicator(0, Qt::AscendingOrder);
    // Sorting is switched on only after the indicator is set, so the first sort is ascending on
    // the first column.
    m_arbol->setSortingEnabled(true);

    auto* ultima = new Tarjeta(QStringLiteral("Última operación"));
    ultima->setMaximumWidth(460);
    m_reporte = ultima->agregar(new QTreeWidget, 1);
    m_reporte->setObjectName(QStringLiteral("reporte"));
    m_reporte->setColumnCount(1);
    m_reporte->setHeaderHidden(true);
    // Placeholder shown until the first run; `pintar_reporte` clears it.
    auto* nada = new QTreeWidgetItem(m_reporte, {QStringLiteral("Sin operaciones en esta sesión.")});
    nada->setForeground(0, color(branding::TEXTO_SUAVE));
    division->addWidget(contenido);
    division->addWidget(ultima);
    // Initial widths for the tree and the report; the splitter keeps both from collapsing.
    division->setSizes({760, 420});
    columna->addWidget(division, 1);

    m_mensaje = new Mensaje;
    columna->addWidget(m_mensaje);

    connect(m_cambiar, &QPushButton::clicked, this, &VistaBoveda::cambiar_ruta);
    connect(m_abrir, &QPushButton::clicked, this, &VistaBoveda::abrir_carpeta);
    connect(m_importar_archivos, &QPushButton::clicked, this, &VistaBoveda::importar_archivos);
    connect(m_importar_carpeta, &QPushButton::clicked, this, &VistaBoveda::importar_carpeta);
    connect(m_clasificar, &QPushButton::clicked, this, &VistaBoveda::clasificar);
    connect(m_cancelar, &QPushButton::clicked, this, &VistaBoveda::cancelar_trabajo);
    connect(m_filtro, &QLineEdit::textChanged, this, &VistaBoveda::aplicar_filtro);
    // Expand and Collapse act on the tree directly, with no state of the screen involved.
    connect(m_expandir, &QPushButton::clicked, m_arbol, &QTreeWidget::expandAll);
    connect(m_contraer, &QPushButton::clicked, m_arbol, &QTreeWidget::collapseAll);
    // A double click opens whatever path the row carries under ROL_RUTA: an RFC folder, a month
    // folder or a PDF.
    connect(m_arbol, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) { abrir_item(item); });
}

// Reloads from disk. If `preparar` throws, the error is shown and the old tree and counts stay.
// Otherwise it refreshes the counts and the tree, then shows one message: loose files win over the
// empty-vault hint, and with neither the line is hidden.
void VistaBoveda::recargar() {
    // A run may be moving the files the tree would list: its end reloads.
    if (m_worker) return;
    QString raiz;
    try {
        raiz = m_servicio->preparar();
    } catch (const std::exception& e) {
        m_mensaje->mostrar(mensaje_de(e), TipoMensaje::ERROR);
        return;
    }
    m_ubicacion->setText(QDir::toNativeSeparators(raiz));

    auto numeros = m_servicio->estadisticas();
    m_m_clientes->fijar(numeros[QStringLiteral("rfcs")]);
    m_m_periodos->fijar(numeros[QStringLiteral("periodos")]);
    m_m_documentos->fijar(numeros[QStringLiteral("documentos")]);
    // Bytes become MB with one decimal: 5,767,168 bytes shows as "5.5 MB".
    m_m_espacio->fijar(QString::number(double(numeros[QStringLiteral("bytes")]) / 1048576.0, 'f', 1) +
                       QStringLiteral(" MB"));

    // The folder or file the user was on stays selected.
    recargar_conservando(m_arbol, ROL_RUTA, [this] { pintar_arbol(); });

    // Files that sit inside the vault but outside their RFC/month folder; their count prompts the
    // user to classify.
    const QStringList sueltos = m_servicio->sueltos();
    if (!sueltos.isEmpty())
        m_mensaje->mostrar(QStringLiteral("Hay %1 archivo(s) dentro de la bóveda que no están en su carpeta. Use "
                                          "«Clasificar lo que ya está dentro».")
                               .arg(sueltos.size()),
                           TipoMensaje::AVISO);
    else if (numeros[QStringLiteral("documentos")] == 0)
        m_mensaje->mostrar(QStringLiteral("La bóveda está vacía. Importe la carpeta donde descarga los PDF del SAT, "
                                          "IMSS e INFONAVIT y se acomodarán solos."),
                           TipoMensaje::INFO);
    else
        m_mensaje->ocultar();
}

// Rebuilds the whole tree from the service's inventory. The client names come from the database.
// If that read fails, only a warning is logged and the tree is still built, with bare RFCs.
void VistaBoveda::pintar_arbol() {
    m_arbol->clear();
    const QDir raiz(m_servicio->ruta());
    const QBrush amarillo(amarillo_oscuro());
    QList<QTreeWidgetItem*> rfcs;
    // A folder's RFC alone says little: the client's name goes beside it.
    std::map<QString, QString> nombres;
    try {
        session_scope([&](Sesion& s) {
            for (const Cliente& c : ClienteRepo(s).listar()) nombres[c.rfc] = c.razon_social;
        });
    } catch (const std::exception& e) {
        log::warning("boveda", QStringLiteral("Sin nombres de clientes en el arbol: ") + mensaje_de(e));
    }
    // Each entry is an RFC with its months, and each month lists its PDF names.
    for (const auto& [rfc, meses] : m_servicio->inventario()) {
        const QString dir_rfc = raiz.filePath(rfc);
        const auto cliente = nombres.find(rfc);
        const QString nombre = cliente == nombres.end() ? QString() : cliente->second;
        auto* item_rfc =
            new NodoOrdenable(QStringList{nombre.isEmpty() ? rfc : QStringLiteral("%1  ·  %2").arg(rfc, nombre)});
        item_rfc->setData(0, ROL_RUTA, dir_rfc);
        item_rfc->setData(0, ROL_RFC, rfc);
        item_rfc->setData(0, ROL_NOMBRE, nombre);
        item_rfc->setToolTip(0, nombre.isEmpty() ? QStringLiteral("%1 (no está en el catálogo de clientes)").arg(rfc)
                                                 : QStringLiteral("%1 — %2").arg(rfc, nombre));
        negrita(item_rfc);
        // Counts only the files that still exist when read, so the RFC total matches the rows
        // shown.
        int documentos = 0;
        for (const auto& [mes, pdfs] : meses) {
            const QDir dir_mes(QDir(dir_rfc).filePath(mes));
            auto* item_mes = new NodoOrdenable(item_rfc, QStringList{mes});
            item_mes->setData(0, ROL_RUTA, dir_mes.path());
            QStringList presentes;
            for (const QString& pdf : pdfs) {
                // The listing and this reading are not one moment: a file
                // gone in between is simply not shown.
                const QFileInfo fi(dir_mes.filePath(pdf));
                if (!fi.exists()) continue;
                ++documentos;
                presentes << fi.completeBaseName();
                // Column 1 shows the rounded KB, and ROL_ORDEN in column 1 holds the exact byte
                // size for sorting.
                auto* item_pdf = new NodoOrdenable(item_mes, {fi.completeBaseName(), tamano_kb(fi.size())});
                item_pdf->setData(0, ROL_RUTA, fi.filePath());
                item_pdf->setData(1, ROL_ORDEN, fi.size());
                item_pdf->setToolTip(0, fi.fileName());
            }
            // A numbered second copy ("... (2)") does not make its kind present.
            QStringList faltan;
            // A kind counts as present only when some file's base name equals that kind's vault
            // name exactly. With no matching file, every kind in TIPOS_ADJUNTABLES is listed as
            // missing.
            for (TipoDoc tipo : TIPOS_ADJUNTABLES)
                if (!presentes.contains(QString::fromUtf8(descriptor(tipo).nombre_boveda)))
                    faltan << etiqueta_corta(tipo);
            // The month reads "completo", or "falta" plus the missing kinds joined by commas, in
            // amber.
            if (faltan.isEmpty()) {
                item_mes->setText(1, QStringLiteral("completo"));
            } else {
                item_mes->setText(1, QStringLiteral("falta ") + faltan.join(QStringLiteral(", ")));
                item_mes->setForeground(1, amarillo);
            }
        }
        item_rfc->setText(1, QStringLiteral("%1 documento(s)").arg(documentos));
        // The numeric count in ROL_ORDEN lets column 1 sort by number rather than by its text.
        item_rfc->setData(1, ROL_ORDEN, documentos);
        rfcs << item_rfc;
    }
    // All RFC rows are added at once. The filter is then applied again so that text already typed
    // still holds after a rebuild.
    m_arbol->addTopLevelItems(rfcs);
    aplicar_filtro();
}

// Hides the RFCs whose RFC and client name do not contain the filter; the
// tree itself is only built from disk by `recargar`, so typing during a run
// reads nothing.
void VistaBoveda::aplicar_filtro() {
    // The filter is trimmed, and an empty one shows every RFC. Only top-level rows are hidden, so
    // months and documents follow their RFC. For example, "abc" matches an RFC containing "ABC" in
    // any case, or a client name containing it.
    const QString filtro = m_filtro->text().trimmed();
    for (int i = 0; i < m_arbol->topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = m_arbol->topLevelItem(i);
        const bool coincide = item->data(0, ROL_RFC).toString().contains(filtro, Qt::CaseInsensitive) ||
                              item->data(0, ROL_NOMBRE).toString().contains(filtro, Qt::CaseInsensitive);
        item->setHidden(!filtro.isEmpty() && !coincide);
    }
}

// Ignores a null item and a row with no path. If no program takes the path, an error names it.
void VistaBoveda::abrir_item(QTreeWidgetItem* item) {
    if (!item) return;
    const QString ruta = item->data(0, ROL_RUTA).toString();
    if (ruta.isEmpty()) return;
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(ruta)))
        m_mensaje->mostrar(QStringLiteral("No se pudo abrir: el sistema no tiene un programa para abrir %1.")
                               .arg(QDir::toNativeSeparators(ruta)),
                           TipoMensaje::ERROR);
}

// An empty folder means the dialog was cancelled. If `fijar_ruta` throws, nothing else changes.
// `recargar` runs before the success message because `recargar` itself may show or hide a message,
// and that would overwrite it.
void VistaBoveda::cambiar_ruta() {
    // The button is disabled during a run; this guards a call from elsewhere.
    if (m_worker) return;
    const QString carpeta =
        dialogos().elegir_carpeta(this, QStringLiteral("Elegir la carpeta de la bóveda"), m_servicio->ruta());
    if (carpeta.isEmpty()) return;
    try {
        m_servicio->fijar_ruta(carpeta);
    } catch (const std::exception& e) {
        m_mensaje->mostrar(mensaje_de(e), TipoMensaje::ERROR);
        return;
    }
    recargar();
    m_mensaje->mostrar(QStringLiteral("La bóveda ahora apunta a %1. Lo archivado antes se queda en la ubicación "
                                      "anterior; puede importarla desde aquí si quiere unirlo.")
                           .arg(QDir::toNativeSeparators(carpeta)),
                       TipoMensaje::EXITO);
}

// Gets the root through `preparar`, as `recargar` does, so a failure there shows as the error
// instead of opening a bad path.
void VistaBoveda::abrir_carpeta() {
    QString raiz;
    try {
        raiz = m_servicio->preparar();
    } catch (const std::exception& e) {
        m_mensaje->mostrar(QStringLiteral("No se pudo abrir la carpeta: ") + mensaje_de(e), TipoMensaje::ERROR);
        return;
    }
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(raiz)))
        m_mensaje->mostrar(QStringLiteral("No se pudo abrir la carpeta: el sistema no tiene un programa para abrir %1.")
                               .arg(QDir::toNativeSeparators(raiz)),
                           TipoMensaje::ERROR);
}

// An empty list means the dialog was cancelled, and no run starts.
void VistaBoveda::importar_archivos() {
    const QStringList archivos = dialogos().abrir_archivos(this, QStringLiteral("Elegir documentos"), QString(),
                                                           QStringLiteral("Documentos PDF (*.pdf)"));
    if (!archivos.isEmpty()) iniciar(archivos);
}

void VistaBoveda::importar_carpeta() {
    const QString carpeta = dialogos().elegir_carpeta(this, QStringLiteral("Elegir carpeta con documentos"), QString());
    if (!carpeta.isEmpty()) iniciar(QStringList{carpeta});
}

// Passing no origins asks the worker to work on the vault's own contents, after the user confirms.
void VistaBoveda::clasificar() {
    if (!dialogos().confirmar(this, QStringLiteral("Clasificar la bóveda"),
                              QStringLiteral("Se leerá cada documento y se recolocará según el RFC y la fecha que trae "
                                             "dentro.\n\nLos archivos se mueven dentro de la bóveda; no se borra "
                                             "ninguno. ¿Continuar?"),
                              {QStringLiteral("Clasificar"), QStringLiteral("Cancelar")}))
        return;
    iniciar(std::nullopt);
}

// Enter and move both accept only data that carries paths; accepting on enter alone would not keep
// the drop allowed while the cursor moves.
void VistaBoveda::dragEnterEvent(QDragEnterEvent* e) {
    if (trae_direcciones(e->mimeData())) e->acceptProposedAction();
}

void VistaBoveda::dragMoveEvent(QDragMoveEvent* e) {
    if (trae_direcciones(e->mimeData())) e->acceptProposedAction();
}

// The drop is accepted even during a run, so the user sees the wait message instead of a refused
// drop.
void VistaBoveda::dropEvent(QDropEvent* e) {
    if (!trae_direcciones(e->mimeData())) return;
    e->acceptProposedAction();
    if (m_worker) {
        m_mensaje->mostrar(QStringLiteral("Espere a que termine la operación en curso para importar más documentos."),
                           TipoMensaje::AVISO);
        return;
    }
    // Only `.pdf` files are accepted; the rest are gathered into the note about ignored items.
    const Soltado s = clasificar_soltado(e->mimeData(), {QStringLiteral(".pdf")}, true);
    const QString ignorados = texto_ignorados(s, QStringLiteral("no es un PDF ni una carpeta"));
    if (s.nada_aceptado()) {
        m_mensaje->mostrar(QStringLiteral("No se importó nada. ") + ignorados, TipoMensaje::AVISO);
        return;
    }
    iniciar(s.aceptados);
    // Set after `iniciar`, because `iniciar` clears the note; `run_terminado` appends it to the
    // summary.
    m_nota_soltado = ignorados;
}

// Starts one run: it clears the previous note and report, marks the screen busy and creates the
// worker as a child of this screen. `mover` and the origins go to the worker unchanged; no origins
// means the vault itself.
void VistaBoveda::iniciar(std::optional<QStringList> origenes, bool mover) {
    // A finished worker whose last signal is still queued counts as running:
    // its report must not land on the next run.
    if (m_worker) return;
    m_nota_soltado.clear();
    fijar_ocupada(true);
    m_reporte->clear();
    auto* worker = new WorkerBoveda(m_servicio, std::move(origenes), mover, this);
    m_worker = worker;
    // Progress that arrives after a cancel request, or after the worker was released, is dropped
    // so "Cancelando..." stays on screen. The maximum is at least 1: with total 0 the bar shows 0
    // of 1 instead of a busy bar.
    connect(worker, &WorkerBoveda::progreso, this, [this](int actual, int total, const QString& archivo) {
        if (!m_worker || m_worker->cancelacion_pedida()) return;
        m_barra->setMaximum(std::max(total, 1));
        m_barra->setValue(actual);
        m_detalle->setText(QStringLiteral("Leyendo %1 de %2: %3").arg(actual).arg(total).arg(archivo));
    });
    // The worker emits from its own thread, and this screen is the receiver, so both handlers run
    // on the interface thread.
    connect(worker, &WorkerBoveda::terminado, this, &VistaBoveda::run_terminado);
    connect(worker, &WorkerBoveda::fallo, this, &VistaBoveda::run_fallido);
    worker->start();
}

// Locks only the actions that would start a run or move the root; the filter and expand/collapse
// stay usable. The bar and the detail line are reset both when a run starts and when it ends.
// Cancel is enabled again for the next run.
void VistaBoveda::fijar_ocupada(bool ocupada) {
    for (QPushButton* b : {m_importar_archivos, m_importar_carpeta, m_clasificar, m_cambiar}) b->setEnabled(!ocupada);
    m_cancelar->setVisible(ocupada);
    m_cancelar->setEnabled(true);
    m_barra->setVisible(ocupada);
    m_barra->setMaximum(1);
    m_barra->setValue(0);
    m_detalle->clear();
    m_detalle->setVisible(ocupada);
}

// Called from the worker's own final signal, hence `deleteLater` and not a direct delete.
void VistaBoveda::soltar_worker() {
    // Its destructor waits for the thread's last instructions after the signal.
    if (m_worker) m_worker->deleteLater();
    m_worker = nullptr;
    fijar_ocupada(false);
}

// The worker is released first: `recargar` returns at once while `m_worker` is set, and would not
// reload otherwise. The drop note is taken with `exchange`, so it appears once. A cancel, anything
// omitted, conflicting or flagged, or a drop note makes the message a warning; otherwise it is
// success when something changed, else info.
void VistaBoveda::run_terminado(const ResultadoBoveda& r) {
    soltar_worker();
    pintar_reporte(r);
    recargar();
    const QString nota = std::exchange(m_nota_soltado, QString());
    const bool aviso =
        r.cancelado || !r.omitidos.isEmpty() || !r.conflictos.isEmpty() || !r.avisos.isEmpty() || !nota.isEmpty();
    m_mensaje->mostrar((r.cancelado ? QStringLiteral("Operación cancelada. ") : QString()) + r.resumen() +
                           (nota.isEmpty() ? QString() : QStringLiteral(" ") + nota),
                       aviso              ? TipoMensaje::AVISO
                       : r.hubo_cambios() ? TipoMensaje::EXITO
                                          : TipoMensaje::INFO);
}

// Clears the drop note so it cannot attach to a later run.
void VistaBoveda::run_fallido(const QString& error) {
    soltar_worker();
    m_nota_soltado.clear();
    // What was filed before the failure is on disk: show it.
    recargar();
    m_mensaje->mostrar(QStringLiteral("Falló la operación: ") + error, TipoMensaje::ERROR);
}

// Rebuilds the report as sections, and sections with no lines are skipped. With no colour given,
// the QColor is invalid and the rows keep the default text colour.
void VistaBoveda::pintar_reporte(const ResultadoBoveda& r) {
    m_reporte->clear();
    auto seccion = [this](const QString& titulo, const QStringList& lineas, const QColor& tinta = {}) {
        if (lineas.isEmpty()) return;
        auto* item =
            new QTreeWidgetItem(m_reporte, {QStringLiteral("%1 (%2)").arg(titulo, QString::number(lineas.size()))});
        negrita(item);
        if (tinta.isValid()) item->setForeground(0, tinta);
        for (const QString& linea : lineas) {
            auto* hijo = new QTreeWidgetItem(item, {linea});
            hijo->setToolTip(0, linea);
            if (tinta.isValid()) hijo->setForeground(0, tinta);
        }
        item->setExpanded(true);
    };
    const auto nombre = [](const QString& ruta) { return QFileInfo(ruta).fileName(); };
    const QString raya = QStringLiteral(" — ");

    QStringList guardados;
    // Kinds in the order of their stored texts.
    std::map<QString, std::pair<TipoDoc, int>> por_texto;
    // Re-keyed by each kind's stored text, so the list order follows those texts rather than the
    // enum order.
    for (const auto& [tipo, n] : r.por_tipo) por_texto[texto(tipo)] = {tipo, n};
    for (const auto& [clave, par] : por_texto)
        guardados << etiqueta(par.first) + QStringLiteral(": ") + QString::number(par.second);
    seccion(QStringLiteral("Guardados por tipo"), guardados);

    QStringList avisos;
    for (const auto& [archivo, aviso] : r.avisos) avisos << archivo + raya + aviso;
    seccion(QStringLiteral("Revisar: el nombre no coincide con el contenido"), avisos, amarillo_oscuro());

    QStringList conflictos;
    for (const auto& [ruta, motivo] : r.conflictos) conflictos << nombre(ruta) + raya + motivo;
    seccion(QStringLiteral("Nombre repetido, se guardaron los dos"), conflictos, amarillo_oscuro());

    QStringList omitidos;
    for (const ArchivoOmitido& o : r.omitidos) omitidos << nombre(o.ruta) + raya + o.motivo;
    seccion(QStringLiteral("Descartados"), omitidos, tema::texto_de(branding::GRIS));

    // Duplicates are shown only as a single count line.
    if (r.duplicados > 0)
        seccion(QStringLiteral("Ya estaban en la bóveda"), {QStringLiteral("%1 documento(s)").arg(r.duplicados)});

    // When every section was skipped, one line says there was nothing to report.
    if (m_reporte->topLevelItemCount() == 0) new QTreeWidgetItem(m_reporte, {QStringLiteral("Sin novedades.")});
}

// True only while the thread is running. A finished worker whose signal is still pending gives
// false here, although `iniciar` still treats it as busy.
bool VistaBoveda::hay_trabajo_en_curso() const { return m_worker && m_worker->isRunning(); }

// Only requests the cancel. The button is disabled so the request is sent once, and the screen
// stays busy until the worker's `terminado` or `fallo` arrives.
void VistaBoveda::cancelar_trabajo() {
    if (!m_worker) return;
    m_worker->cancelar();
    m_cancelar->setEnabled(false);
    m_detalle->setText(QStringLiteral("Cancelando..."));
}

// True when there is no worker. Otherwise it is the result of the thread's `wait`, which is false
// if the thread is still running after `ms` milliseconds.
bool VistaBoveda::esperar_trabajo(int ms) { return !m_worker || m_worker->wait(ms); }

}  // namespace tessivo::ui

/*
 * Recipients step of the send wizard, with three tabs (catalogue, imported spreadsheet, pasted
 * list) that each yield a list of Destinatario. Every edit in any tab ends in recalcular, which
 * rebuilds m_destinatarios from the current tab only, writes a summary into m_resumen and emits
 * cambio. Catalogue ticks live in m_marcados by client id, apart from the rows the search shows,
 * and recargar_catalogo redraws the table from them. A spreadsheet comes from the dialog, a drop
 * or a given path, is read off this thread by elegir_archivo, and tabla_leida then fills the
 * column selectors. recalcular calls desde_tabla without storing, while dar_de_alta_confirmado
 * calls it storing the new clients.
 */
#include "app/ui/wizard/paso_destinatarios.h"
#include "app/ui/tema.h"

#include "app/branding.h"

#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/error.h"
#include "app/ui/dialogos.h"
#include "app/ui/tablas.h"
#include "app/ui/tarea_fondo.h"
#include "app/ui/widgets.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>

namespace tessivo::ui {

namespace {

// Rows of an imported table drawn in the preview grid; recalcular still works on the whole table.
constexpr int FILAS_VISTA_PREVIA = 15;

// Builds an empty tab page and returns its vertical layout through the reference, so each
// crear_pestana_* fills its own column.
QWidget* pagina(QVBoxLayout*& columna) {
    auto* p = new QWidget;
    columna = new QVBoxLayout(p);
    columna->setContentsMargins(12, 12, 12, 12);
    columna->setSpacing(8);
    return p;
}

// Sorts with the other tables' order; a long text elides and is whole in its tooltip.
QTableWidgetItem* celda_de_texto(const QString& texto) {
    auto* item = new CeldaOrdenable(texto);
    item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
    item->setToolTip(texto);
    return item;
}

// User text of an exception: the application's own error gives its mensaje(), any other its what()
// read as UTF-8.
QString mensaje_de(const std::exception& e) {
    if (const auto* propio = dynamic_cast<const ErrorTessivo*>(&e)) return propio->mensaje();
    return QString::fromUtf8(e.what());
}

}  // namespace

// Index i here is also the index of m_selectores and of the legends in crear_pestana_archivo;
// selector() and mapeo() rely on that pairing.
const QStringList PasoDestinatarios::CAMPOS{QStringLiteral("rfc"), QStringLiteral("razon_social"),
                                            QStringLiteral("email"), QStringLiteral("cc"), QStringLiteral("cco")};

// The order of addTab sets the tab indices that fuente() and recalcular compare with
// PESTANA_CATALOGO, PESTANA_ARCHIVO and PESTANA_PEGADO.
PasoDestinatarios::PasoDestinatarios(QWidget* parent) : QWidget(parent) {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(10);
    m_pestanas = new QTabWidget;
    m_pestanas->setObjectName(QStringLiteral("fuentesDestinatarios"));
    m_pestanas->addTab(crear_pestana_catalogo(), QStringLiteral("Del catálogo"));
    m_pestanas->addTab(crear_pestana_archivo(), QStringLiteral("Importar Excel/CSV"));
    m_pestanas->addTab(crear_pestana_pegado(), QStringLiteral("Pegar lista"));
    columna->addWidget(m_pestanas, 1);
    m_resumen = new Mensaje;
    columna->addWidget(m_resumen);
    // Only the current tab is a source, so switching tab rebuilds the list from the new one.
    connect(m_pestanas, &QTabWidget::currentChanged, this, &PasoDestinatarios::recalcular);
    // Drops are taken on the whole step; the drag handlers let through only a single spreadsheet.
    setAcceptDrops(true);
}

QWidget* PasoDestinatarios::crear_pestana_catalogo() {
    QVBoxLayout* columna = nullptr;
    QWidget* p = pagina(columna);
    auto* barra = new QHBoxLayout;
    m_buscador = new QLineEdit;
    m_buscador->setObjectName(QStringLiteral("buscarCliente"));
    m_buscador->setPlaceholderText(QStringLiteral("Buscar por RFC, razón social o alias..."));
    m_buscador->setProperty(PROPIEDAD_BUSQUEDA, true);
    m_buscador->setClearButtonEnabled(true);
    m_solo_activos = new QCheckBox(QStringLiteral("Solo activos"));
    m_solo_activos->setChecked(true);
    auto* todo = new QPushButton(QStringLiteral("Seleccionar todo"));
    todo->setObjectName(QStringLiteral("seleccionarTodo"));
    auto* ninguno = new QPushButton(QStringLiteral("Ninguno"));
    ninguno->setObjectName(QStringLiteral("seleccionarNinguno"));
    barra->addWidget(m_buscador, 1);
    barra->addWidget(m_solo_activos);
    barra->addWidget(todo);
    barra->addWidget(ninguno);
    columna->addLayout(barra);

    // Column 0 carries the tick and, in Qt::UserRole, the client id that m_marcados and
    // recargar_conservando key on.
    m_catalogo = new QTableWidget(0, 4);
    m_catalogo->setObjectName(QStringLiteral("tablaCatalogo"));
    m_catalogo->setHorizontalHeaderLabels(
        {QString(), QStringLiteral("RFC"), QStringLiteral("Razón social"), QStringLiteral("Correos")});
    m_catalogo->verticalHeader()->setVisible(false);
    m_catalogo->setAlternatingRowColors(true);
    m_catalogo->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_catalogo->setSelectionMode(QAbstractItemView::ExtendedSelection);
    QHeaderView* cabecera = m_catalogo->horizontalHeader();
    cabecera->setSectionResizeMode(0, QHeaderView::Fixed);
    m_catalogo->setColumnWidth(0, 34);
    cabecera->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    cabecera->setSectionResizeMode(2, QHeaderView::Stretch);
    cabecera->setSectionResizeMode(3, QHeaderView::Stretch);
    // Until the user picks a column the clients keep the catalogue's order.
    cabecera->setSortIndicator(-1, Qt::AscendingOrder);
    m_catalogo->setSortingEnabled(true);
    columna->addWidget(m_catalogo, 1);
    m_catalogo_vacio = new Mensaje;
    m_catalogo_vacio->setObjectName(QStringLiteral("catalogoVacio"));
    columna->addWidget(m_catalogo_vacio);

    connect(m_buscador, &QLineEdit::textChanged, this, &PasoDestinatarios::recargar_catalogo);
    connect(m_solo_activos, &QCheckBox::toggled, this, &PasoDestinatarios::recargar_catalogo);
    connect(todo, &QPushButton::clicked, this, &PasoDestinatarios::seleccionar_todo);
    connect(ninguno, &QPushButton::clicked, this, &PasoDestinatarios::seleccionar_ninguno);
    // Only ticks in column 0 are mirrored into m_marcados, with no id twice; refills and bulk
    // ticks block the table's signals, so just the user's clicks arrive here.
    connect(m_catalogo, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        if (item->column() != 0) return;
        const qint64 id = item->data(Qt::UserRole).toLongLong();
        const auto it = std::find(m_marcados.begin(), m_marcados.end(), id);
        if (item->checkState() == Qt::Checked && it == m_marcados.end()) m_marcados.push_back(id);
        if (item->checkState() != Qt::Checked && it != m_marcados.end()) m_marcados.erase(it);
        recalcular();
    });
    return p;
}

QWidget* PasoDestinatarios::crear_pestana_archivo() {
    QVBoxLayout* columna = nullptr;
    QWidget* p = pagina(columna);
    m_pestana_archivo = p;
    columna->addWidget(etiqueta_suave(QStringLiteral(
        "Cargue un archivo con los destinatarios y diga que columna es cual. Las columnas con nombres habituales "
        "(RFC, correo, razón social) se detectan solas. También puede arrastrar el archivo a esta ventana.")));
    auto* barra = new QHBoxLayout;
    auto* elegir = new QPushButton(QStringLiteral("Elegir archivo..."));
    elegir->setObjectName(QStringLiteral("elegirArchivo"));
    m_archivo = new QLabel(QStringLiteral("Ningún archivo seleccionado"));
    m_archivo->setObjectName(QStringLiteral("archivoDestinatarios"));
    m_archivo->setStyleSheet(QStringLiteral("color: %1;").arg(QLatin1String(branding::TEXTO_SUAVE)));
    m_archivo->setTextFormat(Qt::PlainText);
    barra->addWidget(elegir);
    barra->addWidget(m_archivo, 1);
    columna->addLayout(barra);

    auto* mapeo = new QGridLayout;
    mapeo->setHorizontalSpacing(10);
    mapeo->setVerticalSpacing(2);
    const QStringList leyendas{QStringLiteral("RFC"), QStringLiteral("Razón social"), QStringLiteral("Correo"),
                               QStringLiteral("CC"), QStringLiteral("CCO")};
    // One legend and one selector per field; each selector starts with "(ninguna)" carrying -1,
    // which mapeo() reads as no column.
    for (int i = 0; i < CAMPOS.size(); ++i) {
        auto* leyenda = new QLabel(leyendas.at(i));
        leyenda->setStyleSheet(QStringLiteral("font-weight: 600;"));
        auto* selector = new QComboBox;
        selector->setObjectName(QStringLiteral("mapeo_") + CAMPOS.at(i));
        selector->addItem(QStringLiteral("(ninguna)"), -1);
        selector->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        selector->setMinimumContentsLength(8);
        mapeo->addWidget(leyenda, 0, i);
        mapeo->addWidget(selector, 1, i);
        mapeo->setColumnStretch(i, 1);
        m_selectores.push_back(selector);
        // Changing the column of any field rebuilds the list at once.
        connect(selector, &QComboBox::currentIndexChanged, this, &PasoDestinatarios::recalcular);
    }
    columna->addLayout(mapeo);

    m_dar_de_alta = new QCheckBox(QStringLiteral("Dar de alta en el catálogo los RFC que no existan"));
    m_dar_de_alta->setObjectName(QStringLiteral("darDeAlta"));
    columna->addWidget(m_dar_de_alta);

    m_vista_archivo = new QTableWidget;
    m_vista_archivo->setObjectName(QStringLiteral("vistaArchivo"));
    m_vista_archivo->verticalHeader()->setVisible(false);
    m_vista_archivo->setAlternatingRowColors(true);
    m_vista_archivo->setEditTriggers(QAbstractItemView::NoEditTriggers);
    columna->addWidget(m_vista_archivo, 1);

    connect(elegir, &QPushButton::clicked, this, [this] { elegir_archivo(); });
    connect(m_dar_de_alta, &QCheckBox::toggled, this, &PasoDestinatarios::recalcular);
    return p;
}

QWidget* PasoDestinatarios::crear_pestana_pegado() {
    QVBoxLayout* columna = nullptr;
    QWidget* p = pagina(columna);
    columna->addWidget(etiqueta_suave(QStringLiteral(
        "Una línea por destinatario. Se acepta 'RFC, Razón social, correo' separado por comas, punto y coma o "
        "tabuladores. Si el RFC ya está en el catálogo basta con el RFC.")));
    m_pegado = new QPlainTextEdit;
    m_pegado->setObjectName(QStringLiteral("pegado"));
    m_pegado->setPlaceholderText(QStringLiteral("ORL0505057K2, ORLESA, contacto@orlesa.mx\nMOVL820314JT5"));
    columna->addWidget(m_pegado, 1);
    connect(m_pegado, &QPlainTextEdit::textChanged, this, &PasoDestinatarios::recalcular);
    return p;
}

QComboBox* PasoDestinatarios::selector(const QString& campo) const {
    const auto i = CAMPOS.indexOf(campo);
    return i < 0 ? nullptr : m_selectores.at(static_cast<std::size_t>(i));
}

void PasoDestinatarios::recargar_catalogo() {
    const QString buscado = m_buscador->text();
    const bool activos = m_solo_activos->isChecked();
    // The search text and the "Solo activos" box are the filter; the repository does the matching
    // inside a read session.
    const auto clientes = session_lectura([&](Sesion& s) { return ClienteRepo(s).listar(buscado, activos); });
    // The ticks live in `m_marcados`; the sort and the selected rows survive
    // a new search.
    recargar_conservando(m_catalogo, Qt::UserRole, [&] {
        // Signals are blocked so setting each tick while refilling does not go through the
        // itemChanged handler and rewrite m_marcados.
        const QSignalBlocker bloqueo(m_catalogo);
        m_catalogo->setRowCount(0);
        m_catalogo->setRowCount(static_cast<int>(clientes.size()));
        int fila = 0;
        for (const Cliente& c : clientes) {
            auto* marca = new CeldaOrdenable;
            marca->setFlags(Qt::ItemIsUserCheckable | Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            // A client ticked earlier, even while hidden by another search, comes back ticked.
            const bool marcado = std::find(m_marcados.begin(), m_marcados.end(), c.id) != m_marcados.end();
            marca->setCheckState(marcado ? Qt::Checked : Qt::Unchecked);
            marca->setData(Qt::UserRole, c.id);
            m_catalogo->setItem(fila, 0, marca);
            m_catalogo->setItem(fila, 1, celda_de_texto(c.rfc));
            m_catalogo->setItem(fila, 2, celda_de_texto(c.razon_social));
            const QStringList correos = c.correos();
            QTableWidgetItem* celda =
                celda_de_texto(correos.isEmpty() ? QStringLiteral("sin correo") : correos.join(QStringLiteral(", ")));
            // A client without any address shows "sin correo" in red so it stands out before the
            // summary.
            if (correos.isEmpty()) celda->setForeground(tema::texto_de(branding::ROJO));
            m_catalogo->setItem(fila, 3, celda);
            ++fila;
        }
    });
    // With nothing listed, a second unfiltered listar() tells an empty catalogue apart from a
    // filter that hides everyone; in the latter case the text depends on whether the search holds
    // more than spaces.
    if (!clientes.empty())
        m_catalogo_vacio->ocultar();
    else if (session_lectura([](Sesion& s) { return ClienteRepo(s).listar(); }).empty())
        m_catalogo_vacio->mostrar(QStringLiteral("El catálogo de clientes está vacío. Capture o importe sus clientes "
                                                 "en la sección Clientes, o use aquí «Importar Excel/CSV» o «Pegar "
                                                 "lista» para este envío."),
                                  TipoMensaje::INFO);
    else
        m_catalogo_vacio->mostrar(buscado.trimmed().isEmpty()
                                      ? QStringLiteral("No hay clientes activos en el catálogo. Quite «Solo activos» "
                                                       "o use «Importar Excel/CSV» o «Pegar lista».")
                                      : QStringLiteral("Ningún cliente coincide con la búsqueda."),
                                  TipoMensaje::INFO);
    // The table changed, so the summary is rebuilt.
    recalcular();
}

void PasoDestinatarios::marcar_todos(bool marcado) {
    // "All" and "none" act on the clients listed; ticks of clients the
    // search hides stay as they are.
    {
        // Signals are blocked so the handler does not run once per row; m_marcados is updated here
        // directly and recalcular runs once at the end.
        const QSignalBlocker bloqueo(m_catalogo);
        for (int fila = 0; fila < m_catalogo->rowCount(); ++fila) {
            QTableWidgetItem* marca = m_catalogo->item(fila, 0);
            marca->setCheckState(marcado ? Qt::Checked : Qt::Unchecked);
            const qint64 id = marca->data(Qt::UserRole).toLongLong();
            const auto it = std::find(m_marcados.begin(), m_marcados.end(), id);
            if (marcado && it == m_marcados.end()) m_marcados.push_back(id);
            if (!marcado && it != m_marcados.end()) m_marcados.erase(it);
        }
    }
    recalcular();
}

void PasoDestinatarios::seleccionar_todo() { marcar_todos(true); }
void PasoDestinatarios::seleccionar_ninguno() { marcar_todos(false); }

// Individual mode allows one selected row and makes recalcular keep only the first recipient.
void PasoDestinatarios::fijar_modo_individual(bool individual) {
    m_individual = individual;
    m_catalogo->setSelectionMode(individual ? QAbstractItemView::SingleSelection
                                            : QAbstractItemView::ExtendedSelection);
    recalcular();
}

void PasoDestinatarios::elegir_archivo(const QString& ruta_dada) {
    // With no path given the user is asked; a cancelled dialog or a reading already under way
    // leaves everything as it was.
    const QString ruta = ruta_dada.isEmpty() ? dialogos().abrir_archivo(
                                                   this, QStringLiteral("Elegir archivo de destinatarios"), QString(),
                                                   QStringLiteral("Hojas de cálculo (*.xlsx *.xlsm *.csv);;Todos "
                                                                  "los archivos (*.*)"))
                                             : ruta_dada;
    if (ruta.isEmpty() || m_leyendo) return;
    // A workbook on a network drive, or a large one, takes a while: it is
    // read in its own thread and the tab waits meanwhile.
    m_leyendo = true;
    m_pestana_archivo->setEnabled(false);
    m_resumen->mostrar(QStringLiteral("Leyendo %1...").arg(QFileInfo(ruta).fileName()), TipoMensaje::INFO);
    // Both outcomes clear m_leyendo and enable the tab again; success keeps the table and hands it
    // to tabla_leida, failure shows the error and keeps the previous table.
    en_segundo_plano<TablaImportada>(
        this, [ruta] { return leer_tabla(ruta); },
        [this, ruta](TablaImportada tabla) {
            m_leyendo = false;
            m_pestana_archivo->setEnabled(true);
            m_tabla = std::move(tabla);
            tabla_leida(ruta);
        },
        [this](const QString& error) {
            m_leyendo = false;
            m_pestana_archivo->setEnabled(true);
            m_resumen->mostrar(QStringLiteral("No se pudo leer el archivo: ") + error, TipoMensaje::ERROR);
            Q_EMIT cambio();
        });
    // Emitted as the reading starts, and again when it ends, so listeners can recheck the step
    // while m_leyendo is set.
    Q_EMIT cambio();
}

// Refills every selector with the new headers, each item's data being the column index, and
// preselects the suggested mapping; per-selector signal blocking leaves a single recalcular at the
// end. Example: headers "RFC","Correo" give "(ninguna)"=-1, "1. RFC"=0, "2. Correo"=1, and rfc
// suggested on 0 selects index 1.
void PasoDestinatarios::tabla_leida(const QString& ruta) {
    m_ruta_archivo = ruta;
    m_archivo->setText(QFileInfo(ruta).fileName() + QStringLiteral(" — ") + QString::number(m_tabla->filas.size()) +
                       QStringLiteral(" filas"));
    const MapeoColumnas sugerido = sugerir_mapeo(m_tabla->encabezados);
    for (int i = 0; i < CAMPOS.size(); ++i) {
        QComboBox* selector = m_selectores.at(static_cast<std::size_t>(i));
        const QSignalBlocker bloqueo(selector);
        selector->clear();
        selector->addItem(QStringLiteral("(ninguna)"), -1);
        for (int c = 0; c < m_tabla->encabezados.size(); ++c)
            selector->addItem(QStringLiteral("%1. %2").arg(c + 1).arg(m_tabla->encabezados.at(c)), c);
        const auto hallado = sugerido.find(CAMPOS.at(i));
        selector->setCurrentIndex(hallado == sugerido.end() ? 0 : selector->findData(hallado->second));
    }
    mostrar_tabla();
    recalcular();
}

// Gives the path only for exactly one local file that exists and ends in xlsx, xlsm or csv in any
// case; an empty result is a refusal for every caller.
QString PasoDestinatarios::hoja_arrastrada(const QMimeData* datos) {
    if (!datos || !datos->hasUrls()) return {};
    const QList<QUrl> urls = datos->urls();
    if (urls.size() != 1 || !urls.first().isLocalFile()) return {};
    const QString ruta = urls.first().toLocalFile();
    const QFileInfo fi(ruta);
    static const QStringList ADMITIDAS{QStringLiteral("xlsx"), QStringLiteral("xlsm"), QStringLiteral("csv")};
    if (!fi.isFile() || !ADMITIDAS.contains(fi.suffix().toLower())) return {};
    return ruta;
}

// A drag is refused while a reading is running, so a second file cannot start over the first.
void PasoDestinatarios::dragEnterEvent(QDragEnterEvent* evento) {
    if (!m_leyendo && !hoja_arrastrada(evento->mimeData()).isEmpty())
        evento->acceptProposedAction();
    else
        evento->ignore();
}

void PasoDestinatarios::dragMoveEvent(QDragMoveEvent* evento) {
    if (!m_leyendo && !hoja_arrastrada(evento->mimeData()).isEmpty())
        evento->acceptProposedAction();
    else
        evento->ignore();
}

void PasoDestinatarios::dropEvent(QDropEvent* evento) {
    const QString ruta = hoja_arrastrada(evento->mimeData());
    // Checked again on drop, since a reading may have started since the drag entered.
    if (ruta.isEmpty() || m_leyendo) {
        evento->ignore();
        return;
    }
    evento->acceptProposedAction();
    // The file tab becomes current first, so the result of the reading is what recalcular uses.
    m_pestanas->setCurrentIndex(PESTANA_ARCHIVO);
    elegir_archivo(ruta);
}

// Each RFC is looked up: unknown ones go to ausentes, inactive ones to inactivos as "razón social
// (RFC)", active ones become ticks in input order with no id twice. The new ticks replace all
// earlier ones.
PasoDestinatarios::Marcado PasoDestinatarios::marcar_rfcs(const QStringList& rfcs) {
    Marcado r;
    std::vector<qint64> ids;
    session_lectura([&](Sesion& s) {
        ClienteRepo repo(s);
        for (const QString& rfc : rfcs) {
            const std::optional<Cliente> c = repo.por_rfc(rfc);
            if (!c)
                r.ausentes << rfc;
            else if (!c->activo)
                r.inactivos << QStringLiteral("%1 (%2)").arg(c->razon_social, c->rfc);
            else if (std::find(ids.begin(), ids.end(), c->id) == ids.end())
                ids.push_back(c->id);
        }
    });
    m_marcados = std::move(ids);
    {
        // Blocked so the tab switch does not run recalcular before the table is redrawn;
        // recargar_catalogo runs it afterwards.
        const QSignalBlocker bloqueo(m_pestanas);
        m_pestanas->setCurrentIndex(PESTANA_CATALOGO);
    }
    recargar_catalogo();
    return r;
}

// Any index other than the file and pasted tabs counts as the catalogue.
FuenteDestinatarios PasoDestinatarios::fuente() const {
    switch (m_pestanas->currentIndex()) {
    case PESTANA_ARCHIVO: return FuenteDestinatarios::ARCHIVO;
    case PESTANA_PEGADO: return FuenteDestinatarios::PEGADO;
    default: return FuenteDestinatarios::CATALOGO;
    }
}

// Only the first FILAS_VISTA_PREVIA rows are drawn; cells beyond the header count are dropped and
// short rows leave empty cells.
void PasoDestinatarios::mostrar_tabla() {
    const int columnas = static_cast<int>(m_tabla->encabezados.size());
    const auto filas = m_tabla->vista_previa(FILAS_VISTA_PREVIA);
    m_vista_archivo->clear();
    m_vista_archivo->setColumnCount(columnas);
    m_vista_archivo->setHorizontalHeaderLabels(m_tabla->encabezados);
    m_vista_archivo->setRowCount(static_cast<int>(filas.size()));
    for (int f = 0; f < static_cast<int>(filas.size()); ++f) {
        const QStringList& celdas = filas.at(static_cast<std::size_t>(f));
        for (int c = 0; c < columnas && c < celdas.size(); ++c)
            m_vista_archivo->setItem(f, c, celda_de_texto(celdas.at(c)));
    }
    m_vista_archivo->resizeColumnsToContents();
}

// Empties the list so the step holds no recipients while the message explains why.
void PasoDestinatarios::vaciar(const QString& texto, TipoMensaje tipo) {
    m_destinatarios.clear();
    m_resumen->mostrar(texto, tipo);
    Q_EMIT cambio();
}

// Builds the field-to-column map from the selectors, leaving out fields set to -1; without an RFC
// column there is no map at all. Example: RFC on column 2 and the rest unset gives {rfc: 2}.
std::optional<MapeoColumnas> PasoDestinatarios::mapeo() const {
    MapeoColumnas m;
    for (int i = 0; i < CAMPOS.size(); ++i) {
        const int columna = m_selectores.at(static_cast<std::size_t>(i))->currentData().toInt();
        if (columna >= 0) m[CAMPOS.at(i)] = columna;
    }
    if (!m.count(QStringLiteral("rfc"))) return std::nullopt;
    return m;
}

// Stores the new clients of the imported table. Returns an empty string when the file tab is not
// current, no table is read, the box is unticked, no RFC column is set, or nothing new was
// created; a failure comes back as a sentence, not an exception.
QString PasoDestinatarios::dar_de_alta_confirmado() {
    if (m_pestanas->currentIndex() != PESTANA_ARCHIVO || !m_tabla || !m_dar_de_alta->isChecked()) return {};
    const std::optional<MapeoColumnas> elegido = mapeo();
    if (!elegido) return {};
    try {
        const ResultadoTabla r = desde_tabla(*m_tabla, *elegido, true);
        if (r.creados == 0) return {};
        return r.creados == 1 ? QStringLiteral("Se dio de alta 1 cliente nuevo en el catálogo.")
                              : QStringLiteral("Se dieron de alta %1 clientes nuevos en el catálogo.").arg(r.creados);
    } catch (const std::exception& e) {
        return QStringLiteral("No se pudieron dar de alta los clientes nuevos: ") + mensaje_de(e);
    }
}

void PasoDestinatarios::recalcular() {
    // Built in locals and stored only at the end; every early return goes through vaciar, so
    // m_destinatarios is never left half built.
    std::vector<Destinatario> destinatarios;
    QStringList problemas;
    int creados = 0;
    try {
        switch (m_pestanas->currentIndex()) {
        case PESTANA_CATALOGO: {
            // In catalogue order, whatever the search shows now.
            std::vector<qint64> ids;
            // Walks a listing with an empty search and "Solo activos" unticked, so ticked clients
            // come out in catalogue order even when inactive or hidden by the search.
            if (!m_marcados.empty()) {
                const auto todos = session_lectura([](Sesion& s) { return ClienteRepo(s).listar(QString(), false); });
                for (const Cliente& c : todos)
                    if (std::find(m_marcados.begin(), m_marcados.end(), c.id) != m_marcados.end()) ids.push_back(c.id);
            }
            destinatarios = desde_catalogo(ids);
            break;
        }
        case PESTANA_ARCHIVO: {
            // No table read yet: the list stays empty and the summary reports zero recipients as
            // an error.
            if (!m_tabla) break;
            const std::optional<MapeoColumnas> elegido = mapeo();
            if (!elegido) {
                vaciar(QStringLiteral("Falta indicar cual columna trae el RFC."), TipoMensaje::AVISO);
                return;
            }
            // Nothing is stored here: new clients are registered when the
            // batch is confirmed.
            ResultadoTabla r = desde_tabla(*m_tabla, *elegido, false);
            destinatarios = std::move(r.destinatarios);
            // The reading's own warnings come first, then those of applying the mapping.
            problemas = m_tabla->avisos + r.problemas;
            // Recipients without a client id are the ones that would be created on confirmation.
            if (m_dar_de_alta->isChecked())
                creados = int(std::count_if(destinatarios.begin(), destinatarios.end(),
                                            [](const Destinatario& d) { return !d.cliente_id; }));
            break;
        }
        case PESTANA_PEGADO: {
            ResultadoPegado r = desde_texto_pegado(m_pegado->toPlainText(), true);
            destinatarios = std::move(r.destinatarios);
            problemas = r.problemas;
            break;
        }
        default: break;
        }
    } catch (const std::exception& e) {
        vaciar(QStringLiteral("Error al procesar los destinatarios: ") + mensaje_de(e), TipoMensaje::ERROR);
        return;
    }

    // Example: three selected in individual mode add the warning "de 3 seleccionados" and keep
    // only the first.
    if (m_individual && destinatarios.size() > 1) {
        problemas << QStringLiteral("El envío es individual: de %1 seleccionados solo se usará el primero.")
                         .arg(destinatarios.size());
        destinatarios.resize(1);
    }

    QStringList partes{QStringLiteral("%1 destinatario(s) listo(s).").arg(destinatarios.size())};
    if (creados > 0)
        partes << (creados == 1
                       ? QStringLiteral("1 cliente nuevo se dará de alta al confirmar el envío.")
                       : QStringLiteral("%1 clientes nuevos se darán de alta al confirmar el envío.").arg(creados));
    // Recipients without any address are named by RFC, the first five only.
    QStringList sin_correo;
    for (const Destinatario& d : destinatarios)
        if (d.correos.isEmpty()) sin_correo << d.rfc;
    if (!sin_correo.isEmpty())
        partes << QStringLiteral("%1 sin correo: %2.")
                      .arg(sin_correo.size())
                      .arg(sin_correo.mid(0, 5).join(QStringLiteral(", ")));
    // At most four problems are spelled out; six give four sentences and "(+2 avisos más)".
    if (!problemas.isEmpty()) {
        partes << problemas.mid(0, 4).join(QLatin1Char(' '));
        if (problemas.size() > 4) partes << QStringLiteral("(+%1 avisos más)").arg(problemas.size() - 4);
    }
    // Error when nobody is left, warning when there are problems or missing addresses, success
    // otherwise.
    const TipoMensaje tipo = destinatarios.empty()                             ? TipoMensaje::ERROR
                             : (!problemas.isEmpty() || !sin_correo.isEmpty()) ? TipoMensaje::AVISO
                                                                               : TipoMensaje::EXITO;
    m_destinatarios = std::move(destinatarios);
    m_resumen->mostrar(partes.join(QLatin1Char(' ')), tipo);
    Q_EMIT cambio();
}

}  // namespace tessivo::ui

/*
 * Shows the batch's validation table with one row per recipient: its overall light, a compact cell
 * per required document kind, addresses, extra files and whether it is sent. Around the table sit
 * counts, a filter and panels for unmatched PDFs, missing documents and the selected row's notes.
 * The page owns the rows m_filas and the kinds m_tipos, which ModeloValidacion reads by reference
 * through a sort proxy. Every edit changes m_filas and then calls pintar. ROL_FILA positions index
 * m_filas, not the view, so they survive filtering and sorting.
 */
#include "app/ui/wizard/paso_validacion.h"

#include "app/branding.h"
#include "app/config.h"
#include "app/core/settings.h"
#include "app/io/exportaciones_excel.h"
#include "app/ui/dialogos.h"
#include "app/ui/tablas.h"
#include "app/ui/tarea_fondo.h"
#include "app/ui/tema.h"
#include "app/ui/widgets.h"

#include <QAbstractTableModel>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QFontMetrics>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QSortFilterProxyModel>
#include <QSplitter>
#include <QTabWidget>
#include <QTableView>
#include <QVBoxLayout>

#include <algorithm>
#include <array>
#include <set>

namespace tessivo::ui {

namespace {

// State, RFC and name stay in sight when the table scrolls sideways.
constexpr int COLUMNAS_FIJAS = 3;

// Turns a branding colour constant, given as text, into a QColor for the metric cards.
QColor color(const char* hex) { return QColor(QString::fromLatin1(hex)); }

// The warnings that aviso_de_otro_rfc picks out must begin with exactly this text. A change in
// wording on either side hides the other-RFC cells.
const QString PREFIJO_OJO = QStringLiteral("Ojo: el documento es del RFC ");

// The dots are drawn once per colour and size: the table asks for them on
// every paint of every cell.
const QIcon& punto(Semaforo s, int tamano) {
    // One cache for the 12-pixel dot of the state column and one for the 10-pixel dot of the
    // document cells. Each cache has one slot per light, indexed by the light's numeric value.
    static std::array<QIcon, 4> de12, de10;
    auto& tabla = tamano == 10 ? de10 : de12;
    QIcon& icono = tabla[size_t(s)];
    // A null icon marks a slot that has not been drawn yet. The first request draws it and every
    // later one reuses it.
    if (icono.isNull()) icono = tema::punto_semaforo(s, tamano);
    return icono;
}

// The kinds in order, each once.
std::vector<TipoDoc> sin_repetir(const std::vector<TipoDoc>& tipos) {
    // A linear search keeps each kind's first occurrence in place, so {A, B, A, C} becomes {A, B,
    // C}. This order becomes the order of the kind columns.
    std::vector<TipoDoc> r;
    for (TipoDoc t : tipos)
        if (std::find(r.begin(), r.end(), t) == r.end()) r.push_back(t);
    return r;
}

bool con_problema(const FilaValidacion& f) {
    const Semaforo s = f.semaforo();
    // Red and grey lights count as a problem, and so does a row blocked for any reason. Amber
    // alone does not.
    return s == Semaforo::ROJO || s == Semaforo::GRIS || f.bloqueado();
}

bool pasa_filtro(const FilaValidacion& f, const QString& clave) {
    if (clave == QLatin1String("problema")) return con_problema(f);
    if (clave == QLatin1String("enviables")) return f.enviable();
    if (clave == QLatin1String("omitidos")) return !f.enviable();
    return true;
}

// The warning a document loaded by hand carries when it belongs to another taxpayer.
QString aviso_de_otro_rfc(const EstadoDocumento& e) {
    // Returns the first warning that starts with the prefix, whole, or an empty string when there
    // is none or no document at all.
    if (!e.documento) return {};
    for (const QString& a : e.documento->avisos)
        if (a.startsWith(PREFIJO_OJO)) return a;
    return {};
}

// ---------------------------------------------------------------- model

// How bad a light is, for sorting: the rows that need the user come first
// when sorted down.
int gravedad(Semaforo s) {
    // Green 0, amber 1, grey 2, red 3, so a descending sort puts red first and then grey. A value
    // outside these four is ranked like grey.
    switch (s) {
    case Semaforo::VERDE: return 0;
    case Semaforo::AMBAR: return 1;
    case Semaforo::GRIS: return 2;
    case Semaforo::ROJO: return 3;
    }
    return 2;
}

// The few words a document's cell shows beside its light; the file name, the
// whole reason and the date go to its tooltip and to the row's panel.
QString motivo_corto(const EstadoDocumento& e) {
    // Another taxpayer's document outranks every other state. A missing document says whether it
    // still awaits review.
    if (!aviso_de_otro_rfc(e).isEmpty()) return QStringLiteral("Otro RFC");
    if (!e.hay_documento()) return e.por_revisar ? QStringLiteral("Revisar") : QStringLiteral("falta");
    QString t;
    // No age means the document carries no date; a negative age means its date lies after today.
    if (!e.antiguedad_dias) {
        t = QStringLiteral("Sin fecha");
    } else if (*e.antiguedad_dias < 0) {
        t = QStringLiteral("Fecha futura");
    } else if (e.documento->sentido == Sentido::NEGATIVO) {
        t = QStringLiteral("Negativa");
    } else if (e.documento->fecha_vigencia && e.documento->fecha_vigencia->isValid()) {
        const qint64 faltan = QDate::currentDate().daysTo(*e.documento->fecha_vigencia);
        t = faltan < 0    ? QStringLiteral("Vencida")
            : faltan == 0 ? QStringLiteral("Vence hoy")
            : faltan <= 3 ? QStringLiteral("Vence en %1 d").arg(faltan)
                          : QStringLiteral("Vigente");
    } else {
        // Otherwise the label is the age in days, singular only for exactly 1.
        t = *e.antiguedad_dias == 1 ? QStringLiteral("1 día") : QStringLiteral("%1 días").arg(*e.antiguedad_dias);
    }
    if (e.origen == OrigenAdjunto::MANUAL) t += QStringLiteral(" (manual)");
    // Last month's document standing in for this month's must be seen as
    // such; its light and the tooltip tell the rest.
    if (e.mes_anterior) return texto_mes_anterior(*e.mes_anterior);
    return t;
}

// Everything about one document, one fact a line: the cell's tooltip and the
// row's panel say the same.
QStringList detalle_documento(const EstadoDocumento& e) {
    QStringList l;
    if (!e.hay_documento()) {
        // A missing document yields a single line: its reason, or a default when the reason is
        // empty.
        l << (e.motivo.isEmpty() ? QStringLiteral("Sin documento") : e.motivo);
        return l;
    }
    QString nombre = e.nombre_archivo();
    if (e.origen == OrigenAdjunto::MANUAL) nombre += QStringLiteral(" (cargado a mano)");
    l << nombre;
    if (!e.motivo.isEmpty()) l << e.motivo;
    // The date line appears only when the document has a valid date.
    if (const std::optional<QDate> f = e.fecha(); f && f->isValid())
        l << QStringLiteral("Emitido el ") + f->toString(QStringLiteral("dd/MM/yyyy"));
    if (e.mes_anterior)
        l << texto_mes_anterior(*e.mes_anterior) +
                 QStringLiteral(": la bóveda no tenía este documento en el mes del envío y se tomó el más reciente.");
    if (const QString ojo = aviso_de_otro_rfc(e); !ojo.isEmpty()) l << ojo;
    // The list always ends with the file's path, shown with the platform's separators.
    l << QDir::toNativeSeparators(e.documento->ruta);
    return l;
}

}  // namespace

// Builds a file-dialog filter by putting '*' before each listed extension as it stands and joining
// the patterns with spaces inside "Archivos (...)".
QString filtro_archivos_adicionales() {
    QStringList patrones;
    for (const QString& e : reparto::EXTENSIONES) patrones << QLatin1Char('*') + e;
    return QStringLiteral("Archivos (") + patrones.join(QLatin1Char(' ')) + QLatin1Char(')');
}

// The rows that pass the filter, read straight from the page's row list.
// Columns: state, RFC, name, one compact cell per required kind, addresses,
// extra files, whether it is sent and why not.
class ModeloValidacion : public QAbstractTableModel {
public:
    // The model keeps references to the page's row and kind vectors. The page must outlive it and
    // may replace them only inside a reset, as poner_filas does.
    ModeloValidacion(const std::vector<FilaValidacion>& filas, const std::vector<TipoDoc>& tipos, QObject* padre)
        : QAbstractTableModel(padre), m_filas(filas), m_tipos(tipos) {}

    // The visible positions are swapped inside a full reset, so the proxy and the view drop every
    // index into the old set.
    void fijar(std::vector<int> visibles) {
        beginResetModel();
        m_visibles = std::move(visibles);
        endResetModel();
    }

    // Kind columns start after state, RFC and name. With two kinds, columns 3 and 4 are kinds, 5
    // addresses, 6 extra files, 7 "Se envía" and 8 the reason: nine columns in all.
    static constexpr int PRIMERA_DE_TIPO = 3;
    int col_correos() const { return PRIMERA_DE_TIPO + int(m_tipos.size()); }
    int col_otros() const { return col_correos() + 1; }
    int col_motivo() const { return col_correos() + 3; }

    // A flat table: any valid parent has no children.
    int rowCount(const QModelIndex& padre = {}) const override { return padre.isValid() ? 0 : int(m_visibles.size()); }
    int columnCount(const QModelIndex& padre = {}) const override { return padre.isValid() ? 0 : col_motivo() + 1; }

    Qt::ItemFlags flags(const QModelIndex& i) const override {
        return i.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
    }

    QVariant headerData(int s, Qt::Orientation o, int rol) const override {
        if (o != Qt::Horizontal || s < 0 || s >= columnCount()) return {};
        const bool de_tipo = s >= PRIMERA_DE_TIPO && s < col_correos();
        // A kind's header shows its short label; its tooltip shows the full one.
        if (rol == Qt::ToolTipRole && de_tipo) return etiqueta(m_tipos[size_t(s - PRIMERA_DE_TIPO)]);
        if (rol == Qt::ToolTipRole && s == col_otros())
            return QStringLiteral("Archivos que viajan con el correo sin analizarse (declaraciones, acuses...)");
        if (rol != Qt::DisplayRole) return {};
        static const QStringList fijas{QStringLiteral("Estado"), QStringLiteral("RFC"), QStringLiteral("Razón social")};
        // Here s is 0 to 2, because negative sections were already rejected.
        if (s < PRIMERA_DE_TIPO) return fijas[s];
        if (de_tipo) return etiqueta_corta(m_tipos[size_t(s - PRIMERA_DE_TIPO)]);
        const int c = col_correos();
        if (s == c) return QStringLiteral("Correos");
        if (s == c + 1) return QStringLiteral("Otros");
        if (s == c + 2) return QStringLiteral("Se envía");
        return QStringLiteral("Motivo");
    }

    QVariant data(const QModelIndex& i, int rol) const override {
        if (!i.isValid() || i.row() >= rowCount()) return {};
        // The view row maps to a position in m_filas through m_visibles, and that position is what
        // ROL_FILA returns.
        const int pos = m_visibles[size_t(i.row())];
        const FilaValidacion& f = m_filas[size_t(pos)];
        const int s = i.column();
        const int c = col_correos();
        // Column 0 answers every role through estado, including the page's own roles.
        if (s == 0) return estado(f, pos, rol);
        if (s >= PRIMERA_DE_TIPO && s < c) {
            const auto it = f.documentos.find(m_tipos[size_t(s - PRIMERA_DE_TIPO)]);
            // A row with no entry for that kind shows an empty cell.
            if (it == f.documentos.end()) return {};
            return documento(it->second, rol);
        }
        switch (rol) {
        case Qt::DisplayRole:
            if (s == 1) return f.rfc;
            if (s == 2) return f.razon_social;
            if (s == c)
                return f.correos.isEmpty() ? QStringLiteral("sin correo") : f.correos.join(QStringLiteral(", "));
            if (s == c + 1) return f.extras.isEmpty() ? QStringLiteral("-") : QString::number(f.extras.size());
            if (s == c + 2) return f.enviable() ? QStringLiteral("Sí") : QStringLiteral("No");
            // The reason column is blank for rows that go out, and otherwise shows the blocking
            // reason.
            if (s == c + 3) return f.enviable() ? QString() : f.motivo_bloqueo();
            break;
        case Qt::ToolTipRole:
            // Narrow columns elide: the whole text is one hover away.
            if (s == 2 || s == c) return data(i, Qt::DisplayRole);
            if (s == c + 1 && !f.extras.isEmpty()) {
                QStringList nombres;
                for (const QString& e : f.extras) nombres << QFileInfo(e).fileName();
                return nombres.join(QLatin1Char('\n'));
            }
            if (s == c + 3 && !f.enviable()) return f.motivo_bloqueo();
            break;
        // Sort keys for the proxy: the extras count and the send flag sort as numbers rather than
        // as "-" or "Sí" and "No".
        case ROL_ORDEN:
            if (s == c + 1) return int(f.extras.size());
            if (s == c + 2) return f.enviable();
            break;
        case Qt::ForegroundRole:
            if (s == c && f.correos.isEmpty()) return tema::texto_de(branding::CORAL);
            if (s == c + 2) return f.enviable() ? tema::texto_de(branding::VERDE) : tema::texto_de(branding::CORAL);
            break;
        case Qt::FontRole:
            if (s == c + 2) {
                QFont negrita;
                negrita.setBold(true);
                return negrita;
            }
            break;
        case Qt::TextAlignmentRole:
            if (s == c + 1 || s == c + 2) return int(Qt::AlignCenter);
            break;
        }
        return {};
    }

private:
    // Column 0 also carries ROL_FILA, the row's position in m_filas. seleccionadas, fila_en_tabla
    // and the selection kept across resets all read it from here.
    static QVariant estado(const FilaValidacion& f, int pos, int rol) {
        switch (rol) {
        case Qt::DisplayRole: return QString::fromUtf8(branding::TEXTO_SEMAFORO(f.semaforo()));
        case Qt::DecorationRole: return punto(f.semaforo(), 12);
        case ROL_ORDEN: return gravedad(f.semaforo());
        case PasoValidacion::ROL_FILA: return pos;
        case PasoValidacion::ROL_SEMAFORO: return texto(f.semaforo());
        }
        return {};
    }

    static QVariant documento(const EstadoDocumento& e, int rol) {
        const bool ojo = !aviso_de_otro_rfc(e).isEmpty();
        switch (rol) {
        // The compact text from motivo_corto; the full detail goes to the tooltip.
        case Qt::DisplayRole: return motivo_corto(e);
        case Qt::DecorationRole:
            if (e.hay_documento()) return punto(e.semaforo, 10);
            break;
        case Qt::ToolTipRole: return detalle_documento(e).join(QLatin1Char('\n'));
        // The light comes first and the age second: amber at 12 days gives 100012 and red at 0
        // gives 300000. Within one light, older documents sort higher, and a document with no age
        // counts as 0.
        case ROL_ORDEN: return gravedad(e.semaforo) * 100000 + e.antiguedad_dias.value_or(0);
        case Qt::ForegroundRole:
            // A missing document still under review gets its own text colour, distinct from a
            // plainly missing one.
            if (!e.hay_documento() && e.por_revisar) return QColor(QStringLiteral("#8A5A00"));
            if (!e.hay_documento()) return tema::texto_de(branding::GRIS);
            // Cells holding another taxpayer's document change text colour, background and weight
            // together.
            if (ojo) return QColor(QStringLiteral("#8A1F2E"));
            break;
        case Qt::BackgroundRole:
            // Someone else's document in this client's slot must be impossible to miss.
            if (ojo) return QColor(QStringLiteral("#FDECEE"));
            break;
        case Qt::FontRole:
            if (ojo) {
                QFont negrita;
                negrita.setBold(true);
                return negrita;
            }
            break;
        case PasoValidacion::ROL_SEMAFORO: return texto(e.semaforo);
        }
        return {};
    }

    const std::vector<FilaValidacion>& m_filas;
    const std::vector<TipoDoc>& m_tipos;
    // Positions in m_filas of the rows the filter lets through, in list order; the proxy does the
    // sorting.
    std::vector<int> m_visibles;
};

// ---------------------------------------------------------------- page

PasoValidacion::PasoValidacion(QWidget* parent) : QWidget(parent) { armar(); }

// A page destroyed while a document is being read still holds the busy cursor it pushed. It is
// popped here so the application's cursor does not stay busy.
PasoValidacion::~PasoValidacion() {
    if (m_cargando) QApplication::restoreOverrideCursor();
}

void PasoValidacion::armar() {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(0, 0, 0, 0);
    columna->setSpacing(10);

    auto* metricas = new QHBoxLayout;
    metricas->setSpacing(12);
    // The two middle counts add up to the first; the last is a part of the
    // second. Each says what it counts in its tooltip.
    m_m_total = new Metrica(QStringLiteral("Destinatarios"));
    m_m_total->setToolTip(QStringLiteral("Todas las filas de la tabla, con o sin filtro."));
    m_m_enviables = new Metrica(QStringLiteral("Se enviarán"), QStringLiteral("0"), color(branding::VERDE));
    m_m_enviables->setToolTip(QStringLiteral("Filas que recibirán el correo al enviar el lote."));
    m_m_no_enviables = new Metrica(QStringLiteral("No se enviarán"), QStringLiteral("0"), color(branding::ROJO));
    m_m_no_enviables->setToolTip(
        QStringLiteral("Filas omitidas por usted o detenidas por un documento, la falta de correo o un RFC ajeno. "
                       "El motivo está en la columna «Motivo»."));
    m_m_advertencia = new Metrica(QStringLiteral("Se enviarán con advertencia"), QStringLiteral("0"),
                                  color(branding::AMBAR_SEMAFORO));
    m_m_advertencia->setToolTip(
        QStringLiteral("Parte de las que se enviarán: algún documento falta, está por vencer, fuera de vigencia "
                       "o es negativo, sin que eso detenga el envío."));
    for (Metrica* m : {m_m_total, m_m_enviables, m_m_no_enviables, m_m_advertencia}) metricas->addWidget(m);
    columna->addLayout(metricas);

    auto* barra = new QHBoxLayout;
    barra->setSpacing(8);
    m_filtro = new QComboBox;
    m_filtro->setObjectName(QStringLiteral("filtro"));
    // The item data are the keys used by pasa_filtro and fijar_filtro, so the visible texts can
    // change without touching the filtering.
    m_filtro->addItem(QStringLiteral("Mostrar todos"), QStringLiteral("todos"));
    m_filtro->addItem(QStringLiteral("Solo con problema"), QStringLiteral("problema"));
    m_filtro->addItem(QStringLiteral("Solo los que se envian"), QStringLiteral("enviables"));
    m_filtro->addItem(QStringLiteral("Solo omitidos"), QStringLiteral("omitidos"));
    m_omitir = new QPushButton(QStringLiteral("Omitir seleccionados"));
    m_omitir->setObjectName(QStringLiteral("omitir"));
    m_incluir = new QPushButton(QStringLiteral("Incluir seleccionados"));
    m_incluir->setObjectName(QStringLiteral("incluir"));
    m_exportar = new QPushButton(QStringLiteral("Exportar a Excel"));
    m_exportar->setObjectName(QStringLiteral("exportar"));
    barra->addWidget(m_filtro);
    barra->addWidget(m_omitir);
    barra->addWidget(m_incluir);
    barra->addWidget(m_exportar);
    barra->addStretch(1);
    barra->addWidget(
        etiqueta_suave(QStringLiteral("Clic derecho sobre una fila para cargar documentos o agregar "
                                      "archivos.")));
    columna->addLayout(barra);

    // The table takes the whole width, so that every column fits; the row's
    // panel sits below it.
    auto* divisor = new QSplitter(Qt::Vertical, this);
    divisor->setObjectName(QStringLiteral("divisor_validacion"));
    divisor->setChildrenCollapsible(false);
    // The model is built from the member vectors, which stay empty until construir or
    // mostrar_filas fills them.
    m_modelo = new ModeloValidacion(m_filas, m_tipos, this);
    m_tabla = new QTableView;
    m_tabla->setObjectName(QStringLiteral("tabla_validacion"));
    // ordenar_por_columnas puts a sort proxy between model and view, so view row numbers below go
    // through m_orden, never straight to m_modelo.
    m_orden = ordenar_por_columnas(m_tabla, m_modelo);
    preparar_tabla(m_tabla, false);
    m_tabla->setContextMenuPolicy(Qt::CustomContextMenu);
    m_tabla->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_tabla->setTextElideMode(Qt::ElideRight);
    m_fijas = fijar_columnas(m_tabla, COLUMNAS_FIJAS);
    divisor->addWidget(m_tabla);

    m_pestanas = new QTabWidget;
    m_pestanas->setMinimumHeight(110);
    m_pestanas->setStyleSheet(QStringLiteral("QTabBar::tab { padding: 7px 9px; font-size: 12px; }"));
    // Each panel is a word-wrapping list in its own tab, created in tab order.
    auto lista = [this](const char* nombre, const QString& titulo) {
        auto* l = new QListWidget;
        l->setObjectName(QString::fromLatin1(nombre));
        l->setWordWrap(true);
        m_pestanas->addTab(l, titulo);
        return l;
    };
    m_sin_emparejar = lista("sin_emparejar", QStringLiteral("PDFs sin emparejar"));
    m_sin_documento = lista("sin_documento", QStringLiteral("Sin documento"));
    m_avisos = lista("avisos_fila", QStringLiteral("Avisos de la fila"));
    divisor->addWidget(m_pestanas);
    divisor->setStretchFactor(0, 3);
    divisor->setStretchFactor(1, 1);
    // Starting heights in pixels. Extra height is then shared three to one in favour of the table.
    divisor->setSizes({440, 150});
    columna->addWidget(divisor, 1);

    m_mensaje = new Mensaje;
    columna->addWidget(m_mensaje);

    // Changing the filter only re-filters; no row is modified.
    connect(m_filtro, &QComboBox::currentIndexChanged, this, [this] { pintar(); });
    connect(m_omitir, &QPushButton::clicked, this, [this] { omitir(seleccionadas(), true); });
    connect(m_incluir, &QPushButton::clicked, this, [this] { omitir(seleccionadas(), false); });
    connect(m_exportar, &QPushButton::clicked, this, &PasoValidacion::exportar);
    // A view has a selection model only once it has a model, so this connection has to come after
    // ordenar_por_columnas.
    connect(m_tabla->selectionModel(), &QItemSelectionModel::selectionChanged, this, &PasoValidacion::mostrar_detalle);
    connect(m_tabla, &QTableView::customContextMenuRequested, this, &PasoValidacion::menu_contextual);
}

// The name, the addresses and the reason take what the other columns leave;
// longer texts elide, whole in their tooltips.
void PasoValidacion::repartir_flexibles() {
    // Columns 2, the addresses and the reason are the flexible ones. Their indices depend on the
    // current number of kinds, so this runs again whenever widths change.
    repartir_ancho(m_tabla, {2, m_modelo->col_correos(), m_modelo->col_motivo()});
}

// Builds the rows for a fresh match. Settings are loaded anew, duplicate kinds are dropped, the
// validation service builds the rows, and the files the distribution holds for each RFC are
// attached as extras before the rows are shown.
void PasoValidacion::construir(const std::vector<Destinatario>& destinatarios,
                               const std::optional<ResultadoEmparejamiento>& emparejamiento,
                               const std::vector<TipoDoc>& tipos, const std::optional<Reparto>& reparto) {
    // Only the unmatched documents are shown later; the list is shared, not copied.
    m_no_emparejados = emparejamiento ? emparejamiento->no_emparejados : QList<DocumentoParseado>{};
    m_reparto = reparto;
    // The service is kept: a hand-loaded document later copies it into its background job.
    m_servicio.emplace(SettingsService().cargar());
    const std::vector<TipoDoc> unicos = sin_repetir(tipos);
    std::vector<FilaValidacion> filas = m_servicio->construir_filas(destinatarios, emparejamiento, unicos);
    if (reparto)
        for (FilaValidacion& f : filas)
            for (const QString& archivo : reparto->de(f.rfc)) f.agregar_extra(archivo);
    poner_filas(std::move(filas), unicos);
}

// Shows rows built elsewhere, with no match and no distribution. Their kinds are the given ones
// plus any kind a row already carries, each once, so every document gets a column.
void PasoValidacion::mostrar_filas(std::vector<FilaValidacion> filas, const std::vector<TipoDoc>& tipos) {
    m_no_emparejados.clear();
    m_reparto.reset();
    m_servicio.emplace(SettingsService().cargar());
    std::vector<TipoDoc> todos = tipos;
    for (const FilaValidacion& f : filas)
        for (TipoDoc t : f.documentos.tipos()) todos.push_back(t);
    poner_filas(std::move(filas), sin_repetir(todos));
}

void PasoValidacion::poner_filas(std::vector<FilaValidacion> filas, std::vector<TipoDoc> tipos) {
    // Bumping the generation marks any document read still running as stale; its result will be
    // dropped.
    ++m_generacion;
    // The model reads the kinds and rows by reference: both change inside one reset.
    m_modelo->fijar({});
    m_tipos = std::move(tipos);
    m_filas = std::move(filas);
    m_mensaje->ocultar();
    pintar();
    // Every column is first fitted to its texts; the name, the addresses and
    // the reason then share what is left of the width.
    estirar_solo(m_tabla, {});
    ajustar_columnas(m_tabla);
    repartir_flexibles();
    // The panels read m_filas and m_no_emparejados, so they are filled after the new rows are in
    // place.
    llenar_paneles();
}

// Returns copies in list order, so later edits on the page do not reach them.
std::vector<FilaValidacion> PasoValidacion::enviables() const {
    std::vector<FilaValidacion> r;
    for (const FilaValidacion& f : m_filas)
        if (f.enviable()) r.push_back(f);
    return r;
}

std::vector<FilaValidacion> PasoValidacion::omitidas() const {
    std::vector<FilaValidacion> r;
    for (const FilaValidacion& f : m_filas)
        if (!f.enviable()) r.push_back(f);
    return r;
}

// True as soon as one row is sendable, however many others are left out.
bool PasoValidacion::completo() const {
    return std::any_of(m_filas.begin(), m_filas.end(), [](const FilaValidacion& f) { return f.enviable(); });
}

// A key that matches no item leaves the filter as it is.
void PasoValidacion::fijar_filtro(const QString& clave) {
    const int i = m_filtro->findData(clave);
    if (i >= 0) m_filtro->setCurrentIndex(i);
}

// Positions in m_filas of the selected rows, read through ROL_FILA and sorted ascending, whatever
// the view's sort order.
std::vector<int> PasoValidacion::seleccionadas() const {
    std::vector<int> r;
    for (const QModelIndex& i : m_tabla->selectionModel()->selectedRows()) r.push_back(i.data(ROL_FILA).toInt());
    std::sort(r.begin(), r.end());
    return r;
}

// A linear scan of the proxy's rows that returns the view row holding that position, or -1 when
// the filter hides it.
int PasoValidacion::fila_en_tabla(int fila) const {
    for (int r = 0; r < m_orden->rowCount(); ++r)
        if (m_orden->index(r, 0).data(ROL_FILA).toInt() == fila) return r;
    return -1;
}

// Replaces the selection with that row. Returns false, selecting nothing, when the filter hides
// it.
bool PasoValidacion::seleccionar(int fila) {
    const int vista = fila_en_tabla(fila);
    if (vista < 0) return false;
    m_tabla->selectRow(vista);
    return true;
}

// ---------------------------------------------------------------- painting

void PasoValidacion::pintar() {
    const QString clave = m_filtro->currentData().toString();
    std::vector<int> visibles;
    visibles.reserve(m_filas.size());
    for (size_t i = 0; i < m_filas.size(); ++i)
        if (pasa_filtro(m_filas[i], clave)) visibles.push_back(int(i));
    // A reset drops the selection: the rows the user had selected are
    // selected again (those the filter still shows), wherever the sort puts them.
    recargar_conservando(m_tabla, ROL_FILA, [&] { m_modelo->fijar(std::move(visibles)); });
    mostrar_detalle();  // the reset does not tell the selection's listeners
    resumir();
    // Emitted after every repaint, so listeners can check completo again.
    Q_EMIT cambio();
}

// The counts cover all rows, not only the filtered ones. With 10 rows, 7 of them sendable and 2 of
// those not green, the cards read 10, 7, 3 and 2, and the message starts "7 de 10 se enviarán."
// followed by the two extra sentences.
void PasoValidacion::resumir() {
    int enviables = 0, advertencia = 0;
    for (const FilaValidacion& f : m_filas)
        if (f.enviable()) {
            ++enviables;
            if (f.semaforo() != Semaforo::VERDE) ++advertencia;
        }
    const int total = int(m_filas.size());
    const int no_enviables = total - enviables;
    m_m_total->fijar(total);
    m_m_enviables->fijar(enviables);
    m_m_no_enviables->fijar(no_enviables);
    m_m_advertencia->fijar(advertencia);
    // No sendable row is an error, and that includes an empty list.
    if (enviables == 0) {
        m_mensaje->mostrar(QStringLiteral("Ningún destinatario está en condiciones de recibir el correo. Revise los "
                                          "correos registrados y los documentos faltantes."),
                           TipoMensaje::ERROR);
    } else if (no_enviables > 0 || advertencia > 0) {
        QString t = QStringLiteral("%1 de %2 se enviarán.").arg(enviables).arg(total);
        if (no_enviables > 0)
            t += no_enviables == 1 ? QStringLiteral(" 1 no se enviará: el motivo está en su fila.")
                                   : QStringLiteral(" %1 no se enviarán: el motivo está en su fila.").arg(no_enviables);
        if (advertencia > 0)
            t += advertencia == 1
                     ? QStringLiteral(" 1 se enviará con advertencia: revise sus documentos.")
                     : QStringLiteral(" %1 se enviarán con advertencia: revise sus documentos.").arg(advertencia);
        m_mensaje->mostrar(t, TipoMensaje::AVISO);
    } else {
        // Reached only when every row is sendable and green.
        m_mensaje->mostrar(QStringLiteral("Los %1 destinatarios están listos.").arg(enviables), TipoMensaje::EXITO);
    }
}

// Both panels are rebuilt from scratch. An unmatched document shows its name with its last
// warning, or a note that no RFC was recognised when it has no warnings.
void PasoValidacion::llenar_paneles() {
    m_sin_emparejar->clear();
    QStringList sueltos;
    for (const DocumentoParseado& d : m_no_emparejados)
        sueltos << d.nombre_archivo() + QStringLiteral("  —  ") +
                       (d.avisos.isEmpty() ? QStringLiteral("Sin RFC reconocible") : d.avisos.last());
    if (sueltos.isEmpty()) {
        m_sin_emparejar->addItem(QStringLiteral("Todos los PDFs se emparejaron."));
    } else {
        // The hint about adding files is appended only when there is an unmatched document to act
        // on.
        sueltos << QStringLiteral(
            "— Para mandar alguno de estos, use el clic derecho sobre la fila del destinatario "
            "y «Agregar archivo».");
        m_sin_emparejar->addItems(sueltos);
    }

    m_sin_documento->clear();
    QStringList faltan;
    for (const FilaValidacion& f : m_filas) {
        QStringList tipos;
        // For each row, the kinds whose slot holds no document give one line: "RFC — name: falta
        // X, Y".
        for (const auto& [tipo, estado] : f.documentos)
            if (!estado.hay_documento()) tipos << etiqueta_corta(tipo);
        if (!tipos.isEmpty())
            faltan << f.rfc + QStringLiteral(" — ") + f.razon_social + QStringLiteral(": falta ") +
                          tipos.join(QStringLiteral(", "));
    }
    if (faltan.isEmpty())
        m_sin_documento->addItem(QStringLiteral("Ningún destinatario tiene documentos faltantes."));
    else
        m_sin_documento->addItems(faltan);
}

// Rebuilds the notes tab from the first selected row. It lists the row's warnings without repeats,
// then one line per document with its full detail, then the warnings of hand-loaded documents that
// are not listed yet.
void PasoValidacion::mostrar_detalle() {
    m_avisos->clear();
    const std::vector<int> sel = seleccionadas();
    // With nothing selected the tab stays empty, without even the "Sin observaciones." line.
    if (sel.empty()) return;
    // "First selected" is the topmost selected row of the table, which in the
    // row list's order is the smallest position.
    const FilaValidacion& f = m_filas[size_t(sel.front())];
    QStringList lineas;
    for (const QString& a : f.avisos)
        if (!lineas.contains(a)) lineas << a;
    // Each document whole: what its compact cell leaves to the tooltip.
    for (const auto& [tipo, estado] : f.documentos)
        lineas << etiqueta_corta(tipo) + QStringLiteral(": ") + detalle_documento(estado).join(QStringLiteral(" — "));
    // A document loaded by hand keeps its own warnings (the other taxpayer's
    // RFC among them); the row's list does not change, so they are shown here.
    for (const auto& [tipo, estado] : f.documentos)
        if (estado.origen == OrigenAdjunto::MANUAL && estado.documento)
            for (const QString& a : estado.documento->avisos)
                if (!lineas.contains(a)) lineas << a;
    if (lineas.isEmpty()) lineas << QStringLiteral("Sin observaciones.");
    m_avisos->addItems(lineas);
}

// ---------------------------------------------------------------- context menu

QMenu* PasoValidacion::crear_menu(int fila) {
    // The menu is parented to the page, and the caller schedules its deletion. An out-of-range
    // position gets an empty menu.
    auto* menu = new QMenu(this);
    if (fila < 0 || size_t(fila) >= m_filas.size()) return menu;
    const FilaValidacion& f = m_filas[size_t(fila)];
    // There is one hand-load action per kind of the batch, including kinds this row has no entry
    // for.
    for (TipoDoc tipo : m_tipos)
        menu->addAction(QStringLiteral("Cargar ") + etiqueta_corta(tipo) + QStringLiteral(" a mano..."), this,
                        [this, fila, tipo] { cargar_manual(fila, tipo); });
    // A confirm action appears only for a document of another RFC that has not been confirmed yet.
    for (const auto& [tipo, estado] : f.documentos)
        if (estado.rfc_ajeno(f.rfc) && !estado.ajeno_confirmado)
            menu->addAction(
                QStringLiteral("Confirmar %1 del RFC %2...").arg(etiqueta_corta(tipo), *estado.rfc_ajeno(f.rfc)), this,
                [this, fila, t = tipo] { confirmar_ajeno(fila, t); });
    // The separator is added only when load actions sit above it.
    if (!m_tipos.empty()) menu->addSeparator();
    menu->addAction(QStringLiteral("Agregar archivo a este destinatario..."), this,
                    [this, fila] { agregar_extra(fila); });
    if (!f.extras.isEmpty()) {
        QMenu* quitar = menu->addMenu(QStringLiteral("Quitar archivo adicional"));
        for (const QString& ruta : f.extras)
            quitar->addAction(QFileInfo(ruta).fileName(), this, [this, fila, ruta] { quitar_extra(fila, ruta); });
    }
    menu->addSeparator();
    // The flag is captured when the menu is built, so the action flips the state the user saw.
    const bool omitida = f.omitido;
    menu->addAction(omitida ? QStringLiteral("Incluir este destinatario") : QStringLiteral("Omitir este destinatario"),
                    this, [this, fila, omitida] { omitir({fila}, !omitida); });
    return menu;
}

void PasoValidacion::menu_contextual(const QPoint& pos) {
    // No menu while a document is being read; this matches the disabled table.
    if (m_cargando) return;
    const QModelIndex bajo = m_tabla->indexAt(pos);
    // A right-click on an unselected row selects it alone first. On a row already selected, the
    // selection is kept and the menu acts on its lowest position.
    if (bajo.isValid() && !m_tabla->selectionModel()->isRowSelected(bajo.row(), {})) m_tabla->selectRow(bajo.row());
    const std::vector<int> sel = seleccionadas();
    if (sel.empty()) return;
    QMenu* menu = crear_menu(sel.front());
    menu->exec(m_tabla->viewport()->mapToGlobal(pos));
    // exec blocks until the menu closes, and deleteLater frees the menu once control is back in
    // the event loop.
    menu->deleteLater();
}

// ---------------------------------------------------------------- row changes

void PasoValidacion::poner_ocupada(bool ocupada) {
    // Every call with true must be paired with one with false. Each pushes or pops one override
    // cursor, and the destructor pops the last one if the page is still busy.
    m_cargando = ocupada;
    // The wizard holds its forward button while a document is being read.
    Q_EMIT cambio();
    // The table, the omit and include buttons and the filter are disabled; the export button is
    // not.
    m_tabla->setEnabled(!ocupada);
    for (QWidget* w :
         {static_cast<QWidget*>(m_omitir), static_cast<QWidget*>(m_incluir), static_cast<QWidget*>(m_filtro)})
        w->setEnabled(!ocupada);
    if (ocupada)
        QApplication::setOverrideCursor(Qt::BusyCursor);
    else
        QApplication::restoreOverrideCursor();
}

// Lets the user pick a PDF for one slot, reads it in the background and puts the result into the
// row.
void PasoValidacion::cargar_manual(int fila, TipoDoc tipo) {
    if (m_cargando || !m_servicio || fila < 0 || size_t(fila) >= m_filas.size()) return;
    const FilaValidacion& f = m_filas[size_t(fila)];
    // The dialog opens in the folder of the slot's current document, or in the home folder when
    // there is none.
    const QString ruta =
        dialogos().abrir_archivo(this, QStringLiteral("Elegir ") + etiqueta(tipo) + QStringLiteral(" de ") + f.rfc,
                                 f.documentos.contains(tipo) && f.documentos.at(tipo).documento
                                     ? QFileInfo(f.documentos.at(tipo).documento->ruta).absolutePath()
                                     : QDir::homePath(),
                                 QStringLiteral("Documentos PDF (*.pdf)"));
    // An empty path means the dialog was cancelled, and nothing changes.
    if (ruta.isEmpty()) return;

    // A PDF on a slow network drive can take seconds: it is read in its own
    // thread on a copy of the row, and the table waits, disabled, meanwhile.
    poner_ocupada(true);
    // The generation, a copy of the service and a copy of the row go with the job, because the
    // live row may be replaced before the job ends.
    const int generacion = m_generacion;
    const ValidationService servicio = *m_servicio;
    FilaValidacion copia = f;
    en_segundo_plano<EstadoDocumento>(
        this, [servicio, copia, tipo, ruta]() mutable { return servicio.asignar_manual(copia, tipo, ruta); },
        [this, generacion, fila, tipo](EstadoDocumento estado) {
            poner_ocupada(false);
            // A generation that no longer matches means poner_filas replaced the rows meanwhile.
            // The position could now name another recipient, so the result is dropped.
            if (generacion != m_generacion) {
                Q_EMIT trabajo_terminado();
                return;
            }
            // The position still indexes the same row: the rows are neither added, removed nor
            // reordered while the page is busy.
            FilaValidacion& destino = m_filas[size_t(fila)];
            // Checked before the state moves into the row, so the confirmation can be asked after
            // the repaint.
            const bool ajeno = estado.rfc_ajeno(destino.rfc).has_value();
            destino.documentos.poner(tipo, std::move(estado));
            // A row left out only for having no document has one now.
            if (destino.omitido && destino.motivo_omision == QString::fromUtf8(MOTIVO_SIN_DOCUMENTOS) &&
                !destino.sin_ningun_documento()) {
                destino.omitido = false;
                destino.motivo_omision.clear();
            }
            // Repaint and panels come first, so the row exists in the refreshed view before it is
            // selected and scrolled to.
            pintar();
            llenar_paneles();
            seleccionar(fila);
            mostrar_celda(fila, tipo);
            if (ajeno) confirmar_ajeno(fila, tipo);
            Q_EMIT trabajo_terminado();
        },
        [this](const QString& error) {
            // On failure the busy state is cleared as well, and the slot keeps its previous
            // document.
            poner_ocupada(false);
            m_mensaje->mostrar(QStringLiteral("No se pudo cargar el documento: ") + error, TipoMensaje::ERROR);
            Q_EMIT trabajo_terminado();
        });
}

// Asks whether a document of another RFC should go to this row's client, and returns true only
// when the user agrees. It returns false without asking when the slot is missing or the document
// matches the row's RFC.
bool PasoValidacion::confirmar_ajeno(int fila, TipoDoc tipo) {
    if (fila < 0 || size_t(fila) >= m_filas.size()) return false;
    FilaValidacion& f = m_filas[size_t(fila)];
    const auto it = f.documentos.find(tipo);
    if (it == f.documentos.end()) return false;
    const EstadoDocumento& e = it->second;
    const std::optional<QString> otro = e.rfc_ajeno(f.rfc);
    if (!otro) return false;
    // The name read from the document, or a placeholder when none was readable.
    const QString nombre_doc = e.documento->razon_social.value_or(QStringLiteral("(sin nombre legible)"));
    const bool si = dialogos().preguntar(
        this, QStringLiteral("Documento de otro contribuyente"),
        QStringLiteral("El archivo %1 es %2 del RFC %3 (%4).\n\nEl destinatario de esta fila es el RFC %5 (%6).\n\n"
                       "¿Enviar a %6 el documento de %4? El adjunto conservará el RFC %3 en su nombre.")
            .arg(e.documento->nombre_archivo(), etiqueta(tipo), *otro, nombre_doc, f.rfc, f.razon_social),
        {QStringLiteral("Enviarlo a este cliente"), QStringLiteral("No enviarlo")});
    // Only "yes" changes the row. After "no" the row stays stopped, and the menu offers the
    // question again while the document is unconfirmed.
    if (si) f.confirmar_ajeno(tipo);
    // The table's summary goes first: the answer's line must stay on screen.
    pintar();
    if (si)
        m_mensaje->mostrar(
            QStringLiteral("Confirmado: %1 recibirá el documento del RFC %2.").arg(f.razon_social, *otro),
            TipoMensaje::AVISO);
    else
        m_mensaje->mostrar(QStringLiteral("La fila de %1 queda detenida: su %2 es del RFC %3. Cargue el documento "
                                          "correcto o confírmelo con el clic derecho.")
                               .arg(f.razon_social, etiqueta_corta(tipo), *otro),
                           TipoMensaje::AVISO);
    // Reselects the row, since the repaint may have moved it within the sort.
    seleccionar(fila);
    return si;
}

// The columns were fitted to the texts of the first rows when the table was
// built; a document loaded by hand may need more, and it must be seen whole,
// so its column grows and the cell is scrolled into view.
void PasoValidacion::mostrar_celda(int fila, TipoDoc tipo) {
    // The cell's column is the kind's index in m_tipos plus 3, so the second kind is column 4. The
    // row is mapped through the proxy.
    const auto pos = std::find(m_tipos.begin(), m_tipos.end(), tipo);
    const int vista = fila_en_tabla(fila);
    if (pos == m_tipos.end() || vista < 0) return;
    const QModelIndex celda = m_orden->index(vista, ModeloValidacion::PRIMERA_DE_TIPO + int(pos - m_tipos.begin()));
    QFont fuente = m_tabla->font();
    const QVariant propia = celda.data(Qt::FontRole);
    // The cell's own font, bold for another RFC, is merged over the table's font so that the
    // measured width matches what is drawn.
    if (propia.canConvert<QFont>()) fuente = fuente.resolve(qvariant_cast<QFont>(propia));
    constexpr int RELLENO = 22 + 16;  // padding, grid and the dot
    const int ancho = QFontMetrics(fuente).horizontalAdvance(celda.data().toString()) + RELLENO;
    QHeaderView* h = m_tabla->horizontalHeader();
    // Columns only grow here; a column already wide enough is left alone.
    if (h->sectionSize(celda.column()) < ancho) {
        h->resizeSection(celda.column(), ancho);
        repartir_flexibles();
    }
    m_tabla->scrollTo(celda);
}

// Adds files to the row without analysing them. Only the files the row accepts are counted.
void PasoValidacion::agregar_extra(int fila) {
    if (m_cargando || fila < 0 || size_t(fila) >= m_filas.size()) return;
    FilaValidacion& f = m_filas[size_t(fila)];
    const QStringList archivos =
        dialogos().abrir_archivos(this, QStringLiteral("Archivos adicionales para ") + f.razon_social,
                                  f.extras.isEmpty() ? QDir::homePath() : QFileInfo(f.extras.last()).absolutePath(),
                                  filtro_archivos_adicionales() + QStringLiteral(";;Todos (*.*)"));
    int agregados = 0;
    for (const QString& a : archivos)
        if (!a.isEmpty() && f.agregar_extra(a)) ++agregados;
    // When the dialog was cancelled or no file was accepted, there is no repaint and no message.
    if (agregados == 0) return;
    const QString nombre = f.razon_social;
    pintar();
    m_mensaje->mostrar(QStringLiteral("%1 archivo(s) agregados a %2. No se analizan: se mandan tal cual, revise el "
                                      "paso 6.")
                           .arg(agregados)
                           .arg(nombre),
                       TipoMensaje::INFO);
}

void PasoValidacion::quitar_extra(int fila, const QString& ruta) {
    // Guarded like the other edits, so no row changes while a document is being read.
    if (m_cargando || fila < 0 || size_t(fila) >= m_filas.size()) return;
    m_filas[size_t(fila)].quitar_extra(ruta);
    pintar();
}

// Sets or clears the omission for each listed position and skips invalid ones. Including a row
// whose message may already have been delivered needs the user's consent for that row; "no" leaves
// it omitted. The table is repainted once at the end.
void PasoValidacion::omitir(const std::vector<int>& filas, bool omitir) {
    if (m_cargando) return;
    for (int i : filas) {
        if (i < 0 || size_t(i) >= m_filas.size()) continue;
        FilaValidacion& f = m_filas[size_t(i)];
        // The message that was being handed over when the program stopped
        // may have arrived: it goes again only when the user says so.
        if (!omitir && f.omitido && f.quizas_entregado &&
            !dialogos().preguntar(this, QStringLiteral("Puede haberse entregado"),
                                  QStringLiteral("El correo a %1 (%2) se estaba entregando cuando el programa se "
                                                 "detuvo: no se sabe si llegó.\n\n¿Enviarlo otra vez? Si ya llegó, "
                                                 "el cliente lo recibirá dos veces.")
                                      .arg(f.razon_social, f.correos.join(QStringLiteral(", "))),
                                  {QStringLiteral("Enviarlo otra vez"), QStringLiteral("No enviarlo")}))
            continue;
        f.omitido = omitir;
        // An omission by the user replaces any earlier reason, such as having no documents;
        // including a row clears the reason.
        f.motivo_omision = omitir ? QStringLiteral("Omitido por el usuario") : QString();
        // A row included knowingly loses its possibly-delivered mark, so it is not asked about
        // again.
        if (!omitir) f.quizas_entregado = false;
    }
    pintar();
}

void PasoValidacion::exportar() {
    // The flag and the disabled button keep a second export from starting while one is running.
    if (m_exportando) return;
    const QString destino =
        dialogos().guardar_archivo(this, QStringLiteral("Guardar tabla de validación"),
                                   QDir(exports_dir()).filePath(excel::nombre_sugerido(QStringLiteral("validacion"))),
                                   QStringLiteral("Libro de Excel (*.xlsx)"));
    if (destino.isEmpty()) return;
    m_exportando = true;
    m_exportar->setEnabled(false);
    // The rows are copied, so edits made during the write cannot reach the background thread.
    const std::vector<FilaValidacion> filas = m_filas;
    en_segundo_plano<QString>(
        this, [destino, filas] { return excel::exportar_validacion(destino, filas); },
        [this](QString ruta) {
            m_exportando = false;
            m_exportar->setEnabled(true);
            // The message shows the path the exporter returns, with the platform's separators.
            m_mensaje->mostrar(QStringLiteral("Tabla exportada a ") + QDir::toNativeSeparators(ruta),
                               TipoMensaje::EXITO);
            Q_EMIT trabajo_terminado();
        },
        [this](const QString& error) {
            m_exportando = false;
            m_exportar->setEnabled(true);
            m_mensaje->mostrar(QStringLiteral("No se pudo exportar: ") + error, TipoMensaje::ERROR);
            Q_EMIT trabajo_terminado();
        });
}

}  // namespace tessivo::ui

/*
 * Shared table helpers for the screens. They set up views, size columns from a sample of their
 * content and share the viewport width among chosen columns. They also freeze the leading columns,
 * sort with natural Spanish ordering, and refill a view while keeping its selection.
 * `ajustar_columnas` and `repartir_ancho` both measure through `ancho_de_textos`. `repartir_ancho`
 * attaches at most one `AnchoFlexible` per table, and it recomputes widths on every viewport
 * resize. Model views, table items and tree items all sort through `menor`, where a value under
 * `ROL_ORDEN` takes precedence over the displayed text.
 */
#include "app/ui/tablas.h"

#include <QAbstractItemModel>
#include <QCollator>
#include <QEvent>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QItemSelectionModel>
#include <QScrollBar>
#include <QSortFilterProxyModel>
#include <QTableView>
#include <QTableWidget>
#include <QTreeWidget>

#include <algorithm>
#include <vector>

namespace tessivo::ui {

void preparar_tabla(QTableView* tabla, bool una_fila) {
    tabla->verticalHeader()->hide();
    tabla->setAlternatingRowColors(true);
    tabla->setSelectionBehavior(QAbstractItemView::SelectRows);
    tabla->setSelectionMode(una_fila ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
    tabla->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tabla->setWordWrap(false);
    tabla->horizontalHeader()->setHighlightSections(false);
}

// Every column is reset to Interactive first, so one stretched by an earlier call but absent from
// `estiradas` stops stretching.
void estirar_solo(QTableView* tabla, std::initializer_list<int> estiradas) {
    QHeaderView* h = tabla->horizontalHeader();
    for (int c = 0; c < h->count(); ++c) h->setSectionResizeMode(c, QHeaderView::Interactive);
    for (int c : estiradas) h->setSectionResizeMode(c, QHeaderView::Stretch);
}

namespace {

// Added to each measured text width, together with any icon width.
constexpr int RELLENO = 22;  // the item's padding and the grid

// The width of column `c`'s header and of the texts (and icons) of its first rows.
int ancho_de_textos(QTableView* tabla, int c) {
    // Only the first 50 rows are sampled. The icon width comes from the first sampled cell whose
    // icon reports a size, plus 6 pixels.
    constexpr int FILAS_MUESTRA = 50;
    constexpr int MEDIDAS = 3;  // the longest texts of the sample, by characters, are measured
    const QFontMetrics medida(tabla->font());
    const QAbstractItemModel* m = tabla->model();
    const int filas = std::min(m->rowCount(), FILAS_MUESTRA);
    std::vector<QString> textos;
    textos.reserve(size_t(filas));
    int icono = 0;
    for (int r = 0; r < filas; ++r) {
        const QModelIndex i = m->index(r, c);
        textos.push_back(i.data().toString());
        const QVariant v = i.data(Qt::DecorationRole);
        if (!icono && v.canConvert<QIcon>()) {
            const QList<QSize> tamanos = qvariant_cast<QIcon>(v).availableSizes();
            if (!tamanos.isEmpty()) icono = tamanos.first().width() + 6;
        }
    }
    // Shaping a text is what costs; a text's width follows its length
    // closely enough to pick the few worth measuring.
    const size_t n = std::min(textos.size(), size_t(MEDIDAS));
    // Sorts only the longest texts to the front. With lengths 40, 12, 38 and 5, the texts of
    // lengths 40, 38 and 12 get measured. The result is never narrower than the header's own hint.
    std::partial_sort(textos.begin(), textos.begin() + qsizetype(n), textos.end(),
                      [](const QString& a, const QString& b) { return a.size() > b.size(); });
    int ancho = tabla->horizontalHeader()->sectionSizeHint(c);
    for (size_t k = 0; k < n; ++k) ancho = std::max(ancho, medida.horizontalAdvance(textos[k]) + RELLENO + icono);
    return ancho;
}

// Keeps the flexible columns' share up to date as the table is resized.
class AnchoFlexible : public QObject {
public:
    // The viewport is watched, not the table: the table's own resize event
    // comes before the viewport takes its new width.
    explicit AnchoFlexible(QTableView* tabla) : QObject(tabla), m_tabla(tabla), m_viewport(tabla->viewport()) {
        // The object is a child of the table, so it is destroyed with it.
        m_viewport->installEventFilter(this);
    }

    // `columnas` and `deseados` are parallel lists of equal length; `repartir` indexes both by the
    // same position.
    void fijar(std::vector<int> columnas, std::vector<int> deseados, int minimo) {
        m_columnas = std::move(columnas);
        m_deseados = std::move(deseados);
        m_minimo = minimo;
        aplicar();
    }

    bool eventFilter(QObject* objeto, QEvent* evento) override {
        // The viewport kept, not asked for: its children's events still
        // arrive while the table is being destroyed.
        if (objeto == m_viewport && evento->type() == QEvent::Resize) aplicar();
        return false;
    }

private:
    // Widening a column may show or hide a scroll bar, which resizes the
    // viewport from inside this call: the sharing is then done again, to
    // the viewport's last width, once the current one is over.
    void aplicar() {
        // Re-entry only marks that another pass is needed. At most three passes run, so a scroll
        // bar that keeps appearing and disappearing cannot loop forever.
        if (m_aplicando) {
            m_otra_vez = true;
            return;
        }
        m_aplicando = true;
        for (int vuelta = 0; vuelta < 3; ++vuelta) {
            m_otra_vez = false;
            repartir();
            if (!m_otra_vez) break;
        }
        m_aplicando = false;
    }

    void repartir() {
        QHeaderView* h = m_tabla->horizontalHeader();
        // `fijas` sums the widths of the visible columns that are not flexible; `libre` is what
        // remains of the viewport for the flexible ones.
        const int total = m_tabla->model() ? m_tabla->model()->columnCount() : 0;
        int fijas = 0;
        for (int c = 0; c < total; ++c)
            if (!h->isSectionHidden(c) && std::find(m_columnas.begin(), m_columnas.end(), c) == m_columnas.end())
                fijas += h->sectionSize(c);
        int deseado = 0;
        for (int d : m_deseados) deseado += d;
        const int libre = m_tabla->viewport()->width() - fijas;
        const int n = int(m_columnas.size());
        std::vector<int> anchos(size_t(n), 0);
        // With room, each its width and an equal part of the rest; short of
        // it, each its least width and what is left, in the order given, up
        // to its width; shorter still, the least widths (and a scroll bar).
        const int minimos = n * m_minimo;
        // Example: with `libre` 400, desired widths 150 and 100, and a minimum of 80, the widths
        // are 225 and 175. With `libre` 200, the first gets 80 plus min(40, 70) = 120 and the
        // second 80. With `libre` 100, both get 80 and the table scrolls. When there are no
        // flexible columns, the loop never runs, so there is no division by zero.
        int sobra = std::max(0, libre - minimos);
        int dado = 0;
        for (int k = 0; k < n; ++k) {
            const int quiere = m_deseados[size_t(k)];
            int ancho = m_minimo;
            if (libre >= deseado) {
                ancho = quiere + (libre - deseado) / n;
            } else {
                const int mas = std::min(sobra, quiere - m_minimo);
                ancho += mas;
                sobra -= mas;
            }
            // The last column takes whatever the others left, so the widths add up exactly to
            // `libre` when it covers the minimums.
            if (k == n - 1 && libre >= minimos) ancho = std::max(m_minimo, libre - dado);  // the rounding's pixels too
            dado += ancho;
            anchos[size_t(k)] = ancho;
        }
        for (int k = 0; k < n; ++k)
            if (m_columnas[size_t(k)] < total) h->resizeSection(m_columnas[size_t(k)], anchos[size_t(k)]);
    }

    QTableView* m_tabla;
    QWidget* m_viewport;
    std::vector<int> m_columnas;
    std::vector<int> m_deseados;
    int m_minimo = 0;
    bool m_aplicando = false;
    bool m_otra_vez = false;
};

}  // namespace

// Assumes the model is already set. Only Interactive columns are resized, so stretched or fixed
// columns keep their mode and width.
void ajustar_columnas(QTableView* tabla) {
    tabla->ensurePolished();
    QHeaderView* h = tabla->horizontalHeader();
    for (int c = 0; c < tabla->model()->columnCount(); ++c)
        if (h->sectionResizeMode(c) == QHeaderView::Interactive) h->resizeSection(c, ancho_de_textos(tabla, c));
}

// Each desired width is its measured width clamped to [minimo, maximo]. An existing
// `AnchoFlexible` on the table is reused, so repeated calls replace the settings instead of
// stacking filters.
void repartir_ancho(QTableView* tabla, std::initializer_list<int> flexibles, int minimo, int maximo) {
    tabla->ensurePolished();
    QHeaderView* h = tabla->horizontalHeader();
    std::vector<int> columnas, deseados;
    for (int c : flexibles) {
        h->setSectionResizeMode(c, QHeaderView::Interactive);
        columnas.push_back(c);
        deseados.push_back(std::clamp(ancho_de_textos(tabla, c), minimo, maximo));
    }
    AnchoFlexible* reparto = nullptr;
    for (QObject* hijo : tabla->children())
        if ((reparto = dynamic_cast<AnchoFlexible*>(hijo))) break;
    if (!reparto) reparto = new AnchoFlexible(tabla);
    reparto->fijar(std::move(columnas), std::move(deseados), minimo);
}

namespace {

// The `ROL_ORDEN` value, when present, is the sort key; otherwise the shown text is.
QVariant clave_de_orden(const QModelIndex& i) {
    QVariant v = i.data(ROL_ORDEN);
    return v.isValid() ? v : i.data(Qt::DisplayRole);
}

bool menor(const QVariant& a, const QVariant& b) {
    // If either side is text, the collator decides. Otherwise `QVariant::compare` decides, and an
    // unordered result, such as mismatched types, falls back to comparing the text forms.
    const bool textos = a.typeId() == QMetaType::QString || b.typeId() == QMetaType::QString;
    if (!textos) {
        const QPartialOrdering orden = QVariant::compare(a, b);
        if (orden != QPartialOrdering::Unordered) return orden == QPartialOrdering::Less;
    }
    // "Cliente 10" after "Cliente 9", "álamo" beside "alamo".
    static const QCollator natural = [] {
        QCollator c(QLocale(QLocale::Spanish, QLocale::Mexico));
        c.setNumericMode(true);
        c.setCaseSensitivity(Qt::CaseInsensitive);
        return c;
    }();
    return natural.compare(a.toString(), b.toString()) < 0;
}

class ProxyOrden : public QSortFilterProxyModel {
public:
    using QSortFilterProxyModel::QSortFilterProxyModel;

protected:
    bool lessThan(const QModelIndex& a, const QModelIndex& b) const override {
        return menor(clave_de_orden(a), clave_de_orden(b));
    }
};

// Every index of the model, depth first.
template <class F>
void recorrer(const QAbstractItemModel* m, const QModelIndex& padre, const F& f) {
    // Visits only column 0 of each row, parent before children.
    for (int r = 0; r < m->rowCount(padre); ++r) {
        const QModelIndex i = m->index(r, 0, padre);
        f(i);
        if (m->hasChildren(i)) recorrer(m, i, f);
    }
}

// A second view laid over the table's left edge that shows its first `m_n` columns. It shares the
// table's model and selection model and mirrors its widths, row heights, sorting and vertical
// scroll.
class ColumnasFijas : public QObject {
public:
    ColumnasFijas(QTableView* tabla, int columnas) : QObject(tabla), m_tabla(tabla), m_n(columnas) {
        // The overlay is a child of the table; stacking the viewport under it keeps the overlay
        // drawn above the scrolled cells.
        m_fija = new QTableView(tabla);
        m_fija->setObjectName(tabla->objectName() + QStringLiteral("_fijas"));
        m_fija->setModel(tabla->model());
        m_fija->setSelectionModel(tabla->selectionModel());
        m_fija->setFocusPolicy(Qt::NoFocus);
        m_fija->verticalHeader()->hide();
        m_fija->setFrameShape(QFrame::NoFrame);
        m_fija->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_fija->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        m_fija->setVerticalScrollMode(tabla->verticalScrollMode());
        m_fija->setSelectionBehavior(tabla->selectionBehavior());
        m_fija->setSelectionMode(tabla->selectionMode());
        m_fija->setEditTriggers(QAbstractItemView::NoEditTriggers);
        m_fija->setAlternatingRowColors(tabla->alternatingRowColors());
        m_fija->setWordWrap(false);
        m_fija->setTextElideMode(tabla->textElideMode());
        m_fija->setContextMenuPolicy(tabla->contextMenuPolicy());
        m_fija->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
        m_fija->horizontalHeader()->setHighlightSections(false);
        m_fija->horizontalHeader()->setSectionsClickable(true);
        m_fija->horizontalHeader()->setSortIndicatorShown(tabla->isSortingEnabled());
        m_fija->horizontalHeader()->setSortIndicator(tabla->horizontalHeader()->sortIndicatorSection(),
                                                     tabla->horizontalHeader()->sortIndicatorOrder());
        m_fija->setStyleSheet(QStringLiteral("QTableView { border: none; border-right: 1px solid #C9CED6; }"));
        m_tabla->viewport()->stackUnder(m_fija);
        m_fija->hide();

        QHeaderView* h = tabla->horizontalHeader();
        // Widths of frozen columns are copied as the user drags them, and the overlay's width
        // follows.
        connect(h, &QHeaderView::sectionResized, this, [this](int c, int, int ancho) {
            if (c < m_n) m_fija->setColumnWidth(c, ancho);
            geometria();
        });
        connect(tabla->verticalHeader(), &QHeaderView::sectionResized, this,
                [this](int r, int, int alto) { m_fija->setRowHeight(r, alto); });
        connect(h, &QHeaderView::sortIndicatorChanged, this,
                [this](int c, Qt::SortOrder o) { m_fija->horizontalHeader()->setSortIndicator(c, o); });
        // A click on the overlay's header sorts the main table. The same column toggles ascending
        // to descending; any other column starts ascending.
        connect(m_fija->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) {
            if (!m_tabla->isSortingEnabled()) return;
            QHeaderView* cab = m_tabla->horizontalHeader();
            const bool misma = cab->sortIndicatorSection() == c;
            const Qt::SortOrder o =
                misma && cab->sortIndicatorOrder() == Qt::AscendingOrder ? Qt::DescendingOrder : Qt::AscendingOrder;
            m_tabla->sortByColumn(c, o);
        });
        // Each scroll bar drives the other. `setValue` with an unchanged value emits nothing, so
        // the pair settles after one round.
        connect(m_fija->verticalScrollBar(), &QAbstractSlider::valueChanged, tabla->verticalScrollBar(),
                &QAbstractSlider::setValue);
        connect(tabla->verticalScrollBar(), &QAbstractSlider::valueChanged, m_fija->verticalScrollBar(),
                &QAbstractSlider::setValue);
        connect(tabla->horizontalScrollBar(), &QAbstractSlider::valueChanged, this, [this] { geometria(); });
        connect(tabla->horizontalScrollBar(), &QAbstractSlider::rangeChanged, this, [this] { geometria(); });
        // Context-menu and double-click requests on the overlay are re-emitted from the table, so
        // screens connect only to the table.
        connect(m_fija, &QWidget::customContextMenuRequested, tabla,
                [this](const QPoint& p) { Q_EMIT m_tabla->customContextMenuRequested(p); });
        connect(m_fija, &QAbstractItemView::doubleClicked, tabla,
                [this](const QModelIndex& i) { Q_EMIT m_tabla->doubleClicked(i); });
        QAbstractItemModel* m = tabla->model();
        // Any structural change to the model re-hides the non-frozen columns and re-copies the
        // frozen widths.
        connect(m, &QAbstractItemModel::modelReset, this, [this] { solo_las_fijas(); });
        connect(m, &QAbstractItemModel::layoutChanged, this, [this] { solo_las_fijas(); });
        connect(m, &QAbstractItemModel::columnsInserted, this, [this] { solo_las_fijas(); });
        connect(m, &QAbstractItemModel::columnsRemoved, this, [this] { solo_las_fijas(); });
        tabla->viewport()->installEventFilter(this);
        solo_las_fijas();
    }

    QTableView* vista() const { return m_fija; }

    bool eventFilter(QObject* objeto, QEvent* evento) override {
        if (objeto == m_tabla->viewport() && evento->type() == QEvent::Resize) geometria();
        return false;
    }

private:
    void solo_las_fijas() {
        const int total = m_tabla->model()->columnCount();
        for (int c = 0; c < total; ++c) {
            m_fija->setColumnHidden(c, c >= m_n);
            if (c < m_n) m_fija->setColumnWidth(c, m_tabla->columnWidth(c));
        }
        geometria();
    }

    // Shown only while the table is scrolled: unscrolled, the table's own
    // columns are in place.
    void geometria() {
        // Width is the sum of the frozen columns plus 1 for the right border; height covers the
        // header and the viewport.
        int ancho = 0;
        for (int c = 0; c < m_n && c < m_tabla->model()->columnCount(); ++c) ancho += m_tabla->columnWidth(c);
        const int marco = m_tabla->frameWidth();
        const int izquierda = m_tabla->verticalHeader()->isVisible() ? m_tabla->verticalHeader()->width() : 0;
        m_fija->horizontalHeader()->setFixedHeight(m_tabla->horizontalHeader()->height());
        m_fija->setGeometry(izquierda + marco, marco, ancho + 1,
                            m_tabla->viewport()->height() + m_tabla->horizontalHeader()->height());
        m_fija->verticalScrollBar()->setValue(m_tabla->verticalScrollBar()->value());
        // Shown only once the table is scrolled horizontally.
        m_fija->setVisible(m_tabla->horizontalScrollBar()->value() > 0);
    }

    QTableView* m_tabla;
    QTableView* m_fija;
    int m_n;
};

}  // namespace

// The overlay and its controller are owned by the table; the overlay is returned so the caller can
// style it.
QTableView* fijar_columnas(QTableView* tabla, int columnas) { return (new ColumnasFijas(tabla, columnas))->vista(); }

// The proxy is owned by the table. An indicator of -1 keeps the model's row order until a header
// is clicked.
QSortFilterProxyModel* ordenar_por_columnas(QTableView* tabla, QAbstractItemModel* modelo) {
    auto* proxy = new ProxyOrden(tabla);
    proxy->setSourceModel(modelo);
    tabla->setModel(proxy);
    // Until the user picks a column the rows keep the model's own order.
    tabla->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    tabla->setSortingEnabled(true);
    return proxy;
}

// Table items compare their `ROL_ORDEN` values when set, falling back to display text per side.
bool CeldaOrdenable::operator<(const QTableWidgetItem& otra) const {
    QVariant a = data(ROL_ORDEN), b = otra.data(ROL_ORDEN);
    if (!a.isValid()) a = data(Qt::DisplayRole);
    if (!b.isValid()) b = otra.data(Qt::DisplayRole);
    return menor(a, b);
}

bool NodoOrdenable::operator<(const QTreeWidgetItem& otro) const {
    // Tree items compare in the tree's current sort column, or in column 0 when not yet in a tree.
    const int c = treeWidget() ? treeWidget()->sortColumn() : 0;
    QVariant a = data(c, ROL_ORDEN), b = otro.data(c, ROL_ORDEN);
    if (!a.isValid()) a = data(c, Qt::DisplayRole);
    if (!b.isValid()) b = otro.data(c, Qt::DisplayRole);
    return menor(a, b);
}

// Records the `rol_id` values of the selected rows (read from column 0) and of the current row,
// runs `recargar`, then reselects rows at any depth whose id was recorded. It returns false when
// nothing was selected before or no recorded id survives the refill.
bool recargar_conservando(QAbstractItemView* vista, int rol_id, const std::function<void()>& recargar) {
    QVariantList ids;
    QVariant actual;
    if (QItemSelectionModel* sel = vista->selectionModel()) {
        for (const QModelIndex& i : sel->selectedRows()) ids << i.data(rol_id);
        actual = sel->currentIndex().siblingAtColumn(0).data(rol_id);
    }
    // A widget table or tree sorts each item of the sorted column as it is
    // inserted, which scrambles a refill: it is refilled unsorted and sorted
    // once at the end, by the same column.
    auto* widget_tabla = qobject_cast<QTableWidget*>(vista);
    auto* arbol = qobject_cast<QTreeWidget*>(vista);
    QHeaderView* cabecera = widget_tabla ? widget_tabla->horizontalHeader() : arbol ? arbol->header() : nullptr;
    const bool ordenaba = widget_tabla ? widget_tabla->isSortingEnabled() : arbol && arbol->isSortingEnabled();
    // Sorting is paused only when a sort column has been chosen; an indicator of -1 means the rows
    // were never sorted.
    const bool reordenar = ordenaba && cabecera->sortIndicatorSection() >= 0;
    auto ordenar = [&](bool si) {
        if (widget_tabla) widget_tabla->setSortingEnabled(si);
        if (arbol) arbol->setSortingEnabled(si);
    };
    if (reordenar) ordenar(false);

    recargar();

    // Enabling sorts by the header's indicator, which is kept meanwhile.
    if (reordenar) ordenar(true);
    QItemSelectionModel* sel = vista->selectionModel();
    const QAbstractItemModel* m = vista->model();
    if (!sel || !m || ids.isEmpty()) return false;
    QItemSelection seleccion;
    QModelIndex primero, de_actual;
    recorrer(m, {}, [&](const QModelIndex& i) {
        const QVariant id = i.data(rol_id);
        if (!id.isValid() || !ids.contains(id)) return;
        // The selection spans from column 0 to the row's last column.
        seleccion.select(i, i.siblingAtColumn(m->columnCount(i.parent()) - 1));
        if (!primero.isValid()) primero = i;
        if (id == actual) de_actual = i;
    });
    if (seleccion.isEmpty()) return false;
    // NoUpdate moves the current row without touching the selection, which the next line replaces
    // in one step.
    sel->setCurrentIndex(de_actual.isValid() ? de_actual : primero, QItemSelectionModel::NoUpdate);
    sel->select(seleccion, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    vista->scrollTo(de_actual.isValid() ? de_actual : primero);
    return true;
}

}  // namespace tessivo::ui

#pragma once
// How the screens' model/view tables look and size their columns.
#include <QTableWidgetItem>
#include <QTreeWidgetItem>

#include <functional>
#include <initializer_list>

class QAbstractItemModel;
class QAbstractItemView;
class QSortFilterProxyModel;
class QTableView;

namespace tessivo::ui {

// No row numbers, alternating colours, whole-row selection (one row or
// several), never editable, one line per cell.
void preparar_tabla(QTableView* tabla, bool una_fila);

// The listed columns share the spare width; the others are sized by
// `ajustar_columnas`.
void estirar_solo(QTableView* tabla, std::initializer_list<int> estiradas);

// Sizes each column that does not stretch to its header and the texts (and
// icons) of its first rows, measured with the table's font. The view's own
// sizing to contents asks the style sheet for every cell, which made it most
// of the cost of filling a long table; the texts of a column have the same
// shape row after row (dates, counters, RFCs), so a sample of rows says enough.
void ajustar_columnas(QTableView* tabla);

// The `flexibles` columns share the width the others leave: each is given
// its texts' width (no less than `minimo`, no more than `maximo`) and the
// spare width in equal parts; with too little left, what there is goes to
// them in the order given (the most telling first), each at least `minimo`
// and its header's width, and below that the table scrolls. Called after a
// refill; the table's resizing shares the width again by itself.
void repartir_ancho(QTableView* tabla, std::initializer_list<int> flexibles, int minimo = 90, int maximo = 320);

// The value a cell sorts by when its text does not order as its value does
// (dates written day first, sizes with their unit). Without it a column sorts
// by its text, numbers inside it by value, ignoring case and accents.
inline constexpr int ROL_ORDEN = Qt::UserRole + 64;

// Puts a sorting proxy between the view and `modelo` and lets the headers
// sort. The proxy sorts again whenever the model is refilled, so the order
// the user chose outlives a reload; indexes of the view are the proxy's
// (`mapToSource` reaches the model's rows).
QSortFilterProxyModel* ordenar_por_columnas(QTableView* tabla, QAbstractItemModel* modelo);

// A QTableWidget cell that sorts as the proxy above does.
class CeldaOrdenable : public QTableWidgetItem {
public:
    using QTableWidgetItem::QTableWidgetItem;
    bool operator<(const QTableWidgetItem& otra) const override;
};

// A QTreeWidget item that sorts as the proxy above does.
class NodoOrdenable : public QTreeWidgetItem {
public:
    using QTreeWidgetItem::QTreeWidgetItem;
    bool operator<(const QTreeWidgetItem& otro) const override;
};

// Fills a table again keeping what the user chose: the column it is sorted by
// and the rows selected, found again by the id each row carries in its first
// column under `rol_id` (a row number points at another row once the rows
// change). Trees are walked whole. Returns whether some selected row came back.
bool recargar_conservando(QAbstractItemView* vista, int rol_id, const std::function<void()>& recargar);

// Keeps the first `columnas` columns in sight when the table scrolls
// sideways: a second view over the same model and selection is laid over
// them while the table is scrolled. Clicks, the context menu and sorting
// through it act on the table. Returns that view.
QTableView* fijar_columnas(QTableView* tabla, int columnas);

}  // namespace tessivo::ui

#include "app/ui/tablas.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QTableView>

#include <algorithm>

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

void estirar_solo(QTableView* tabla, std::initializer_list<int> estiradas) {
    QHeaderView* h = tabla->horizontalHeader();
    for (int c = 0; c < h->count(); ++c) h->setSectionResizeMode(c, QHeaderView::Interactive);
    for (int c : estiradas) h->setSectionResizeMode(c, QHeaderView::Stretch);
}

void ajustar_columnas(QTableView* tabla) {
    constexpr int FILAS_MUESTRA = 50;
    constexpr int RELLENO = 22;  // the item's padding and the grid
    tabla->ensurePolished();
    QHeaderView* h = tabla->horizontalHeader();
    const QFontMetrics medida(tabla->font());
    const QAbstractItemModel* m = tabla->model();
    const int filas = std::min(m->rowCount(), FILAS_MUESTRA);
    for (int c = 0; c < m->columnCount(); ++c) {
        if (h->sectionResizeMode(c) != QHeaderView::Interactive) continue;
        int ancho = h->sectionSizeHint(c);
        for (int r = 0; r < filas; ++r)
            ancho = std::max(ancho, medida.horizontalAdvance(m->index(r, c).data().toString()) + RELLENO);
        h->resizeSection(c, ancho);
    }
}

} // namespace tessivo::ui

#include "app/ui/tablas.h"

#include <QAbstractItemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QIcon>
#include <QTableView>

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

void estirar_solo(QTableView* tabla, std::initializer_list<int> estiradas) {
    QHeaderView* h = tabla->horizontalHeader();
    for (int c = 0; c < h->count(); ++c) h->setSectionResizeMode(c, QHeaderView::Interactive);
    for (int c : estiradas) h->setSectionResizeMode(c, QHeaderView::Stretch);
}

void ajustar_columnas(QTableView* tabla) {
    constexpr int FILAS_MUESTRA = 50;
    constexpr int MEDIDAS = 3;   // the longest texts of the sample, by characters, are measured
    constexpr int RELLENO = 22;  // the item's padding and the grid
    tabla->ensurePolished();
    QHeaderView* h = tabla->horizontalHeader();
    const QFontMetrics medida(tabla->font());
    const QAbstractItemModel* m = tabla->model();
    const int filas = std::min(m->rowCount(), FILAS_MUESTRA);
    std::vector<QString> textos;
    for (int c = 0; c < m->columnCount(); ++c) {
        if (h->sectionResizeMode(c) != QHeaderView::Interactive) continue;
        textos.clear();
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
        std::partial_sort(textos.begin(), textos.begin() + qsizetype(n), textos.end(),
                          [](const QString& a, const QString& b) { return a.size() > b.size(); });
        int ancho = h->sectionSizeHint(c);
        for (size_t k = 0; k < n; ++k) ancho = std::max(ancho, medida.horizontalAdvance(textos[k]) + RELLENO + icono);
        h->resizeSection(c, ancho);
    }
}

}  // namespace tessivo::ui

#pragma once
// How the screens' table views look and size their columns.
#include <initializer_list>

class QTableView;

namespace tessivo::ui {

// No row numbers, alternating rows, whole-row selection (one row or several),
// no editing in place, no wrapping.
void preparar_tabla(QTableView* tabla, bool una_fila);

// The listed columns share the spare width; the others are sized by
// `ajustar_columnas`.
void estirar_solo(QTableView* tabla, std::initializer_list<int> estiradas);

// Sizes each column that does not stretch to its header and the texts of its
// first rows, measured with the table's font. The view's own sizing to
// contents asks the style sheet for every cell, which made it most of the
// cost of opening a long table; the texts of a column have the same shape
// row after row (dates, counters, RFCs), so a sample of rows says enough.
void ajustar_columnas(QTableView* tabla);

} // namespace tessivo::ui

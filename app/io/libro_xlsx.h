#pragma once
// Writes XLSX workbooks in the program's one style: a wine header row with
// bold white Calibri, frozen below row 1, whole numbers as numeric cells and
// the column-width rule (longest text + 2, between 10 and 60).
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace tessivo::xlsx {

// Data rows a worksheet holds below its header row.
inline constexpr std::int64_t MAX_FILAS_DATOS = 1048575;
// "1,048,575": how the limit is written in messages.
QString con_miles(std::int64_t n);

// Empty cell, text cell or whole-number cell.
using Celda = std::variant<std::monostate, QString, std::int64_t>;

class Libro {
public:
    // Writing goes to a temporary file beside `ruta`; cerrar() moves it there.
    // With `memoria_constante` each row goes to disk as soon as the next one
    // starts, so a sheet of any length costs the memory of one row; the
    // cells read back the same (texts are stored in the cell rather than in
    // the workbook's shared table). Rows are only ever appended, so the one
    // rule of that mode, never going back to an earlier row, always holds.
    explicit Libro(const QString& ruta, bool memoria_constante = false);
    ~Libro();
    Libro(const Libro&) = delete;
    Libro& operator=(const Libro&) = delete;

    // Starts a sheet and writes its header row.
    void hoja(const QString& titulo, const QStringList& encabezados);
    // Appends one data row to the current sheet; `relleno` is an RGB colour
    // (0xD6F0DF) applied as a solid fill to every cell of the row. A row past
    // MAX_FILAS_DATOS throws ErrorExportacion.
    void fila(const std::vector<Celda>& celdas, std::optional<std::uint32_t> relleno = std::nullopt);
    // Finishes the file; throws ErrorExportacion when it cannot be written.
    void cerrar();

private:
    struct Impl;
    std::unique_ptr<Impl> m;
};

}  // namespace tessivo::xlsx

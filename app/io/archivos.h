#pragma once
// Small file helpers shared by the exports and the packages.
#include "app/error.h"

#include <QString>

namespace tessivo {

// A file could not be written or read while exporting or importing.
class ErrorExportacion : public ErrorTessivo {
public:
    using ErrorTessivo::ErrorTessivo;
};

// The destination with its last extension replaced by `extension` (".xlsx"),
// or with it added when the name has none.
QString con_extension(const QString& destino, const QString& extension);

// Same, but a name that already ends in `extension` (any letter case) is kept.
QString asegurar_extension(const QString& destino, const QString& extension);

// Writes a file whole or not at all: the content is produced into a temporary
// file beside the destination by `escribir(ruta_temporal)`, which then replaces
// the destination. Creates missing parent folders. Throws ErrorExportacion.
template <typename F>
void escribir_reemplazando(const QString& destino, F&& escribir);

// Non-template part of the above.
QString preparar_temporal(const QString& destino);
void reemplazar_con_temporal(const QString& temporal, const QString& destino);
void descartar_temporal(const QString& temporal);

template <typename F>
void escribir_reemplazando(const QString& destino, F&& escribir) {
    const QString tmp = preparar_temporal(destino);
    try {
        escribir(tmp);
    } catch (...) {
        descartar_temporal(tmp);
        throw;
    }
    reemplazar_con_temporal(tmp, destino);
}

}  // namespace tessivo

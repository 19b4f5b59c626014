#pragma once
// Spreadsheet exports: the batch history, one batch, the validation table
// and the client catalogue. Each returns the path actually written (the
// destination with the extension ".xlsx") and replaces a file already there.
// Errors (folder not writable, file open elsewhere, database) reach the caller.
#include "app/core/historial.h"
#include "app/core/validacion.h"

#include <QString>
#include <cstdint>
#include <vector>

namespace tessivo::excel {

inline constexpr const char* EXTENSION = ".xlsx";

QString exportar_historial(const QString& destino, const HistoryService* historial = nullptr);
QString exportar_lote(const QString& destino, std::int64_t envio_id, const HistoryService* historial = nullptr);
QString exportar_validacion(const QString& destino, const std::vector<FilaValidacion>& filas);
QString exportar_clientes(const QString& destino);

// prefix + "_" + yyyyMMdd_HHmm (local time) + ".xlsx": historial_20260712_1031.xlsx
QString nombre_sugerido(const QString& prefijo);

}  // namespace tessivo::excel

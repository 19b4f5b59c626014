#pragma once
// Delivery receipt of one batch as a landscape PDF in the firm's colours.
#include "app/core/historial.h"

#include <QDateTime>
#include <QString>
#include <cstdint>
#include <vector>

namespace tessivo {

// Finds the batch among the whole history, takes its items and writes the
// receipt. Returns the path written (extension ".pdf"). Throws ErrorExportacion
// ("No existe el lote 17") or the database's error.
QString exportar_acuse(const QString& destino, std::int64_t envio_id, const HistoryService* historial = nullptr);

// Lays out and writes the receipt from values already read.
QString escribir_acuse(const QString& destino, const ResumenLote& lote, const std::vector<DetalleItem>& items,
                       const QDateTime& generado = QDateTime::currentDateTime());

}  // namespace tessivo

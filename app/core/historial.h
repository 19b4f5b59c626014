#pragma once
// Read side of the batch history: flat summaries and details that outlive
// the unit of work in which they were read, so screens and exports never
// keep the database open.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>

namespace tessivo {

struct ResumenLote {
    std::int64_t id = 0;
    QString fecha;       // dd/MM/yyyy HH:mm of the start
    QString plantilla;
    QString tipo;        // "MASIVO" or "INDIVIDUAL"
    QString periodo;     // empty when the batch has none
    int total = 0;
    int exitosos = 0;
    int fallidos = 0;
    int omitidos = 0;
    bool cancelado = false;
};

struct DetalleItem {
    std::int64_t id = 0;
    QString rfc;
    QString razon_social;
    QString destinatarios;
    QString asunto;
    QString cuerpo;
    QString estado;      // EstadoItem text
    QString error;
    QString enviado_en;  // dd/MM/yyyy HH:mm, empty when not sent
    QStringList adjuntos;
};

// The history's date-and-time form: 12/07/2026 10:31 (empty for an invalid value).
QString fecha_historial(const QDateTime& momento);

} // namespace tessivo

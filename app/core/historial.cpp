#include "app/core/historial.h"

namespace tessivo {

QString fecha_historial(const QDateTime& momento) {
    if (!momento.isValid()) return {};
    return momento.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

} // namespace tessivo

#include "app/ui/trabajadores/actualizacion.h"

#include "app/error.h"

namespace tessivo::ui {

WorkerBuscarActualizacion::WorkerBuscarActualizacion(QString version, QObject* parent)
    : QThread(parent), m_version(std::move(version)) {}

WorkerBuscarActualizacion::~WorkerBuscarActualizacion() {
    requestInterruption();
    wait();
}

void WorkerBuscarActualizacion::run() {
    std::optional<InfoActualizacion> info;
    try {
        info = ServicioActualizaciones().buscar(m_version, [this] { return isInterruptionRequested(); });
    } catch (...) {
        // A failed check is silent: it reads as "no update".
        info.reset();
    }
    Q_EMIT terminado(info);
}

WorkerDescargarActualizacion::WorkerDescargarActualizacion(InfoActualizacion info, QObject* parent)
    : QThread(parent), m_info(std::move(info)) {}

WorkerDescargarActualizacion::~WorkerDescargarActualizacion() {
    requestInterruption();
    wait();
}

void WorkerDescargarActualizacion::run() {
    try {
        const QString ruta = ServicioActualizaciones().descargar(
            m_info, QString(), [this](qint64 escritos, qint64 total) { Q_EMIT progreso(escritos, total); },
            [this] { return isInterruptionRequested(); });
        Q_EMIT terminado(ruta);
    } catch (const std::exception& e) {
        Q_EMIT fallo(mensaje_de(e));
    } catch (...) {
        Q_EMIT fallo(QStringLiteral("Error desconocido durante la descarga."));
    }
}

} // namespace tessivo::ui

/*
 * Runs the two update workers. Each run() makes a fresh ServicioActualizaciones, makes one call to
 * it inside correr_atrapando and reports through signals. The service is handed a callback that
 * polls isInterruptionRequested, which each destructor raises before it waits for the thread.
 */
#include "app/ui/trabajadores/actualizacion.h"

#include "app/ui/trabajadores/tipos.h"

namespace tessivo::ui {

WorkerBuscarActualizacion::WorkerBuscarActualizacion(QString version, QObject* parent)
    : QThread(parent), m_version(std::move(version)) {}

WorkerBuscarActualizacion::~WorkerBuscarActualizacion() {
    // Raising the interruption first lets the service give up its network work, so the wait below
    // ends rather than lasting as long as a slow server.
    requestInterruption();
    wait();
}

void WorkerBuscarActualizacion::run() {
    std::optional<InfoActualizacion> info;
    // A failed check is silent: it reads as "no update".
    const auto error = correr_atrapando(
        [&] { info = ServicioActualizaciones().buscar(m_version, [this] { return isInterruptionRequested(); }); });
    if (error) info.reset();
    Q_EMIT terminado(info);
}

WorkerDescargarActualizacion::WorkerDescargarActualizacion(InfoActualizacion info, QObject* parent)
    : QThread(parent), m_info(std::move(info)) {}

WorkerDescargarActualizacion::~WorkerDescargarActualizacion() {
    requestInterruption();
    wait();
}

void WorkerDescargarActualizacion::run() {
    QString ruta;
    // `ruta` is assigned only when descargar returns, so after an error it stays empty and is
    // never emitted.
    const std::optional<QString> error = correr_atrapando([&] {
        ruta = ServicioActualizaciones().descargar(
            m_info, QString(), [this](qint64 escritos, qint64 total) { Q_EMIT progreso(escritos, total); },
            [this] { return isInterruptionRequested(); });
    });
    // Exactly one of `fallo` and `terminado` is emitted per run.
    if (error)
        Q_EMIT fallo(*error);
    else
        Q_EMIT terminado(ruta);
}

}  // namespace tessivo::ui

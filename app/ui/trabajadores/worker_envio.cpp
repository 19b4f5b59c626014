/*
 * Sends a prepared batch on a worker thread through a shared SendService. Construction arms the
 * service's cancel event, and cancelar raises it from any thread. run() calls enviar_lote once and
 * forwards each per-message progress as a signal, then ends with `terminado` or `fallo`.
 */
#include "app/ui/trabajadores/worker_envio.h"

namespace tessivo::ui {

WorkerEnvio::WorkerEnvio(std::shared_ptr<SendService> servicio, std::vector<PreparadoEnvio> preparados,
                         std::optional<Plantilla> plantilla, TipoEnvio tipo_envio, std::optional<QString> periodo,
                         QString password, std::vector<FilaValidacion> omitidos, QObject* parent)
    : QThread(parent),
      m_servicio(std::move(servicio)),
      m_preparados(std::move(preparados)),
      m_plantilla(std::move(plantilla)),
      m_tipo(tipo_envio),
      m_periodo(std::move(periodo)),
      m_password(std::move(password)),
      m_omitidos(std::move(omitidos)) {
    registrar_tipos_de_trabajadores();
    // Arming happens here, on the constructing thread; run() does not arm the event again.
    m_servicio->armar();
}

WorkerEnvio::~WorkerEnvio() {
    // Only a running batch is cancelled. Destroying an idle or finished worker leaves the shared
    // service's cancel event untouched.
    if (isRunning()) cancelar();
    wait();
}

void WorkerEnvio::cancelar() { m_servicio->cancelar(); }

void WorkerEnvio::run() {
    ResumenEnvio resumen;
    const auto error = correr_atrapando([&] {
        // All the arguments are the worker's own const copies. The omitted rows go to the service
        // with the rest, and each progress report becomes a queued signal.
        resumen = m_servicio->enviar_lote(
            m_preparados, m_plantilla, m_tipo, m_periodo, m_password,
            [this](const ProgresoEnvio& p) { Q_EMIT progreso(p); }, m_omitidos);
    });
    if (error)
        Q_EMIT fallo(*error);
    else
        Q_EMIT terminado(resumen);
}

}  // namespace tessivo::ui

#include "app/ui/trabajadores/worker_envio.h"

#include <algorithm>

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
    // The worker is made when the user confirms the batch: that is where a new
    // run is armed, so a cancel from now on (even before run()) is honoured.
    if (m_servicio) m_servicio->armar();
}

WorkerEnvio::~WorkerEnvio() {
    if (isRunning()) cancelar();
    wait();
}

void WorkerEnvio::cancelar() {
    m_cancelado.store(true);
    m_servicio->cancelar();
}

void WorkerEnvio::run() {
    ResumenEnvio resumen;
    const auto error = correr_atrapando([&] {
        // A cancel that came before the thread got here: nothing goes out and
        // nothing is recorded.
        if (m_cancelado.load()) {
            const auto tope = static_cast<size_t>(std::max(0, m_servicio->ajustes().limites.tope_por_lote));
            resumen.total = static_cast<int>(std::min(m_preparados.size(), tope));
            resumen.omitidos = static_cast<int>(m_omitidos.size());
            resumen.cancelado = true;
            return;
        }
        resumen = m_servicio->enviar_lote(
            m_preparados, m_plantilla, m_tipo, m_periodo, m_password,
            [this](const ProgresoEnvio& p) { Q_EMIT progreso(p); }, m_omitidos);
    });
    if (error) Q_EMIT fallo(*error);
    else Q_EMIT terminado(resumen);
}

} // namespace tessivo::ui

/*
 * Runs one vault operation on its own thread. The optional origins given at construction choose
 * importar or reclasificar. Progress is forwarded as a signal, and the atomic cancel flag reaches
 * the service through the Cancelado callback that it polls.
 */
#include "app/ui/trabajadores/worker_boveda.h"

namespace tessivo::ui {

WorkerBoveda::WorkerBoveda(std::shared_ptr<BovedaService> servicio, std::optional<QStringList> origenes, bool mover,
                           QObject* parent)
    : QThread(parent), m_servicio(std::move(servicio)), m_origenes(std::move(origenes)), m_mover(mover) {
    // The meta-types must be registered before the queued `terminado` carries a ResultadoBoveda
    // across threads.
    registrar_tipos_de_trabajadores();
}

WorkerBoveda::~WorkerBoveda() {
    // Setting the flag before wait() lets the service stop at its next file, so destruction does
    // not wait out a whole run.
    cancelar();
    wait();
}

void WorkerBoveda::run() {
    ResultadoBoveda resultado;
    const auto error = correr_atrapando([&] {
        const Progreso avisar = [this](int actual, int total, const QString& archivo) {
            Q_EMIT progreso(actual, total, archivo);
        };
        const Cancelado cancelado = [this] { return m_cancelado.load(); };
        // The `true` passed to importar is the sub-folders option that the constructor documents.
        resultado = m_origenes ? m_servicio->importar(*m_origenes, m_mover, true, avisar, cancelado)
                               : m_servicio->reclasificar(avisar, cancelado);
    });
    if (error)
        Q_EMIT fallo(*error);
    else
        Q_EMIT terminado(resultado);
}

}  // namespace tessivo::ui

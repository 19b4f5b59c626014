#include "app/ui/trabajadores/worker_emparejamiento.h"

namespace tessivo::ui {

WorkerEmparejamiento::WorkerEmparejamiento(QStringList origenes, bool recursivo, QStringList rfcs_esperados,
                                           bool usar_cache, QObject* parent)
    : QThread(parent),
      m_origenes(std::move(origenes)),
      m_recursivo(recursivo),
      m_rfcs(std::move(rfcs_esperados)),
      m_servicio(usar_cache) {
    registrar_tipos_de_trabajadores();
}

WorkerEmparejamiento::~WorkerEmparejamiento() {
    cancelar();
    wait();
}

void WorkerEmparejamiento::run() {
    ResultadoEmparejamiento resultado;
    const auto error = correr_atrapando([&] {
        resultado = m_servicio.emparejar(
            m_origenes, m_recursivo, m_rfcs,
            [this](int actual, int total, const QString& archivo) { Q_EMIT progreso(actual, total, archivo); },
            [this] { return m_cancelado.load(); });
    });
    if (error)
        Q_EMIT fallo(*error);
    else
        Q_EMIT terminado(resultado);
}

}  // namespace tessivo::ui

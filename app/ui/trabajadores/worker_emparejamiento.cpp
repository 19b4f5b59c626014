/*
 * Reads and matches PDFs on a worker thread, then optionally completes the result from earlier
 * months of the vault. completar_desde_boveda must be called before start(): it sets the optional
 * vault root that run() checks once matching is done. Both stages share one progress signal and
 * one atomic cancel flag. The run ends with `terminado` or `fallo`.
 */
#include "app/ui/trabajadores/worker_emparejamiento.h"

#include "app/core/boveda.h"

namespace tessivo::ui {

WorkerEmparejamiento::WorkerEmparejamiento(QStringList origenes, bool recursivo, QStringList rfcs_esperados,
                                           bool usar_cache, QObject* parent)
    : QThread(parent),
      m_origenes(std::move(origenes)),
      m_recursivo(recursivo),
      m_rfcs(std::move(rfcs_esperados)),
      m_servicio(usar_cache) {
    // Registration lets the queued `terminado` carry a ResultadoEmparejamiento across threads.
    registrar_tipos_de_trabajadores();
}

WorkerEmparejamiento::~WorkerEmparejamiento() {
    cancelar();
    wait();
}

void WorkerEmparejamiento::completar_desde_boveda(const QString& raiz, const QDate& periodo,
                                                  std::vector<TipoDoc> tipos) {
    // Setting the root is what turns on the second stage. These members are read by run() on the
    // worker thread without any lock, which is why the call must come before start.
    m_raiz_boveda = raiz;
    m_periodo = periodo;
    m_tipos = std::move(tipos);
}

void WorkerEmparejamiento::run() {
    ResultadoEmparejamiento resultado;
    const auto error = correr_atrapando([&] {
        const Progreso avisar = [this](int actual, int total, const QString& archivo) {
            Q_EMIT progreso(actual, total, archivo);
        };
        const Cancelado cancelado = [this] { return m_cancelado.load(); };
        resultado = m_servicio.emparejar(m_origenes, m_recursivo, m_rfcs, avisar, cancelado);
        // The vault stage is skipped when a cancel arrived during matching, so the partial result
        // is reported as it stands.
        if (m_raiz_boveda && !cancelado()) {
            // A BovedaService for the given root is made on the worker thread for this run only.
            // It receives the expected RFCs, the period, the kinds and the worker's matching
            // service.
            BovedaService boveda(*m_raiz_boveda);
            boveda.completar_con_meses_anteriores(
                resultado, m_rfcs, m_periodo, m_tipos, m_servicio,
                [&](int actual, int total, const QString& rfc) {
                    // Progress in this stage names the RFC being completed instead of a file, with
                    // a suffix that marks the stage.
                    avisar(actual, total, rfc + QStringLiteral(" (meses anteriores de la bóveda)"));
                },
                cancelado);
        }
    });
    if (error)
        Q_EMIT fallo(*error);
    else
        Q_EMIT terminado(resultado);
}

}  // namespace tessivo::ui

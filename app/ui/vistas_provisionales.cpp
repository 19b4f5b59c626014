/*
 * Builds placeholder pages that show a header, a card with a notice and a trailing stretch, and
 * gives the vault page a real background job. VistaBovedaProvisional keeps at most one
 * WorkerBoveda in m_worker: iniciar creates and starts it, its signals feed the message strip, and
 * terminar clears the pointer, so a new run is accepted only after the finished or failed signal
 * has arrived. The close guard reads, cancels and awaits that same worker through the
 * TrabajoEnCurso overrides.
 */
#include "app/ui/vistas_provisionales.h"

#include "app/core/boveda.h"
#include "app/ui/trabajadores/worker_boveda.h"
#include "app/ui/widgets.h"

#include <QVBoxLayout>

namespace tessivo::ui {

VistaProvisional::VistaProvisional(const QString& titulo, const QString& subtitulo, QWidget* parent)
    : QWidget(parent) {
    auto* columna = new QVBoxLayout(this);
    columna->setContentsMargins(20, 18, 20, 18);
    columna->setSpacing(12);
    columna->addWidget(new EncabezadoVista(titulo, subtitulo));
    auto* tarjeta = new Tarjeta;
    tarjeta->agregar(etiqueta_suave(QStringLiteral("Esta seccion llega en la siguiente version del programa.")));
    columna->addWidget(tarjeta);
    columna->addStretch(1);
}

VistaBovedaProvisional::VistaBovedaProvisional(QWidget* parent)
    : VistaProvisional(QStringLiteral("Bóveda de documentos"),
                       QStringLiteral("Todas las constancias y opiniones en un solo lugar, ordenadas por RFC y por mes."),
                       parent),
      m_servicio(std::make_shared<BovedaService>()) {
    m_mensaje = new Mensaje;
    // Index 2 places the strip after the header (0) and the card (1), above the stretch.
    static_cast<QVBoxLayout*>(layout())->insertWidget(2, m_mensaje);
}

VistaBovedaProvisional::~VistaBovedaProvisional() = default;

void VistaBovedaProvisional::iniciar(std::optional<QStringList> origenes) {
    // A finished worker whose last signal is still queued counts as running:
    // its report must not land on the next run.
    if (m_worker) return;
    // Parented to the page, so the worker is also destroyed with it if no run has ended first.
    auto* worker = new WorkerBoveda(m_servicio, std::move(origenes), false, this);
    m_worker = worker;
    connect(worker, &WorkerBoveda::progreso, this, [this](int actual, int total, const QString& archivo) {
        m_mensaje->mostrar(QStringLiteral("Leyendo %1 de %2: %3").arg(actual).arg(total).arg(archivo));
    });
    connect(worker, &WorkerBoveda::terminado, this, [this](const ResultadoBoveda& r) {
        // A run counts as a warning if it was cancelled or left any skipped files, conflicts or
        // notices; only a clean run can show success, and a clean run without changes shows plain
        // info.
        const bool aviso = r.cancelado || !r.omitidos.isEmpty() || !r.conflictos.isEmpty() || !r.avisos.isEmpty();
        // For example, a cancelled run yields "Operación cancelada. " followed by the summary,
        // shown as AVISO.
        terminar((r.cancelado ? QStringLiteral("Operación cancelada. ") : QString()) + r.resumen(),
                 aviso ? TipoMensaje::AVISO : r.hubo_cambios() ? TipoMensaje::EXITO : TipoMensaje::INFO);
    });
    connect(worker, &WorkerBoveda::fallo, this,
            [this](const QString& e) { terminar(QStringLiteral("Falló la operación: ") + e, TipoMensaje::ERROR); });
    worker->start();
}

void VistaBovedaProvisional::terminar(const QString& texto, TipoMensaje tipo) {
    if (m_worker) m_worker->deleteLater();  // its destructor waits for the thread's last instructions
    // Clearing the pointer here is what lets iniciar accept the next run.
    m_worker = nullptr;
    m_mensaje->mostrar(texto, tipo);
}

// Unlike the guard in iniciar, this reports only a worker whose run is still going.
bool VistaBovedaProvisional::hay_trabajo_en_curso() const { return m_worker && m_worker->isRunning(); }

void VistaBovedaProvisional::cancelar_trabajo() {
    if (m_worker) m_worker->cancelar();
}

// With no worker, there is nothing to await and the wait succeeds at once.
bool VistaBovedaProvisional::esperar_trabajo(int ms) { return !m_worker || m_worker->wait(ms); }

} // namespace tessivo::ui

#pragma once
// Files PDFs into the vault (or re-files what is already inside) in its own thread.
#include "app/ui/trabajadores/tipos.h"

#include <QStringList>
#include <QThread>
#include <atomic>
#include <memory>
#include <optional>

namespace tessivo::ui {

class WorkerBoveda : public QThread {
    Q_OBJECT
public:
    // With origins: `importar` (sub-folders included); without: `reclasificar`.
    // The service is the screen's own; it is shared so that it outlives the run
    // whatever happens to the screen, and the screen must not change its root
    // while the run goes on.
    WorkerBoveda(std::shared_ptr<BovedaService> servicio, std::optional<QStringList> origenes, bool mover = false,
                 QObject* parent = nullptr);
    // Never destroys a running thread: asks it to stop and waits for it.
    ~WorkerBoveda() override;

    // Any thread. The service stops before the next file; the run still ends
    // with `terminado`, its result marked as cancelled.
    void cancelar() { m_cancelado.store(true); }
    bool cancelacion_pedida() const { return m_cancelado.load(); }

Q_SIGNALS:
    void progreso(int actual, int total, const QString& archivo);
    void terminado(const tessivo::ResultadoBoveda& resultado);
    void fallo(const QString& mensaje);

protected:
    void run() override;

private:
    const std::shared_ptr<BovedaService> m_servicio;
    const std::optional<QStringList> m_origenes;
    const bool m_mover;
    std::atomic<bool> m_cancelado{false};
};

}  // namespace tessivo::ui

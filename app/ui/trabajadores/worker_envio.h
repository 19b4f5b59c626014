#pragma once
// Sends a prepared batch in its own thread.
#include "app/ui/trabajadores/tipos.h"

#include <QThread>
#include <memory>
#include <optional>
#include <vector>

namespace tessivo::ui {

class WorkerEnvio : public QThread {
    Q_OBJECT
public:
    // The service already holds the settings the batch uses. It is shared so
    // that it outlives the run even when its owner replaces it meanwhile; the
    // messages, template and rows are the worker's own copies. A worker is
    // made when the user confirms the batch, so making it arms the service's
    // cancel event: from here on a cancel is honoured, even one that comes
    // before the thread reaches the service (the batch is then recorded as
    // cancelled with nothing sent).
    WorkerEnvio(std::shared_ptr<SendService> servicio, std::vector<PreparadoEnvio> preparados,
                std::optional<Plantilla> plantilla, TipoEnvio tipo_envio, std::optional<QString> periodo,
                QString password, std::vector<FilaValidacion> omitidos = {}, QObject* parent = nullptr);
    // Never destroys a running thread: cancels the batch (the message being
    // sent is finished) and waits for it.
    ~WorkerEnvio() override;

    // Any thread: raises the service's cancel event. The batch stops before
    // the next message, cutting a pause short, and ends with `terminado`
    // carrying a summary marked as cancelled.
    void cancelar();

Q_SIGNALS:
    // One per message, after it was sent (or failed) and recorded.
    void progreso(const tessivo::ProgresoEnvio& progreso);
    void terminado(const tessivo::ResumenEnvio& resumen);
    void fallo(const QString& mensaje);

protected:
    void run() override;

private:
    const std::shared_ptr<SendService> m_servicio;
    const std::vector<PreparadoEnvio> m_preparados;
    const std::optional<Plantilla> m_plantilla;
    const TipoEnvio m_tipo;
    const std::optional<QString> m_periodo;
    const QString m_password;
    const std::vector<FilaValidacion> m_omitidos;
};

}  // namespace tessivo::ui

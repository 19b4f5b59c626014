#pragma once
// Reads and matches a folder (or loose files) of PDFs in its own thread.
#include "app/ui/trabajadores/tipos.h"

#include <QDate>
#include <QStringList>
#include <QThread>
#include <atomic>
#include <optional>
#include <vector>

namespace tessivo::ui {

class WorkerEmparejamiento : public QThread {
    Q_OBJECT
public:
    // An empty `rfcs_esperados` means no filter. The matching service is made
    // here and used only by the worker's thread.
    explicit WorkerEmparejamiento(QStringList origenes, bool recursivo = true, QStringList rfcs_esperados = {},
                                  bool usar_cache = true, QObject* parent = nullptr);
    // Never destroys a running thread: asks it to stop and waits for it.
    ~WorkerEmparejamiento() override;

    // Before start: after the reading, each kind of `tipos` that an expected
    // RFC lacks is looked for in that RFC's earlier months of the vault at
    // `raiz` (BovedaService::completar_con_meses_anteriores).
    void completar_desde_boveda(const QString& raiz, const QDate& periodo, std::vector<TipoDoc> tipos);

    // Any thread. The service sees it before the next file and returns what
    // it read so far; the run still ends with `terminado`.
    void cancelar() { m_cancelado.store(true); }
    bool cancelacion_pedida() const { return m_cancelado.load(); }

Q_SIGNALS:
    // `actual` counts from 1 and is reported before that file is read.
    void progreso(int actual, int total, const QString& archivo);
    void terminado(const tessivo::ResultadoEmparejamiento& resultado);
    void fallo(const QString& mensaje);

protected:
    void run() override;

private:
    const QStringList m_origenes;
    const bool m_recursivo;
    const QStringList m_rfcs;
    const MatchingService m_servicio;
    std::optional<QString> m_raiz_boveda;
    QDate m_periodo;
    std::vector<TipoDoc> m_tipos;
    std::atomic<bool> m_cancelado{false};
};

}  // namespace tessivo::ui

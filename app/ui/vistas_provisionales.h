#pragma once
// Plain pages for the sections whose screens are not built yet. Each offers
// what the main window asks of the real screen it stands for, so that the
// navigation, the batch refresh, the resend and the close guard work today.
#include "app/ui/trabajo_en_curso.h"
#include "app/ui/widgets.h"

#include <QStringList>
#include <QWidget>
#include <memory>
#include <optional>

namespace tessivo {
class BovedaService;
}

namespace tessivo::ui {

class Mensaje;
enum class TipoMensaje;
class WorkerBoveda;

class VistaProvisional : public QWidget {
    Q_OBJECT
public:
    VistaProvisional(const QString& titulo, const QString& subtitulo, QWidget* parent = nullptr);

    // How many times the window asked the page to reload.
    int recargas() const { return m_recargas; }

public Q_SLOTS:
    void recargar() { ++m_recargas; }

private:
    int m_recargas = 0;
};

// The vault section: runs imports and re-filing in a WorkerBoveda on its own
// service, one run at a time, and lets the close guard stop and await it.
class VistaBovedaProvisional : public VistaProvisional, public TrabajoEnCurso {
    Q_OBJECT
public:
    explicit VistaBovedaProvisional(QWidget* parent = nullptr);
    ~VistaBovedaProvisional() override;

    // Starts an import of `origenes` (copying), or a re-filing when absent;
    // ignored while a run goes on.
    void iniciar(std::optional<QStringList> origenes);
    WorkerBoveda* worker() const { return m_worker; }

    bool hay_trabajo_en_curso() const override;
    void cancelar_trabajo() override;
    bool esperar_trabajo(int ms) override;

private:
    void terminar(const QString& texto, TipoMensaje tipo);

    std::shared_ptr<BovedaService> m_servicio;
    WorkerBoveda* m_worker = nullptr;
    Mensaje* m_mensaje;
};

} // namespace tessivo::ui

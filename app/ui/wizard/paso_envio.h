#pragma once
// Step 7 of the send wizard: the button that starts the batch, its progress,
// the cancel button and the final summary.
#include <QString>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tessivo {
struct ProgresoEnvio;
struct ResumenEnvio;
}

namespace tessivo::ui {

class Mensaje;

class PasoEnvio : public QWidget {
    Q_OBJECT
public:
    explicit PasoEnvio(QWidget* parent = nullptr);
    ~PasoEnvio() override;

    // Called on entering the step: the number of messages about to go.
    void preparar(int cantidad);
    void marcar_en_curso();
    void registrar(const ProgresoEnvio& progreso);
    void finalizar(const ResumenEnvio& resumen);
    void marcar_fallo(const QString& mensaje);

    bool completo() const;
    // The line under the progress bar; the frame writes the cancelling text there.
    QLabel* detalle() const;

Q_SIGNALS:
    void cambio();
    void iniciar_solicitado();
    void cancelar_solicitado();

private:
    QPushButton* m_iniciar;
    QPushButton* m_cancelar;
    QProgressBar* m_barra;
    QLabel* m_detalle;
    Mensaje* m_resumen;
    bool m_terminado = false;
};

} // namespace tessivo::ui

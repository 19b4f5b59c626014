#pragma once
// Step 7 of the send wizard: starts the batch, paints its progress as the
// worker reports it (counters, bar, one log row per message), offers
// cancellation and ends with the summary. The page only paints; the wizard
// starts and cancels the worker on its two signals and routes the reports.
#include "app/core/envio.h"

#include <QString>
#include <QWidget>

class QColor;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;

namespace tessivo::ui {

class Mensaje;
class Metrica;

class PasoEnvio : public QWidget {
    Q_OBJECT
public:
    explicit PasoEnvio(QWidget* parent = nullptr);

    // The batch has ended, finished or failed.
    bool completo() const { return m_terminado; }
    // Under the progress bar; the wizard also writes it while cancelling.
    QLabel* detalle() const { return m_detalle; }

    QPushButton* boton_iniciar() const { return m_iniciar; }
    QPushButton* boton_cancelar() const { return m_cancelar; }
    // Shown after a batch that left messages unaccepted: sends only those,
    // through the rows the history builds for them.
    QPushButton* boton_reenviar() const { return m_reenviar; }
    // Some message of this batch was reported (sent or failed).
    bool algo_reportado() const { return m_cuenta_enviados + m_cuenta_fallidos > 0; }
    QProgressBar* barra() const { return m_barra; }
    QTableWidget* bitacora() const { return m_bitacora; }
    Mensaje* resumen() const { return m_resumen; }
    Metrica* metrica_enviados() const { return m_enviados; }
    Metrica* metrica_fallidos() const { return m_fallidos; }
    Metrica* metrica_restantes() const { return m_restantes; }

    // The summary's sentence, as the strip shows it.
    static QString texto_resumen(const ResumenEnvio& resumen);

    // Ready for a new batch of `cantidad` messages.
    void preparar(int cantidad);
    void marcar_en_curso();
    // One message handled.
    void registrar(const ProgresoEnvio& progreso);
    void finalizar(const ResumenEnvio& resumen);
    // The batch service failed as a whole: the same messages can be sent again.
    void marcar_fallo(const QString& mensaje);

Q_SIGNALS:
    void cambio();
    void iniciar_solicitado();
    void cancelar_solicitado();
    void reenvio_solicitado(qint64 envio_id);

private:
    // One line of the log, scrolled into view.
    void agregar_linea(int indice, const QString& destinatario, const QString& estado, const QColor& color_estado,
                       const QString& detalle);

    bool m_terminado = false;
    int m_cuenta_enviados = 0;
    int m_cuenta_fallidos = 0;

    Metrica* m_enviados;
    Metrica* m_fallidos;
    Metrica* m_restantes;
    QPushButton* m_iniciar;
    QPushButton* m_cancelar;
    QPushButton* m_reenviar;
    qint64 m_envio_id = 0;
    QProgressBar* m_barra;
    QLabel* m_detalle;
    QTableWidget* m_bitacora;
    Mensaje* m_resumen;
};

}  // namespace tessivo::ui

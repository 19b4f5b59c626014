#pragma once
// The send wizard "Nuevo envio": seven steps from the choice of a template to
// a sent batch. The frame holds the step indicator, the page stack and the
// footer; it decides when the user may go forward, hands each step what the
// earlier ones decided (only on forward moves, so going back and forward again
// rebuilds the later steps), starts, cancels and ends the batch, and guards the
// closing of the application while a batch runs.
#include "app/core/ultimo_envio.h"

#include <QFrame>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

class QLabel;
class QPushButton;
class QStackedWidget;

namespace tessivo {
class SendService;
struct FilaValidacion;
struct Plantilla;
struct ResumenEnvio;
}  // namespace tessivo

namespace tessivo::ui {

class EncabezadoVista;
class Mensaje;
class PasoDestinatarios;
class PasoDocumentos;
class PasoEnvio;
class PasoPlantilla;
class PasoPreview;
class PasoTipo;
class PasoValidacion;
class WorkerEnvio;

struct PasoAsistente {
    const char* titulo;
    const char* subtitulo;
};

inline constexpr std::array<PasoAsistente, 7> PASOS{{
    {"Plantilla", "Elija el correo que se va a enviar"},
    {"Tipo de envío", "Masivo o individual, y el periodo"},
    {"Destinatarios", "Del catálogo, desde Excel o pegando una lista"},
    {"Documentos", "Carpeta o archivos con las constancias y opiniones"},
    {"Validación", "Revise vigencias y decida quién recibe el correo"},
    {"Vista previa", "Cómo llegará cada correo"},
    {"Envío", "Ejecución del lote y resumen"},
}};

// The row of step names over the pages; the current one is highlighted.
class Indicador : public QFrame {
    Q_OBJECT
public:
    explicit Indicador(QWidget* parent = nullptr);

    void marcar(int activo);
    QLabel* etiqueta(int paso) const { return m_etiquetas.at(static_cast<std::size_t>(paso)); }

private:
    std::vector<QLabel*> m_etiquetas;
};

class AsistenteEnvio : public QWidget {
    Q_OBJECT
public:
    // How long closing the application waits for the message being sent.
    static constexpr int ESPERA_CIERRE_MS = 15000;

    explicit AsistenteEnvio(QWidget* parent = nullptr);
    // Never destroys a running batch: waits for it to end, so that its
    // history record is closed by the service.
    ~AsistenteEnvio() override;

    int indice() const;

    PasoPlantilla* paso_plantilla() const { return m_plantilla; }
    PasoTipo* paso_tipo() const { return m_tipo; }
    PasoDestinatarios* paso_destinatarios() const { return m_destinatarios; }
    PasoDocumentos* paso_documentos() const { return m_documentos; }
    PasoValidacion* paso_validacion() const { return m_validacion; }
    PasoPreview* paso_preview() const { return m_preview; }
    PasoEnvio* paso_envio() const { return m_envio; }

    EncabezadoVista* encabezado() const { return m_encabezado; }
    Indicador* indicador() const { return m_indicador; }
    QPushButton* boton_atras() const { return m_atras; }
    QPushButton* boton_siguiente() const { return m_siguiente; }
    QPushButton* boton_reiniciar() const { return m_reiniciar; }
    // Why the forward button is held (a reading still runs); empty otherwise.
    QLabel* motivo_pie() const { return m_motivo; }
    // A resend: the rows come from the history as they are, step 5 shows
    // them, and steps 3 and 4 are not visited.
    bool es_reenvio() const { return m_reenvio.has_value(); }

    // The service of the current preview; null until step 5 is left forward.
    SendService* servicio() const { return m_servicio.get(); }
    // The batch worker; null except while a batch runs.
    WorkerEnvio* worker() const { return m_worker; }
    // True while a batch worker exists and its thread runs.
    bool enviando() const { return _envio_en_curso(); }
    // True while step 6's messages are being rendered, off this thread.
    bool preparando() const { return m_preparando; }

    // Whether the application may close: asks first while a batch runs and,
    // on Yes, cancels it and waits up to ESPERA_CIERRE_MS for the current
    // message. A batch that outlasts the wait keeps running until it ends.
    bool cerrar_seguro();

    // Takes a batch worker, connects it to step 7 and to the ends of the
    // batch, and starts it.
    void iniciar_envio(WorkerEnvio* worker);

    // Opens a resend of batch `envio_id`: its template chosen (false, with
    // the reason shown, when it no longer exists), its period, and step 5
    // with the rows the history built for it.
    bool preparar_reenvio(std::int64_t envio_id, std::vector<FilaValidacion> filas,
                          const std::optional<Plantilla>& plantilla, const QString& periodo);

    // The note over the steps saying which earlier batch this one starts
    // from and what of it could not be taken; hidden otherwise.
    Mensaje* nota() const { return m_nota; }
    // Starts from an earlier batch, on a wizard still on step 1: its
    // template chosen, its batch type, its active clients ticked (or its
    // spreadsheet or pasted list), its folders or the vault as the origin of
    // the documents, its extra files. The period stays the one proposed for
    // today. `como` names that batch in the note ("el envío de noviembre
    // 2026"); a template deleted since, a folder gone or a client no longer
    // active is said there. Returns false when the wizard is not on step 1.
    bool tomar_eleccion(const EleccionEnvio& eleccion, const QString& como);
    // tomar_eleccion, then forward through steps 1 to 4 by itself with the
    // documents read at once, landing on step 5: validation, preview and the
    // confirmation are still the user's. It stops earlier on a step that
    // cannot be completed, and the note says why.
    bool repetir(const EleccionEnvio& eleccion, const QString& como);
    // The forward walk of repetir has not ended yet.
    bool repitiendo() const { return m_repitiendo; }
    // What this batch is made of, as it is remembered once confirmed.
    EleccionEnvio eleccion_actual() const;

public Q_SLOTS:
    void siguiente();
    void atras();
    // "Empezar de nuevo": asks beyond step 1; refused while a batch runs.
    void reiniciar();

Q_SIGNALS:
    void envio_terminado(qint64 envio_id);
    void reinicio_solicitado();
    // The user asked to send again what batch `envio_id` did not deliver.
    void reenvio_solicitado(qint64 envio_id);

private:
    void _ir(int indice);
    bool _paso_completo() const;
    // Why the current step may not be left forward although it is complete.
    QString _lectura_en_curso() const;
    void _actualizar_botones();
    bool _envio_en_curso() const;
    bool _al_salir(int indice);
    void _al_entrar(int indice);
    // Renders step 6's messages in a background thread; the wizard moves
    // to step 6 when they are ready. Always false: step 5 is left later.
    bool _construir_preview();
    void _iniciar_envio();
    void _cancelar_envio();
    void _envio_ok(const ResumenEnvio& resumen);
    void _envio_error(const QString& mensaje);
    void _soltar_worker();
    void _avanzar_repeticion();
    void _detener_repeticion(const QString& motivo = {});
    void _pintar_nota();

    EncabezadoVista* m_encabezado;
    Indicador* m_indicador;
    QStackedWidget* m_pila;
    QPushButton* m_reiniciar;
    QPushButton* m_atras;
    QPushButton* m_siguiente;
    QLabel* m_motivo;
    Mensaje* m_nota;
    QString m_nota_base;           // "Como el envío de ...: ..."
    QStringList m_nota_problemas;  // what could not be taken, or why the walk stopped
    bool m_repitiendo = false;
    bool m_avanzando = false;         // inside _avanzar_repeticion
    bool m_lectura_pedida = false;    // the walk already started step 4's reading
    bool m_boveda_pendiente = false;  // "Usar la bóveda" once the recipients are known
    QStringList m_extras_pendientes;
    // The batch of this wizard has run: its messages are spent, whatever the
    // outcome, and only what the history says was not accepted may go again.
    bool m_lote_corrido = false;
    std::optional<std::int64_t> m_reenvio;  // the batch being resent

    PasoPlantilla* m_plantilla;
    PasoTipo* m_tipo;
    PasoDestinatarios* m_destinatarios;
    PasoDocumentos* m_documentos;
    PasoValidacion* m_validacion;
    PasoPreview* m_preview;
    PasoEnvio* m_envio;

    std::shared_ptr<SendService> m_servicio;
    WorkerEnvio* m_worker = nullptr;
    bool m_preparando = false;
};

}  // namespace tessivo::ui

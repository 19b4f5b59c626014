#pragma once
// The batch run: rendering one message per validated row (subject, body with
// the signature and notice closing it, named attachments) and sending them
// over one SMTP session, writing each outcome to the history as soon as it is
// known so that a batch cut short leaves an exact record of what went out.
#include "app/ajustes.h"
#include "app/core/plantillas_service.h"
#include "app/core/validacion.h"
#include "app/data/modelos.h"
#include "app/domain.h"
#include "app/mailer/mensaje.h"
#include "app/mailer/smtp.h"

#include <QDate>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace tessivo {

// Label of the kind in attachment names (its descriptor's prefijo_adjunto:
// "Constancia_Situacion_Fiscal", ...; "Documento" for an unknown one).
QString etiqueta_adjunto(TipoDoc tipo);

// The name a matched document travels under, whatever it is called on disk:
// label, RFC and issue month (yyyyMM) joined by "_", plus ".pdf"; empty parts
// are left out with their "_".
QString nombre_adjunto(TipoDoc tipo, const QString& rfc, const std::optional<QDate>& fecha_emision);
// The name of a document in a message: after the RFC the document itself
// carries (none when it carries none), never the recipient's.
QString nombre_adjunto(TipoDoc tipo, const DocumentoParseado& documento);

// One rendered message, ready to go.
struct PreparadoEnvio {
    FilaValidacion fila;
    QString asunto;
    QString cuerpo;  // rendered body followed by the closing blocks
    std::vector<correo::Adjunto> adjuntos;
    std::optional<correo::Adjunto> firma;  // inline signature image
    // Kinds the template attaches that this message goes without.
    std::vector<TipoDoc> sin_documento;
    // Variables the template prints that are empty for this recipient.
    QStringList variables_vacias;

    // Attachments plus the signature image, read from disk now.
    qint64 tamano_bytes() const;
    // What the user should see before this message leaves, one sentence each.
    QStringList advertencias() const;
};

// One progress report of the batch.
struct ProgresoEnvio {
    int indice = 0;        // 1-based number of the message just handled
    int total = 0;         // messages in the batch after the cap
    QString destinatario;  // "Razon Social <a@x.mx, b@x.mx>"
    // ENVIADO or ERROR; OMITIDO for a resend already delivered meanwhile.
    EstadoItem estado = EstadoItem::ENVIADO;
    QString error;  // empty on success
    // Set on a notice that is no outcome: the server asked to slow down and
    // the batch waits before trying message `indice` again ("El servidor
    // pidió esperar: ..."). `estado` and `error` mean nothing then.
    QString aviso;
};

struct ResumenEnvio {
    std::optional<std::int64_t> envio_id;
    int total = 0;
    int exitosos = 0;
    int fallidos = 0;
    int omitidos = 0;
    bool cancelado = false;
    // The server refused the login: the batch stopped there, and the messages
    // not yet attempted were recorded as failed without connecting again.
    bool login_rechazado = false;
    bool con_cuenta_oauth2 = false;  // the login was the account's sign-in, not a password
    // The server said the account used up its sending limit: the batch
    // stopped there, the rest recorded as failed without being tried.
    bool limite_agotado = false;
    // The server's certificate did not verify: the batch stopped at the
    // first handshake, the rest recorded as failed without being tried.
    bool certificado_rechazado = false;
    // The login would have gone unencrypted to another machine: the batch
    // stopped before sending it, the rest recorded as failed.
    bool sin_cifrado = false;
    QString error_detencion;                           // the error of the message that stopped the batch
    std::vector<std::pair<QString, QString>> errores;  // (RFC, error), in sending order

    bool hubo_fallos() const { return fallidos > 0; }
    // Why the batch stopped before its end on its own; empty otherwise.
    QString motivo_detencion() const;
};

// True while enviar_lote of this process is sending the batch. A batch
// without an end time that is not being sent was cut short (the program
// stopped or was killed mid-run).
bool lote_en_curso(std::int64_t envio_id);

class SendService {
public:
    using ProgresoLote = std::function<void(const ProgresoEnvio&)>;

    // Without settings, the stored ones are loaded now; without a template
    // service, a new one is made.
    explicit SendService(std::optional<Ajustes> ajustes = std::nullopt,
                         std::optional<TemplateService> plantillas = std::nullopt);

    // One message per sendable row (every row with `incluir_omitidos`), in row
    // order. Rendering errors are not caught: one faulty row aborts it all.
    std::vector<PreparadoEnvio> preparar(const std::vector<FilaValidacion>& filas, const Plantilla& plantilla,
                                         const std::optional<QDate>& periodo = std::nullopt,
                                         bool incluir_omitidos = false) const;

    // Size, cap, pace and daily-limit warnings to show before the batch
    // starts; they never block it.
    QStringList avisos_previos(const std::vector<PreparadoEnvio>& preparados) const;

    // The pause between messages: the setting, but never shorter than the
    // provider's rate a minute allows.
    double pausa_efectiva() const;
    // Messages the provider's daily cap still allows today from this sender
    // (counted in the history since midnight); absent without a cap.
    std::optional<int> restante_del_dia() const;

    // Sends the first `tope_por_lote` messages over one session. The batch is
    // recorded with its whole plan first (one PENDIENTE item per message, with
    // its recipients and attachments); each item is marked just before it is
    // handed to the server and takes its final state in its own unit of work,
    // together with the batch's totals. A row that resends a history item
    // (`reenvia_item`) whose message was delivered meanwhile is left out
    // (OMITIDO, with the batch that delivered it); one delivered marks that
    // item as delivered in its own batch. `password` absent: read from the credential store for the
    // configured user. `progreso` is called on the sending thread after each
    // message is recorded. `omitidos` are recorded as omitted. Delivery
    // failures never raise; a refused login, a certificate that does not
    // verify, a login that would go unencrypted or a used-up sending limit
    // ends the batch, recording the rest as failed without connecting again. A failure of the history
    // raises, after the client and the batch record have been closed. With
    // OAuth2 chosen, a session that cannot give a token raises ErrorOAuth2
    // before anything is recorded or sent.
    //
    // Cancellation: the flag is not lowered here, so a cancel that arrives
    // between the user's confirmation and this call is honoured before the
    // first message (the batch is recorded, cancelled, with nothing sent).
    // Call armar() when the user confirms a run, before the worker starts.
    ResumenEnvio enviar_lote(const std::vector<PreparadoEnvio>& preparados,
                             const std::optional<Plantilla>& plantilla = std::nullopt,
                             TipoEnvio tipo_envio = TipoEnvio::MASIVO,
                             const std::optional<QString>& periodo = std::nullopt,
                             const std::optional<QString>& password = std::nullopt, const ProgresoLote& progreso = {},
                             const std::vector<FilaValidacion>& omitidos = {});

    // Sends `preparado` once to the sender's own address only, its subject
    // prefixed "[PRUEBA] ", with its attachments and signature, so the user
    // sees one real message before the batch. Nothing is recorded in the
    // history. `password` absent: read from the credential store.
    correo::ResultadoEnvio enviar_prueba(const PreparadoEnvio& preparado,
                                         const std::optional<QString>& password = std::nullopt) const;

    // Lowers the cancellation flag for a new run: call it when the user
    // confirms the batch, before handing it to the worker (a fresh service is
    // armed already). A cancelled run leaves the flag raised until then.
    void armar();
    // Stops the batch before the next message or during a pause. Any thread,
    // at any moment after armar(), also before enviar_lote has begun.
    void cancelar();
    bool cancelacion_pedida() const { return m_cancelado.load(); }

    // Server certificates are checked against these authorities only
    // (a private CA); by default the system's roots.
    void confiar_solo_en(const QList<QSslCertificate>& autoridades) { m_autoridades = autoridades; }

    const Ajustes& ajustes() const { return m_ajustes; }
    const TemplateService& plantillas() const { return m_plantillas; }

private:
    // A client for the settings: with the password (given, else stored) or
    // with the account's OAuth2 session, whose token is renewed now when due.
    // Raises ErrorOAuth2 when the session cannot give a token.
    std::unique_ptr<correo::SMTPClient> cliente_smtp(const std::optional<QString>& password) const;
    // Messages sent today from this sender, by the history.
    qint64 enviados_hoy() const;
    // Waits on a monotonic clock in steps of at most 0.1 s; a cancellation ends it.
    void pausa(double segundos);

    Ajustes m_ajustes;
    TemplateService m_plantillas;
    std::optional<QList<QSslCertificate>> m_autoridades;
    std::atomic<bool> m_cancelado{false};
    std::mutex m_mutex;
    std::condition_variable m_despertar;
};

}  // namespace tessivo

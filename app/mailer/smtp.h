#pragma once
// SMTP client for the batch and the connection test. One authenticated
// session is kept open across the messages of a batch; a failed delivery is
// retried on a fresh session with a linearly growing wait. Blocking calls on
// QSslSocket: use it on a worker thread, never from the interface thread, and
// never share one client between threads.
#include "app/ajustes.h"
#include "app/error.h"
#include "app/mailer/mensaje.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace tessivo::correo {

// Name under which the client writes to the program log.
inline constexpr const char* LOGGER_SMTP = "smtp_client";

// A permanent refusal (5xx): repeating the delivery cannot help. Only
// temporary replies (4xx) and network failures are worth another attempt.
inline bool respuesta_permanente(int codigo) { return codigo >= 500 && codigo < 600; }

// Why a session could not be opened.
enum class CausaSMTP {
    CONEXION,      // network, protocol or server trouble: worth another try
    CREDENCIALES,  // the server refused the login
    CERTIFICADO,   // the server's certificate or host name did not verify
    SIN_CIFRADO,   // a login was due on an unencrypted connection to another machine
};

class ErrorSMTP : public ErrorTessivo {
public:
    explicit ErrorSMTP(const QString& mensaje, bool reintentable_ = true, CausaSMTP causa_ = CausaSMTP::CONEXION)
        : ErrorTessivo(mensaje), reintentable(reintentable_), causa(causa_) {}
    // False for a refused login and for a certificate that does not verify:
    // repeating cannot cure either.
    bool reintentable = true;
    CausaSMTP causa = CausaSMTP::CONEXION;
};

struct ResultadoEnvio {
    bool exito = false;
    // Message-ID header, with angle brackets: also set when some recipients
    // were refused, since the others have the message.
    std::optional<QString> message_id;
    std::optional<QString> error;  // last failure, shown to the user
    // Recipients the server refused ("550 5.1.1 ...") when others accepted.
    std::optional<std::map<QString, QString>> rechazados;
    int intentos = 0;              // attempts made (0 when nothing reached the network)
    bool login_rechazado = false;  // the server refused the login: every later message would fail alike
    // The server's certificate or host name did not verify: the same for every later message.
    bool certificado_rechazado = false;
    // The login would have gone unencrypted to another machine, so it was not
    // sent: the same for every later message.
    bool sin_cifrado = false;
    // The server refused for good because the account reached its sending
    // limit (a 5.7.x or 5.4.5 reply about a limit or quota): every later
    // message would fail alike until the limit resets.
    bool limite_agotado = false;

    // Every later message of the batch would fail the same way: sending
    // stops, and trying on would only add failed logins or handshakes.
    bool detiene_el_lote() const { return login_rechazado || certificado_rechazado || sin_cifrado || limite_agotado; }
};

// A temporary reply by which the server asks the sender to slow down: a 4.7.x
// enhanced code, or 421/450/451/452 whose text speaks of a rate or a limit.
bool pide_bajar_el_ritmo(int codigo, const QString& texto);
// A permanent reply that says the account's sending limit or quota is used up.
bool limite_de_envio_agotado(int codigo, const QString& texto);
// The seconds a reply asks to wait ("try again in 7 seconds"), when it names them.
std::optional<double> espera_nombrada(const QString& texto);

// How the client waits between attempts: `segundos` to wait and, when the
// server asked to slow down, its reply (empty for an ordinary retry). Returns
// false to give up (the batch was cancelled). By default it just sleeps.
using Espera = std::function<bool(double segundos, const QString& pedido_del_servidor)>;

// Longest back-off wait when the server keeps asking to slow down, and how
// many such waits one message gets before it is recorded as failed.
inline constexpr double ESPERA_MAXIMA_LIMITE = 300.0;
inline constexpr int ESPERAS_POR_LIMITE = 8;

// Gives the OAuth2 access token for XOAUTH2; `renovar` asks for a new one
// because the server refused the last. An ErrorTessivo it raises (the
// account must sign in again) ends the login for good, with its message.
using FuenteToken = std::function<QString(bool renovar)>;

class SMTPClient {
public:
    SMTPClient(ConfigSMTP config, QString password);
    ~SMTPClient();
    SMTPClient(const SMTPClient&) = delete;
    SMTPClient& operator=(const SMTPClient&) = delete;

    // Opens and authenticates the session unless one is open. Raises ErrorSMTP.
    void conectar();
    // QUIT (failures ignored) and forget the session. Safe at any time.
    void cerrar();
    bool conectado() const { return m_sesion != nullptr; }

    // Connects, NOOP, closes. (true, "Conexion correcta con ...") or (false, why).
    std::pair<bool, QString> probar();

    // Delivers one message, with up to `reintentos` retries waiting
    // espera × attempt seconds; a permanent refusal (of the sender, of the
    // data or of every recipient) ends it at once. When the server asks to
    // slow down (also in reply to a recipient) the wait doubles instead,
    // from `espera` up to ESPERA_MAXIMA_LIMITE (the seconds the server
    // names, when it names them), for up to ESPERAS_POR_LIMITE waits that do
    // not use up the retries; the doubling goes on across messages until one
    // is accepted. Never raises for delivery failures.
    ResultadoEnvio enviar(Mensaje mensaje, int reintentos = 2, double espera = 5.0);

    // With OAuth2 chosen in the settings, the tokens come from here (else the
    // `password` given to the constructor is taken as the token, never renewed).
    void usar_oauth2(FuenteToken fuente) { m_fuente_token = std::move(fuente); }

    // Replaces the sleep between attempts (the batch makes it cancellable).
    void al_esperar(Espera espera) { m_esperar = std::move(espera); }

    // Certificates are verified against these authorities only, instead of the
    // system's trusted roots (tests with their own CA).
    void confiar_solo_en(const QList<QSslCertificate>& autoridades) { m_autoridades = autoridades; }

    // A login (password or token) goes only over an encrypted connection or
    // to this same machine (127.0.0.0/8, ::1). Tests turn the exemption off
    // to see the guard at work against their loopback server.
    void eximir_loopback(bool eximir) { m_eximir_loopback = eximir; }

    const ConfigSMTP& config() const { return m_config; }

private:
    class Sesion;

    std::unique_ptr<Sesion> abrir_sesion();
    // Greeting, EHLO, STARTTLS and the login on a new connection.
    void negociar(Sesion& s);
    // RSET after a refused transaction, keeping the session for the next
    // message; a session that cannot be reset is closed.
    void reiniciar_transaccion();
    void iniciar_sesion_oauth2(Sesion& s);
    QString token_oauth2(bool renovar);
    // The hook's answer, or a plain sleep without one.
    bool esperar(double segundos, const QString& pedido_del_servidor);

    ConfigSMTP m_config;
    QString m_password;
    std::optional<QList<QSslCertificate>> m_autoridades;
    std::unique_ptr<Sesion> m_sesion;
    Espera m_esperar;
    FuenteToken m_fuente_token;
    bool m_eximir_loopback = true;
    int m_limites_seguidos = 0;  // slow-down replies since the last accepted message
};

// Scoped use: connects on entry, closes on exit.
class SesionSMTP {
public:
    explicit SesionSMTP(SMTPClient& cliente) : m_cliente(cliente) { m_cliente.conectar(); }
    ~SesionSMTP() { m_cliente.cerrar(); }
    SesionSMTP(const SesionSMTP&) = delete;
    SesionSMTP& operator=(const SesionSMTP&) = delete;

private:
    SMTPClient& m_cliente;
};

}  // namespace tessivo::correo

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
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <utility>

namespace tessivo::correo {

// Name under which the client writes to the program log.
inline constexpr const char* LOGGER_SMTP = "smtp_client";

// Reply codes after which repeating the delivery cannot help.
inline const std::set<int> PERMANENTES{500, 501, 503, 504, 530, 535, 538, 550, 552, 553, 554};

// Why a session could not be opened.
enum class CausaSMTP {
    CONEXION,      // network, protocol or server trouble: worth another try
    CREDENCIALES,  // the server refused the login
    CERTIFICADO,   // the server's certificate or host name did not verify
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
    std::optional<QString> error;        // last failure, shown to the user
    // Recipients the server refused ("550 5.1.1 ...") when others accepted.
    std::optional<std::map<QString, QString>> rechazados;
    int intentos = 0;              // attempts made (0 when nothing reached the network)
    bool login_rechazado = false;  // the server refused the login: every later message would fail alike
};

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
    // espera × attempt seconds. Never raises for delivery failures.
    ResultadoEnvio enviar(Mensaje mensaje, int reintentos = 2, double espera = 5.0);

    // Certificates are verified against these authorities only, instead of the
    // system's trusted roots (tests with their own CA).
    void confiar_solo_en(const QList<QSslCertificate>& autoridades) { m_autoridades = autoridades; }

    const ConfigSMTP& config() const { return m_config; }

private:
    class Sesion;

    std::unique_ptr<Sesion> abrir_sesion();

    ConfigSMTP m_config;
    QString m_password;
    std::optional<QList<QSslCertificate>> m_autoridades;
    std::unique_ptr<Sesion> m_sesion;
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

} // namespace tessivo::correo

#pragma once
// The local SMTP peer of the tests (tests/peers/servidor_smtp.py, aiosmtpd)
// started on free loopback ports for the lifetime of one object.
//
//   ServidorSMTP srv({.rechazar_rcpt = {"b@x.mx"}});
//   ASSERT_TRUE(srv.iniciado()) << srv.error();
//   SMTPClient c(srv.config(ServidorSMTP::Modo::STARTTLS), "secreto");
//   c.confiar_solo_en(srv.certificados_ca());
//   ... srv.mensajes() ...
#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

#include "app/ajustes.h"
#include "tests/support/procesos.h"

namespace tessivo::pruebas {

// Behaviour switches, fixed when the server starts.
struct OpcionesServidorSMTP {
    QString usuario = QStringLiteral("usuario@orlesa.mx");
    QString password = QStringLiteral("secreto");
    // AUTH mechanisms advertised (subset of CRAM-MD5, PLAIN, LOGIN, XOAUTH2).
    QStringList mecanismos{QStringLiteral("CRAM-MD5"), QStringLiteral("PLAIN"), QStringLiteral("LOGIN")};
    QStringList rechazar_rcpt;  // recipients answered with 550
    // "ADDRESS=REPLY" ("*" for every recipient): RCPT for it answered so,
    // only the first `rcpt_veces` times (-1: always).
    QStringList respuestas_rcpt;
    int rcpt_veces = -1;
    bool rechazar_mail = false;  // MAIL FROM answered with 550
    int data_421 = 0;            // first N DATA answered with 421; -1 always
    QString respuesta_data;      // the reply of those DATA, when not the default 421
    bool noop_falla = false;     // NOOP answered with 451
    // "MECANISMO=REPLY": that AUTH mechanism always fails with this reply
    // ("CRAM-MD5=535 5.7.8 Authentication credentials invalid").
    QStringList respuestas_auth;
    // tokens.json of the OAuth2 peer (ServidorOAuth::ruta_tokens): the access
    // tokens AUTH XOAUTH2 accepts; add "XOAUTH2" to `mecanismos` to offer it.
    QString tokens_oauth2;
};

// One message the server accepted.
struct MensajeGuardado {
    QString ruta_eml;
    QByteArray contenido;       // as received, dot-stuffing undone
    QString remitente;          // envelope sender
    QStringList destinatarios;  // envelope recipients accepted
    QString usuario;            // login of the session, empty when none
    bool tls = false;
};

// One line of the server's event log.
struct EventoSMTP {
    QString evento;  // "conexion", "conexion_muda", "auth", "data_421", "mensaje", ...
    double t = 0;    // wall clock, seconds since the epoch
    QJsonObject datos;
};

class ServidorSMTP {
public:
    enum class Modo {
        STARTTLS,        // plain port offering STARTTLS; AUTH only after TLS
        SSL,             // implicit TLS, AUTH offered
        LLANO,           // plain port without STARTTLS and without AUTH
        MUDO,            // accepts and never greets
        LLANO_AUTH,      // plain port without STARTTLS, AUTH offered in the clear
        SIN_FIN,         // greets with a reply line that never ends
        SIN_FIN_LINEAS,  // greets with continuation lines that never end
    };

    explicit ServidorSMTP(OpcionesServidorSMTP opciones = {});
    ~ServidorSMTP();
    ServidorSMTP(const ServidorSMTP&) = delete;
    ServidorSMTP& operator=(const ServidorSMTP&) = delete;

    bool iniciado() const { return m_iniciado; }
    QString error() const { return m_error; }

    QString host() const { return QStringLiteral("127.0.0.1"); }
    int puerto(Modo modo) const;
    // Implicit TLS on port 465 of a loopback address; empty host when the
    // process could not bind a privileged port.
    QString host_465() const { return m_host465; }

    // Settings that reach this server in the given mode, with the test login.
    ConfigSMTP config(Modo modo, int tiempo_espera = 2) const;
    const OpcionesServidorSMTP& opciones() const { return m_opciones; }

    QString ruta_ca() const { return m_ruta_ca; }
    QList<QSslCertificate> certificados_ca() const;
    QString carpeta_mensajes() const;

    std::vector<MensajeGuardado> mensajes() const;
    std::vector<EventoSMTP> eventos() const;
    std::vector<EventoSMTP> eventos(const QString& nombre) const;

private:
    OpcionesServidorSMTP m_opciones;
    std::unique_ptr<ProcesoPar> m_par;
    bool m_iniciado = false;
    QString m_error;
    int m_starttls = 0, m_ssl = 0, m_llano = 0, m_mudo = 0, m_llano_auth = 0, m_sin_fin = 0, m_sin_fin_lineas = 0;
    QString m_host465;
    QString m_ruta_ca;
};

// Reads a saved message with Python's email package (policy.default) through
// tests/peers/leer_mensaje.py. Empty object (and a test failure) on error.
QJsonObject leer_mensaje_con_python(const QString& ruta_eml);

}  // namespace tessivo::pruebas

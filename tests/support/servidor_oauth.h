#pragma once
// The local OAuth2 authorization server of the tests
// (tests/peers/servidor_oauth.py) on a free loopback port for the lifetime of
// one object, and a stand-in for the browser that follows its sign-in address.
//
//   ServidorOAuth auth;
//   ServidorSMTP smtp(auth.opciones_smtp(cuenta));
//   ConfigSMTP c = auth.config(smtp.config(ServidorSMTP::Modo::STARTTLS));
//   InicioSesionOAuth2 inicio(c);
//   inicio.al_abrir_navegador(auth.navegador());
#include "app/ajustes.h"
#include "tests/support/procesos.h"
#include "tests/support/servidor_smtp.h"

#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>
#include <vector>

namespace tessivo::pruebas {

struct OpcionesServidorOAuth {
    QString client_id = QStringLiteral("app-pruebas-tessivo");
    int vida_acceso = 3600;  // seconds an access token lives
    QString client_secret;   // when not empty, every token request must carry it
};

class ServidorOAuth {
public:
    explicit ServidorOAuth(OpcionesServidorOAuth opciones = {});

    bool iniciado() const { return m_iniciado; }
    QString error() const { return m_error; }

    ExtremosOAuth2 extremos() const;
    QList<QSslCertificate> certificados_ca() const;
    QString ruta_tokens() const;
    // An SMTP peer that offers XOAUTH2 and accepts this server's tokens for `usuario`.
    OpcionesServidorSMTP opciones_smtp(const QString& usuario) const;
    // `base` set to sign in with OAuth2 against this server.
    ConfigSMTP config(ConfigSMTP base) const;

    // Switches read by the server on every request.
    void rechazar_renovaciones(bool si);
    void responder_con_otro_estado(bool si);
    // The browser is logged into this account, whatever account is hinted
    // (empty: the hinted one).
    void firmar_como(const QString& cuenta);
    // The next renewal finds its refresh token just used by another process,
    // which stored the new one in the credential store (`servicio`, `cuenta`
    // as the program keeps sessions) before this request is answered.
    void otro_proceso_renueva(const QString& servicio, const QString& cuenta);
    // Every access token issued so far expires now (refresh tokens stay good).
    void caducar_accesos();

    // Token requests and authorizations so far: "ruta", "grant_type", "resultado", "parametros".
    std::vector<QJsonObject> peticiones() const;
    std::vector<QJsonObject> peticiones_token(const QString& grant_type) const;
    // Every token issued so far (access and refresh), for searching files for them.
    QStringList tokens_emitidos() const;

    // Follows a sign-in address as a browser would: the authorization
    // address over TLS (trusting the test CA), then, by hand, the loopback
    // address it redirects to, and the page's icon from there. Asynchronous:
    // the caller's event loop must run.
    std::function<void(const QUrl&)> navegador() const;

private:
    void escribir_control();

    OpcionesServidorOAuth m_opciones;
    ProcesoPar m_par;
    bool m_iniciado = false;
    QString m_error;
    int m_puerto = 0;
    QJsonObject m_control;
};

}  // namespace tessivo::pruebas

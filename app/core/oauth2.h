#pragma once
// Signing in with a Microsoft 365 or Google account for SMTP: the
// authorization code flow with PKCE in the system browser and a loopback
// redirect, and the access tokens of an account once signed in. The refresh
// token is kept in the credential store; access tokens only in this
// process's memory, never in the database, the log or a package.
#include "app/ajustes.h"
#include "app/error.h"
#include "app/mailer/smtp.h"

#include <QList>
#include <QMap>
#include <QObject>
#include <QSslCertificate>
#include <QString>
#include <QUrl>
#include <functional>
#include <memory>
#include <optional>

class QNetworkReply;

namespace tessivo {

// The account has no usable session (never signed in, or the provider
// refused to renew it), or the provider could not be reached. The message
// tells the user what to do.
class ErrorOAuth2 : public ErrorTessivo {
public:
    using ErrorTessivo::ErrorTessivo;
};

// How long a sign-in waits for the browser's answer.
inline constexpr int ESPERA_INICIO_SESION_MS = 5 * 60 * 1000;
// An access token with less than this many seconds left (or past half its
// life, when it lives less than twice this) is renewed before use.
inline constexpr int MARGEN_RENOVACION_S = 120;

// The access tokens of one account (the `cuenta` of the SMTP settings).
// Copyable and usable from any thread: a renewal is a plain token request
// with its own network manager and event loop on the calling thread.
class ServicioOAuth2 {
public:
    explicit ServicioOAuth2(ConfigSMTP smtp);

    // Provider certificates are checked against these authorities only.
    void confiar_solo_en(QList<QSslCertificate> autoridades) { m_autoridades = std::move(autoridades); }

    // A token with some life left: the one in memory, else a new one got with
    // the stored session. `forzar`: a new one even when the one in memory
    // looks valid (the server refused it). Raises ErrorOAuth2.
    QString token_de_acceso(bool forzar = false) const;
    // For the SMTP client.
    correo::FuenteToken fuente() const;

    // A session is stored for the account (the credential store answered yes).
    bool sesion_guardada() const;
    // Forgets the stored session and the tokens in memory.
    void cerrar_sesion() const;

private:
    ConfigSMTP m_smtp;
    std::optional<QList<QSslCertificate>> m_autoridades;
};

// Forgets every access token kept in memory.
void olvidar_tokens_en_memoria();

// A client for these settings: with OAuth2 chosen, signing in with the
// account's session (its token renewed now when due; raises ErrorOAuth2 when
// it cannot be), otherwise with `password`.
std::unique_ptr<correo::SMTPClient> crear_cliente_smtp(
    const ConfigSMTP& smtp, const QString& password,
    const std::optional<QList<QSslCertificate>>& autoridades = std::nullopt);

// One sign-in in the browser. Lives on the interface thread and never blocks
// it: start() returns at once, `terminado` comes when the browser has come
// back (the session then stored), on error, on cancel or after the time-out.
class InicioSesionOAuth2 : public QObject {
    Q_OBJECT
public:
    // Opens the sign-in address; by default nothing (the interface installs
    // the system browser, tests follow the address themselves).
    using Navegador = std::function<void(const QUrl&)>;

    explicit InicioSesionOAuth2(ConfigSMTP smtp, QObject* parent = nullptr);
    ~InicioSesionOAuth2() override;

    void al_abrir_navegador(Navegador navegador) { m_navegador = std::move(navegador); }
    void confiar_solo_en(QList<QSslCertificate> autoridades) { m_autoridades = std::move(autoridades); }
    void fijar_espera(int milisegundos) { m_espera_ms = milisegundos; }
    // The application's client secret just typed; by default the stored one.
    void usar_secreto_aplicacion(QString secreto) { m_secreto = std::move(secreto); }

    void iniciar();
    void cancelar();
    bool en_curso() const { return m_flujo != nullptr; }

Q_SIGNALS:
    void terminado(bool exito, const QString& mensaje);

private:
    struct Flujo;

    void al_volver_del_navegador(const QMap<QString, QString>& datos);
    void al_canjear(QNetworkReply* respuesta);
    void fallar(const QString& mensaje);
    void terminar(bool exito, const QString& mensaje);

    ConfigSMTP m_smtp;
    Navegador m_navegador;
    std::optional<QList<QSslCertificate>> m_autoridades;
    int m_espera_ms = ESPERA_INICIO_SESION_MS;
    std::optional<QString> m_secreto;
    std::unique_ptr<Flujo> m_flujo;
};

}  // namespace tessivo

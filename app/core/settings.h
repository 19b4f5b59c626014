#pragma once
// Turns the stored configuration (text values of the config table) into the
// settings records and back, and keeps the SMTP password in the operating
// system's credential store. Holds no state: create it wherever needed, from
// any thread.
#include "app/ajustes.h"
#include "app/error.h"

#include <QString>
#include <optional>

namespace tessivo {

// The credential store refused to keep the password.
class ErrorCredenciales : public ErrorTessivo {
public:
    using ErrorTessivo::ErrorTessivo;
};

// Reading rules of the stored texts; a missing key is passed as absent.
// Whole number: decimal, optionally signed, blanks around; else the default.
int entero_de_texto(const std::optional<QString>& texto, int defecto);
// Real: decimal with optional fraction or exponent; else the default.
double real_de_texto(const std::optional<QString>& texto, double defecto);
// Boolean: absent or empty gives the default; "1", "si", "sí", "yes", "true"
// (trimmed, any case) are true, anything else false.
bool booleano_de_texto(const std::optional<QString>& texto, bool defecto);
// Shortest text that reads back as the same value, always with a fraction: "2.0", "0.8".
QString texto_de_real(double valor);

// What the credential store answered for one account. A store that fails
// and an account without a saved password both leave `password` absent; only
// `fallo` tells them apart.
//
// How a screen shows it: the settings screen, when it fills the password
// field of the login name, and the wizard, when it checks the connection
// settings before a batch that authenticates, call consultar_password; when
// mensaje() is not empty they show it as it stands in their message strip,
// kind "Error", and leave the password empty. The batch start keeps its own
// rule through leer_password: a failing store counts as no password saved.
struct LecturaPassword {
    std::optional<QString> password;
    QString fallo;  // why the store failed, in Spanish; empty when it answered

    bool almacen_fallo() const { return !fallo.isEmpty(); }
    // "No se pudo leer el almacen de credenciales: {fallo}"; empty when the store answered.
    QString mensaje() const;
};

// The server a saved password belongs to, as the store's entry names it:
// "{usuario} en {host}:{puerto} ({SEGURIDAD})", host in lower case and the
// security as the client understands it.
QString cuenta_credencial(const ConfigSMTP& servidor, const QString& usuario);
// Same host (any letter case), port and security: a saved password goes with both.
bool mismo_servidor(const ConfigSMTP& a, const ConfigSMTP& b);
// True for a loopback address or "localhost": the only servers a login may
// go to without encryption.
bool servidor_es_local(const QString& host);

class SettingsService {
public:
    Ajustes cargar() const;
    // The SMTP keys (the provider and the sign-in among them), the five limits and the three keys of every kind
    // present in ajustes.vigencia, in one unit of work.
    void guardar(const Ajustes& ajustes) const;

    // The SMTP password is kept per server and login: a password typed for
    // one server (host, port and security of `servidor`) is never found for
    // another, so settings pointed elsewhere (a configuration package, an
    // edit) need it typed again instead of handing it to the new server.
    // Throws ErrorCredenciales when the store fails.
    void guardar_password(const ConfigSMTP& servidor, const QString& usuario, const QString& password) const;
    // Absent when there is no entry and also when the store fails.
    std::optional<QString> leer_password(const ConfigSMTP& servidor, const QString& usuario) const;
    // The same reading, telling a failing store from a missing entry.
    LecturaPassword consultar_password(const ConfigSMTP& servidor, const QString& usuario) const;
    // A missing entry or a failing store is ignored.
    void borrar_password(const ConfigSMTP& servidor, const QString& usuario) const;
    // Earlier versions kept the password under the login name alone. Moves
    // such an entry, once, to the server configured at this moment (the
    // stored settings' host, port and security and their account), and
    // removes the old one. Called at start-up and before a configuration
    // package replaces the server. A failing store leaves it for next time,
    // unless `ultima_vez` (the server is about to change: a later attempt
    // would hand the old password to the new server).
    void migrar_password_antigua(bool ultima_vez = false) const;

    // The OAuth2 session of an account (its refresh token), kept in the same
    // store under a service of its own; the same failure rules as the password.
    void guardar_sesion_oauth2(const QString& cuenta, const QString& refresh_token) const;
    LecturaPassword consultar_sesion_oauth2(const QString& cuenta) const;
    void borrar_sesion_oauth2(const QString& cuenta) const;
    // The client secret of an OAuth2 application (Google gives one to desktop
    // applications and asks for it with every token), by client id.
    void guardar_secreto_aplicacion(const QString& client_id, const QString& secreto) const;
    std::optional<QString> leer_secreto_aplicacion(const QString& client_id) const;
    void borrar_secreto_aplicacion(const QString& client_id) const;
};

}  // namespace tessivo

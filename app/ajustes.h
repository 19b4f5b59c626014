#pragma once
// Settings records: how to reach the SMTP server, the validity rule of each
// document kind and the limits of a batch. They live in the foundation so
// that the mail layer can take a ConfigSMTP without depending on the
// services; SettingsService (app/core/settings.h) loads and saves them.
#include "app/domain.h"

#include <QString>
#include <map>
#include <optional>
#include <vector>

namespace tessivo {

// Security mode that belongs to a well-known port (465 → "SSL", 587 → "STARTTLS").
inline const std::map<int, SeguridadSMTP> SEGURIDAD_POR_PUERTO{{465, SeguridadSMTP::SSL},
                                                               {587, SeguridadSMTP::STARTTLS}};

// The mode a stored security text stands for. Letter case and surrounding
// blanks do not count, and any text other than "SSL" and "STARTTLS" (empty
// included) leaves the session unencrypted.
SeguridadSMTP modo_seguridad(QStringView seguridad);

// Empty when the pair is acceptable; otherwise a Spanish explanation.
QString revisar_puerto_y_seguridad(int puerto, const QString& seguridad);

// The values each setting may take: what the settings screen's controls
// allow, and what a configuration package is held to.
struct RangoAjuste {
    double minimo;
    double maximo;
    bool admite(double v) const { return v >= minimo && v <= maximo; }  // false for NaN
};
namespace rangos {
inline constexpr RangoAjuste PUERTO{1, 65535};
inline constexpr RangoAjuste TIEMPO_ESPERA{5, 300};  // seconds
inline constexpr RangoAjuste DIAS_MAXIMOS{1, 3650};
inline constexpr RangoAjuste UMBRAL_AMBAR{0.10, 1.00};  // 10 % to 100 %
inline constexpr RangoAjuste PAUSA{0, 60};              // seconds
inline constexpr RangoAjuste TOPE_POR_LOTE{1, 10000};
inline constexpr RangoAjuste REINTENTOS{0, 10};
inline constexpr RangoAjuste ESPERA_REINTENTO{0, 120};  // seconds
inline constexpr RangoAjuste AVISO_TAMANO_MB{1, 50};
}  // namespace rangos

// Mail providers whose server and sending limits are known. Choosing one in
// the settings fills the server fields (still editable) and sets the pace and
// the daily cap a batch keeps to; OTRO has no limits of its own.
enum class ProveedorCorreo { MICROSOFT_365, GOOGLE_WORKSPACE, GMAIL, OTRO };

struct PresetProveedor {
    ProveedorCorreo proveedor;
    const char* clave;   // stored text ("microsoft365")
    const char* nombre;  // shown ("Microsoft 365")
    const char* host;    // empty for OTRO
    int puerto;
    SeguridadSMTP seguridad;
    int por_minuto;  // messages a minute the provider accepts; 0: no limit
    int por_dia;     // messages a day per mailbox; 0: no limit
};

// In the order the settings screen offers them, OTRO last.
const std::vector<PresetProveedor>& presets_proveedor();
const PresetProveedor& preset(ProveedorCorreo proveedor);
QString texto(ProveedorCorreo proveedor);
// Absent for any text that names no provider.
std::optional<ProveedorCorreo> proveedor_desde_texto(QStringView texto);

// How the client proves who it is: the stored password, or an OAuth2
// access token of a Microsoft 365 or Google account (SASL XOAUTH2).
enum class AutenticacionSMTP { PASSWORD, OAUTH2 };
enum class ProveedorOAuth2 { MICROSOFT, GOOGLE };

// Stored texts ("password", "oauth2"; "microsoft", "google") and the names
// the settings screen shows.
QString texto(AutenticacionSMTP autenticacion);
QString nombre(AutenticacionSMTP autenticacion);
std::optional<AutenticacionSMTP> autenticacion_desde_texto(QStringView texto);
QString texto(ProveedorOAuth2 proveedor);
QString nombre(ProveedorOAuth2 proveedor);
std::optional<ProveedorOAuth2> proveedor_oauth2_desde_texto(QStringView texto);

inline constexpr const char* TENANT_POR_DEFECTO = "organizations";

// Where the provider signs the user in and issues tokens, and what the token
// is asked for.
struct ExtremosOAuth2 {
    QString autorizacion;
    QString token;
    QString alcance;  // scopes, blank-separated
};

struct ConfigOAuth2 {
    ProveedorOAuth2 proveedor = ProveedorOAuth2::MICROSOFT;
    QString client_id;  // the application (client) id registered with the provider
    QString tenant = QString::fromLatin1(TENANT_POR_DEFECTO);  // Microsoft only
    // Replaces the provider's endpoints (tests against a local server); never stored.
    std::optional<ExtremosOAuth2> extremos_propios;

    // The provider's endpoints for this tenant, or the ones put in their place.
    ExtremosOAuth2 extremos() const;
    // Empty when the tenant can go into the provider's address; else why not.
    QString problema_tenant() const;
};

struct ConfigSMTP {
    // What the server fields were filled from; stored under its own key, so a
    // database or package without it reads as OTRO.
    ProveedorCorreo proveedor = ProveedorCorreo::OTRO;
    QString host;
    int puerto = 587;
    // Kept as stored and shown as stored (a hand-edited "starttls" stays so);
    // decisions go through modo().
    QString seguridad = texto(SeguridadSMTP::STARTTLS);
    QString usuario;
    QString remitente;
    QString nombre_visible;
    QString responder_a;
    int tiempo_espera = 30;
    AutenticacionSMTP autenticacion = AutenticacionSMTP::PASSWORD;
    ConfigOAuth2 oauth2;

    bool usa_oauth2() const { return autenticacion == AutenticacionSMTP::OAUTH2; }
    // The account that signs in: the user, else the sender (trimmed). The
    // password and the OAuth2 session are kept under it.
    QString cuenta() const;
    bool configurado() const { return !host.isEmpty() && !remitente.isEmpty(); }
    SeguridadSMTP modo() const { return modo_seguridad(seguridad); }
    QString advertencia() const { return revisar_puerto_y_seguridad(puerto, seguridad); }
};

struct ReglaVigencia {
    int dias_maximos = 0;
    bool bloquea = false;
    double umbral_ambar = 0.8;
};

struct LimitesEnvio {
    double pausa_segundos = 2.0;
    int tope_por_lote = 500;
    int reintentos = 2;
    double espera_reintento = 5.0;
    double aviso_tamano_mb = 10.0;
};

struct Ajustes {
    ConfigSMTP smtp;
    std::map<TipoDoc, ReglaVigencia> vigencia;
    LimitesEnvio limites;

    // The stored rule of the kind, or the factory rule when none is stored.
    ReglaVigencia regla(TipoDoc tipo) const;
};

}  // namespace tessivo

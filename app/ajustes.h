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

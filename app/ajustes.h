#pragma once
// Settings records: how to reach the SMTP server, the validity rule of each
// document kind and the limits of a batch. They live in the foundation so
// that the mail layer can take a ConfigSMTP without depending on the
// services; SettingsService (app/core/settings.h) loads and saves them.
#include "app/domain.h"

#include <QString>
#include <map>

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

struct ConfigSMTP {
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

} // namespace tessivo

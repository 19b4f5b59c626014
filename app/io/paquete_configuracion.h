#pragma once
// Configuration packages (".tvcfg"): the once-per-installation setup (SMTP
// server, validity rules, batch limits, confidentiality notice, signature
// image) carried to another computer. The SMTP password never travels.
#include "app/ajustes.h"
#include "app/domain.h"
#include "app/error.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <map>
#include <optional>

namespace tessivo {

// The file is not a valid configuration package; shown as it stands.
class ErrorConfiguracion : public ErrorTessivo {
public:
    using ErrorTessivo::ErrorTessivo;
};

struct ConfiguracionImportada {
    // Absent when the package has no such section: the stored one is kept.
    std::optional<ConfigSMTP> smtp;
    std::map<TipoDoc, ReglaVigencia> vigencia;
    std::optional<LimitesEnvio> limites;
    QString aviso_titulo;
    QString aviso_texto;
    bool aviso_activo = true;
    QString firma_nombre;
    std::optional<QByteArray> firma_datos;
    bool firma_activa = true;
    int firma_ancho = 0;  // 0: the package gives no width
    QString generado_en;
    QString generado_por;

    bool tiene_firma() const { return firma_datos && !firma_datos->isEmpty(); }
    // The lines of the confirmation question.
    QStringList resumen() const;
};

namespace paquete_configuracion {

inline constexpr const char* EXTENSION = ".tvcfg";
inline constexpr int ESQUEMA_VERSION = 1;
inline constexpr const char* NOMBRE_JSON = "configuracion.json";

// Writes the current setup and returns the path (extension ".tvcfg").
QString exportar(const QString& destino);
// Reads without changing anything. Throws ErrorConfiguracion, also for a
// value outside what the settings allow (the message names the field).
ConfiguracionImportada leer(const QString& origen);
// Checks every value first (ErrorConfiguracion, ErrorFirma), then applies the
// whole package in one unit of work: all of it or, on any failure, nothing.
// Returns what was applied. The image is written under a free name in the
// signature folder, never over another file.
QStringList aplicar(const ConfiguracionImportada& importada);
// "configuracion_tessivo_" + yyyyMMdd + ".tvcfg"
QString nombre_sugerido();

}  // namespace paquete_configuracion
}  // namespace tessivo

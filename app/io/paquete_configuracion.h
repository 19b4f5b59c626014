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
    ConfigSMTP smtp;
    std::map<TipoDoc, ReglaVigencia> vigencia;
    LimitesEnvio limites;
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
// Reads without changing anything. Throws ErrorConfiguracion.
ConfiguracionImportada leer(const QString& origen);
// Applies step by step and returns what was applied; stops at the first
// failure, leaving the steps already done applied.
QStringList aplicar(const ConfiguracionImportada& importada);
// "configuracion_tessivo_" + yyyyMMdd + ".tvcfg"
QString nombre_sugerido();

} // namespace paquete_configuracion
} // namespace tessivo

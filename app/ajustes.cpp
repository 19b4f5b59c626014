#include "app/ajustes.h"

namespace tessivo {

SeguridadSMTP modo_seguridad(QStringView seguridad) {
    const auto modo = seguridad_smtp_desde_texto(seguridad.trimmed().toString().toUpper());
    return modo.value_or(SeguridadSMTP::NINGUNA);
}

QString revisar_puerto_y_seguridad(int puerto, const QString& seguridad) {
    const SeguridadSMTP modo = modo_seguridad(seguridad);
    if (puerto == 465 && modo != SeguridadSMTP::SSL)
        return QStringLiteral("El puerto 465 cifra desde el primer byte (SSL directo). Con «%1» la "
                              "conexion se queda esperando hasta agotar el tiempo. Cambie la seguridad a "
                              "SSL, o use el puerto 587 si prefiere STARTTLS.")
            .arg(seguridad.toUpper());
    if (puerto == 587 && modo == SeguridadSMTP::SSL)
        return QStringLiteral("El puerto 587 empieza sin cifrar y negocia con STARTTLS. Con SSL el servidor "
                              "no contesta. Cambie la seguridad a STARTTLS, o use el puerto 465 si prefiere "
                              "SSL.");
    return {};
}

ReglaVigencia Ajustes::regla(TipoDoc tipo) const {
    auto it = vigencia.find(tipo);
    if (it != vigencia.end()) return it->second;
    return ReglaVigencia{vigencia_default_dias(tipo), bloquea_default(tipo), 0.8};
}

} // namespace tessivo

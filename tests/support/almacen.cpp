#include "tests/support/almacen.h"

#include "app/core/settings.h"

#include <QCoreApplication>

namespace tessivo::pruebas {

QString cuenta_de_prueba(const char* nombre) {
    return QStringLiteral("%1-%2@pruebas.tessivo").arg(QLatin1String(nombre)).arg(QCoreApplication::applicationPid());
}

QString almacen_no_disponible() {
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return QStringLiteral("Sin sesion D-Bus no hay almacen de credenciales; use ./scripts/test.");
    try {
        SettingsService().guardar_password(cuenta_de_prueba("sonda"), QStringLiteral("x"));
        SettingsService().borrar_password(cuenta_de_prueba("sonda"));
    } catch (const ErrorCredenciales& e) {
        return QStringLiteral("Almacen de credenciales no disponible: ") + e.mensaje();
    }
    return {};
}

} // namespace tessivo::pruebas

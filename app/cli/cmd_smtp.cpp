// tessivo-cli smtp probar: tests the stored SMTP settings with the stored
// password, as the settings screen does.
#include "app/cli/cli.h"
#include "app/core/oauth2.h"
#include "app/core/settings.h"
#include "app/data/db.h"
#include "app/mailer/smtp.h"

namespace tessivo::cli {
namespace {

const QString USO = QStringLiteral("smtp probar");

int ejecutar(const QStringList& args) {
    if (args != QStringList{QStringLiteral("probar")}) return uso_incorrecto(USO);
    init_db();
    const SettingsService ajustes;
    ajustes.migrar_password_antigua();
    const ConfigSMTP config = ajustes.cargar().smtp;
    QString password;
    if (!config.usa_oauth2() && !config.usuario.isEmpty()) {
        // Tried without a password all the same, but the user learns why.
        const LecturaPassword lectura = ajustes.consultar_password(config, config.usuario);
        if (lectura.almacen_fallo()) error(lectura.mensaje());
        password = lectura.password.value_or(QString());
    }
    try {
        const auto [ok, texto] = crear_cliente_smtp(config, password)->probar();
        salida(texto.toUtf8());
        return ok ? 0 : 1;
    } catch (const ErrorOAuth2& e) {
        error(e.mensaje());
        return 1;
    }
}

const Registro registro{Subcomando{QStringLiteral("smtp"), USO, ejecutar}};

}  // namespace
}  // namespace tessivo::cli

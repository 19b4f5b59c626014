#include "app/core/inicio.h"

#include "app/core/aviso.h"
#include "app/core/firma.h"
#include "app/core/settings.h"
#include "app/data/db.h"
#include "app/data/semillas.h"
#include "app/log.h"

namespace tessivo {

ResultadoInicio preparar_datos() {
    ResultadoInicio r;
    init_db();
    // Each line is logged as soon as its step is done, so a later failure
    // still leaves a record of what was installed.
    r.plantillas_sembradas = sembrar_si_hace_falta();
    if (r.plantillas_sembradas > 0)
        log::info("main", QStringLiteral("Se cargaron %1 plantillas de ejemplo").arg(r.plantillas_sembradas));
    r.firma_instalada = FirmaService().sembrar_si_hace_falta();
    if (r.firma_instalada)
        log::info("main", QStringLiteral("Se instalo la firma de pie de pagina que trae el programa"));
    r.aviso_instalado = AvisoService().sembrar_si_hace_falta();
    if (r.aviso_instalado) log::info("main", QStringLiteral("Se instalo el aviso de confidencialidad"));
    // Before anything can point the settings at another server.
    SettingsService().migrar_password_antigua();
    return r;
}

}  // namespace tessivo

/*
 * Registers the meta-types that the workers' queued signals carry, and provides the exception trap
 * that each worker's run() wraps its work in.
 */
#include "app/ui/trabajadores/tipos.h"

#include "app/error.h"

#include <mutex>

namespace tessivo::ui {

void registrar_tipos_de_trabajadores() {
    static std::once_flag una_vez;
    // call_once keeps the registration to a single time, even when workers are constructed on
    // several threads at once.
    std::call_once(una_vez, [] {
        qRegisterMetaType<ResultadoEmparejamiento>("tessivo::ResultadoEmparejamiento");
        qRegisterMetaType<ResultadoBoveda>("tessivo::ResultadoBoveda");
        qRegisterMetaType<ProgresoEnvio>("tessivo::ProgresoEnvio");
        qRegisterMetaType<ResumenEnvio>("tessivo::ResumenEnvio");
    });
}

std::optional<QString> correr_atrapando(const std::function<void()>& cuerpo) {
    try {
        cuerpo();
        return std::nullopt;
    } catch (const std::exception& e) {
        // Standard exceptions give their text through mensaje_de. Anything else that is thrown
        // gets a fixed message, so the result is never empty on failure.
        return mensaje_de(e);
    } catch (...) {
        return QStringLiteral("Error desconocido.");
    }
}

}  // namespace tessivo::ui

// The template engine: any source is compiled and, when it parses, rendered
// as a mail body (escaped) and as a subject, within the preview budget so
// each run stays short. Only the engine's own errors may come out.
#include "app/motor/motor.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    using namespace tessivo::motor;
    const QString fuente = QString::fromUtf8(reinterpret_cast<const char*>(datos), qsizetype(n));
    static const ContextoTexto contexto{{QStringLiteral("rfc"), QStringLiteral("ORL0505057K2")},
                                        {QStringLiteral("razon_social"), QStringLiteral("ACME <b> & 'Hijos'")},
                                        {QStringLiteral("periodo"), QStringLiteral("julio 2026")}};
    try {
        const PlantillaCompilada p = Motor::compilar(fuente);
        for (bool html : {true, false}) {
            try {
                Motor::renderizar(p, contexto, Opciones{html, Presupuesto::vista_previa()});
            } catch (const ErrorMotor&) {
            }
        }
    } catch (const ErrorSintaxis&) {
    }
    return 0;
}

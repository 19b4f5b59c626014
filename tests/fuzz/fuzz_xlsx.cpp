// The XLSX reader on arbitrary archives: it must answer with rows or an
// ErrorTabla, never crash, hang or take unbounded memory.
#include "app/formatos/tabla_lector.h"
#include "tests/fuzz/comun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    const QString ruta = tessivo::fuzz::archivo_de_trabajo(".xlsx", datos, n);
    try {
        QStringList avisos;
        tessivo::leer_xlsx(ruta, &avisos);
    } catch (const tessivo::ErrorTabla&) {
    }
    return 0;
}

// The template package reader (ZIP, manifest, images) on arbitrary files.
#include "app/io/paquete_plantillas.h"
#include "tests/fuzz/comun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    try {
        tessivo::paquete_plantillas::leer(tessivo::fuzz::archivo_de_trabajo(".tvpl", datos, n));
    } catch (const tessivo::ErrorPaquete&) {
    }
    return 0;
}

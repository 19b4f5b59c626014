// The delimited-text reader: decoding, format detection and splitting, then
// the bounded file reading the program uses.
#include "app/formatos/tabla_lector.h"
#include "tests/fuzz/comun.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    const QByteArray bytes(reinterpret_cast<const char*>(datos), qsizetype(n));
    const QString texto = tessivo::decodificar_texto(bytes);
    tessivo::partir_delimitado(texto, tessivo::detectar_formato(texto));
    try {
        tessivo::leer_delimitado(tessivo::fuzz::archivo_de_trabajo(".csv", datos, n));
    } catch (const tessivo::ErrorTabla&) {
    }
    return 0;
}

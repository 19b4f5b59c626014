// The document readers on arbitrary text (what a PDF's text layer may hold):
// classification and every reader's fields, never a crash.
#include "app/error.h"
#include "app/parsing/clasificador.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* datos, size_t n) {
    const QString texto = QString::fromUtf8(reinterpret_cast<const char*>(datos), qsizetype(n));
    tessivo::clasificar(texto);
    tessivo::DocumentoParseado doc;
    doc.ruta = QStringLiteral("documento.pdf");
    try {
        tessivo::parsear_texto(texto, doc);
    } catch (const tessivo::ErrorTessivo&) {}
    return 0;
}

#include "app/parsing/clasificador.h"

namespace tessivo {

DocumentoParseado parsear_pdf(const QString& ruta, const std::optional<QString>&) {
    DocumentoParseado d;
    d.ruta = ruta;
    return d;
}
DocumentoParseado& parsear_texto(const QString&, DocumentoParseado& doc) { return doc; }
TipoDoc clasificar(const QString&) { return TipoDoc::DESCONOCIDO; }
TipoDoc tipo_desde_nombre(const QString&) { return TipoDoc::DESCONOCIDO; }

} // namespace tessivo

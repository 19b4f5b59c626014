#pragma once
// Decides which of the four known documents a PDF is, hands its text to that
// document's reader and falls back on the file name when the text is silent.
#include "app/documento.h"

#include <QString>
#include <optional>

namespace tessivo {

// Reads one PDF. Never throws for a bad PDF (problems go to avisos); only a
// file that cannot be hashed (missing, unreadable) throws ErrorLectura, and
// only when no hash_previo is given.
DocumentoParseado parsear_pdf(const QString& ruta, const std::optional<QString>& hash_previo = std::nullopt);

// Fills doc from text obtained elsewhere (doc.ruta gives the file-name hints).
DocumentoParseado& parsear_texto(const QString& texto, DocumentoParseado& doc);

// The kind from the text alone; DESCONOCIDO when no reader claims it.
TipoDoc clasificar(const QString& texto);

// The kind suggested by a file name (path or bare name), DESCONOCIDO when none.
TipoDoc tipo_desde_nombre(const QString& nombre_o_ruta);

}  // namespace tessivo

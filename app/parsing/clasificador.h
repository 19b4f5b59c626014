#pragma once
// Decides which of the four known documents a PDF is, hands its text to that
// document's reader and falls back on the file name when the text is silent.
#include "app/documento.h"

#include <QString>
#include <optional>

namespace tessivo {

struct TextoPdf;

// Reads one PDF. Never throws for a bad PDF (problems go to avisos); only a
// file that cannot be hashed (missing, unreadable) throws ErrorLectura, and
// only when no hash_previo is given. With `texto_leido`, the text extracted
// is left there (empty when none could be extracted).
DocumentoParseado parsear_pdf(const QString& ruta, const std::optional<QString>& hash_previo = std::nullopt,
                              TextoPdf* texto_leido = nullptr);

// What parsear_pdf gives for the same bytes (`texto` extracted from them,
// `hash` their digest) found at `ruta`: the file name only gives hints, so a
// copy under another name is read again from the text, not from the file.
DocumentoParseado parsear_como(const TextoPdf& texto, const QString& hash, const QString& ruta);

// Fills doc from text obtained elsewhere (doc.ruta gives the file-name hints).
DocumentoParseado& parsear_texto(const QString& texto, DocumentoParseado& doc);

// The kind from the text alone; DESCONOCIDO when no reader claims it.
TipoDoc clasificar(const QString& texto);

// The kind suggested by a file name (path or bare name), DESCONOCIDO when none.
TipoDoc tipo_desde_nombre(const QString& nombre_o_ruta);

}  // namespace tessivo

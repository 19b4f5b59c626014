#pragma once
// The text of a PDF, in the shape the document readers rely on.
#include <QString>

class QFile;

namespace tessivo {

struct TextoPdf {
    QString texto;
    int paginas = 0;
};

// Text of every page, one line per visual line, pages joined by one line break.
// Throws ErrorLectura (Spanish message) for a missing, damaged, encrypted or non-PDF file.
TextoPdf extraer_texto(const QString& ruta);
// Same, of a file opened by abrir_archivo (read from its start).
TextoPdf extraer_texto(QFile& archivo);

}  // namespace tessivo

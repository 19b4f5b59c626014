#pragma once
// Everything learnt from one PDF: kind, taxpayer, dates, folio, verdict and
// the warnings met while reading it, in the order they arose. It lives in the
// foundation so that the parse cache (app/data) can keep it without depending
// on the readers and Poppler.
#include "app/domain.h"

#include <QDate>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <optional>

namespace tessivo {

struct DocumentoParseado {
    QString ruta;
    QString hash_sha256;
    TipoDoc tipo = TipoDoc::DESCONOCIDO;
    std::optional<QString> rfc;
    std::optional<QString> razon_social;
    std::optional<QDate> fecha_emision;
    std::optional<QDate> fecha_vigencia;
    std::optional<QString> folio;
    Sentido sentido = Sentido::NO_APLICA;
    int paginas = 0;
    OrigenRFC origen_rfc = OrigenRFC::NINGUNO;
    QStringList avisos;

    double confianza() const {
        switch (origen_rfc) {
        case OrigenRFC::TEXTO: return 1.0;
        case OrigenRFC::NOMBRE_ARCHIVO: return 0.6;
        case OrigenRFC::NINGUNO: break;
        }
        return 0.0;
    }
    QString nombre_archivo() const { return QFileInfo(ruta).fileName(); }

    // Kind and RFC both come from the document's own text. A file that is
    // only recognised by its name (a receipt called "<RFC>_op.pdf", an
    // unreadable download) may say what it seems to be, but it is never
    // attached to a client's mail on its own.
    bool identificado_por_texto() const;
    // Why it is not, in a sentence for the user; empty when it is.
    QString motivo_no_identificado() const;
};

// The warning the classifier leaves when the kind came from the file name.
inline constexpr const char* AVISO_TIPO_POR_NOMBRE =
    "Tipo deducido del nombre del archivo; el texto no fue concluyente.";

inline bool DocumentoParseado::identificado_por_texto() const {
    return origen_rfc == OrigenRFC::TEXTO && !avisos.contains(QLatin1String(AVISO_TIPO_POR_NOMBRE));
}

inline QString DocumentoParseado::motivo_no_identificado() const {
    if (identificado_por_texto()) return {};
    return QStringLiteral("su tipo o su RFC salen solo del nombre del archivo, no de su contenido");
}

}  // namespace tessivo

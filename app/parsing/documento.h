#pragma once
// Everything learnt from one PDF: kind, taxpayer, dates, folio, verdict and
// the warnings met while reading it, in the order they arose.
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
    QString origen_rfc = QStringLiteral("ninguno");  // "texto", "nombre_archivo" or "ninguno"
    QStringList avisos;

    double confianza() const {
        if (origen_rfc == QLatin1String("texto")) return 1.0;
        if (origen_rfc == QLatin1String("nombre_archivo")) return 0.6;
        return 0.0;
    }
    QString nombre_archivo() const { return QFileInfo(ruta).fileName(); }
};

} // namespace tessivo

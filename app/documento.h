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
};

}  // namespace tessivo

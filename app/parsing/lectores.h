#pragma once
// The four document readers. `coincide` receives the text without accents
// and upper-cased; `parsear` receives the text as extracted and fills doc.
#include "app/documento.h"

#include <QString>
#include <QStringList>

namespace tessivo {

namespace csf {
extern const QStringList PALABRAS_CLAVE;
bool coincide(const QString& normalizado);
void parsear(const QString& texto, DocumentoParseado& doc);
} // namespace csf

namespace opinion_sat {
bool coincide(const QString& normalizado);
void parsear(const QString& texto, DocumentoParseado& doc);
} // namespace opinion_sat

namespace opinion_imss {
bool coincide(const QString& normalizado);
void parsear(const QString& texto, DocumentoParseado& doc);
} // namespace opinion_imss

namespace infonavit {
bool coincide(const QString& normalizado);
void parsear(const QString& texto, DocumentoParseado& doc);
} // namespace infonavit

} // namespace tessivo

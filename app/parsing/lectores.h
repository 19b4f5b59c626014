#pragma once
// The document readers, one per kind that has one. `coincide` receives the
// text without accents and upper-cased; `parsear` receives the text as
// extracted and fills doc. `nombre_sugiere` receives a file's base name
// without accents and upper-cased, and says whether it names the kind.
//
// `coincide` only says that the text talks about the document: payroll
// receipts, letters, contracts and supplier checklists name the same
// institutions and titles. `tiene_forma` (text as extracted, and the same
// text normalised as for `coincide`) says whether the text also carries what
// only the document itself prints (its seal chain, its labelled fields, its
// fixed sentences); a reader claims a text only when both agree.
#include "app/documento.h"

#include <QString>
#include <QStringList>

namespace tessivo {

// The text with every whitespace character removed: Poppler glues the words
// of runs drawn one after another, so titles and headings compare glued.
QString sin_espacios(const QString& texto);

namespace csf {
extern const QStringList PALABRAS_CLAVE;
bool coincide(const QString& normalizado);
bool tiene_forma(const QString& texto, const QString& normalizado);
void parsear(const QString& texto, DocumentoParseado& doc);
bool nombre_sugiere(const QString& nombre_normalizado);
}  // namespace csf

namespace opinion_sat {
bool coincide(const QString& normalizado);
bool tiene_forma(const QString& texto, const QString& normalizado);
void parsear(const QString& texto, DocumentoParseado& doc);
bool nombre_sugiere(const QString& nombre_normalizado);
}  // namespace opinion_sat

namespace opinion_imss {
bool coincide(const QString& normalizado);
bool tiene_forma(const QString& texto, const QString& normalizado);
void parsear(const QString& texto, DocumentoParseado& doc);
bool nombre_sugiere(const QString& nombre_normalizado);
}  // namespace opinion_imss

namespace infonavit {
bool coincide(const QString& normalizado);
bool tiene_forma(const QString& texto, const QString& normalizado);
void parsear(const QString& texto, DocumentoParseado& doc);
bool nombre_sugiere(const QString& nombre_normalizado);
}  // namespace infonavit

// What the classifier needs of one reader.
struct Lector {
    bool (*coincide)(const QString& normalizado);
    bool (*tiene_forma)(const QString& texto, const QString& normalizado);
    void (*parsear)(const QString& texto, DocumentoParseado& doc);
    bool (*nombre_sugiere)(const QString& nombre_normalizado);
};

// The reader of a kind; null for a kind without one. The classifier tries
// the readers in the order of the kinds' descriptors (orden_lectura).
const Lector* lector_de(TipoDoc tipo);

}  // namespace tessivo

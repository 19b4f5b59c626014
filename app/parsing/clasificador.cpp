/*
 * Works out which known document a PDF's text is, runs that document's reader on it and falls back
 * on hints from the file name. candidatos() builds the reader list once. elegir walks that list
 * and picks the first reader whose keywords appear in the text and whose document shape is also
 * present. parsear_pdf opens and hashes the file, extracts its text and hands it through
 * desde_texto to parsear_texto. parsear_texto runs the chosen reader, then fills the kind and RFC
 * from the file name when the text left them empty, adding a warning for each fallback.
 */
#include "app/parsing/clasificador.h"

#include "app/parsing/lectores.h"
#include "app/parsing/pdf.h"
#include "app/texto/errores.h"
#include "app/texto/texto.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <exception>
#include <vector>

namespace tessivo {

namespace {

// The reader pointer refers to one of the function-local statics in lector_de, so it stays valid
// for the whole program.
struct Candidato {
    TipoDoc tipo;
    const Lector* lector;
};

// The kinds that have a reader, in the order their descriptors give: the
// INFONAVIT title starts with the certificate's words and the IMSS title
// contains the SAT opinion's title, so those two go first.
const std::vector<Candidato>& candidatos() {
    // Built on the first call only. Kinds with orden_lectura 0 or with no reader are left out, and
    // stable_sort keeps descriptor order among equal orden_lectura values.
    static const std::vector<Candidato> r = [] {
        std::vector<const DescriptorTipo*> con_lector;
        for (const DescriptorTipo& d : descriptores())
            if (d.orden_lectura > 0 && lector_de(d.tipo)) con_lector.push_back(&d);
        std::stable_sort(con_lector.begin(), con_lector.end(), [](const DescriptorTipo* a, const DescriptorTipo* b) {
            return a->orden_lectura < b->orden_lectura;
        });
        std::vector<Candidato> c;
        for (const DescriptorTipo* d : con_lector) c.push_back({d->tipo, lector_de(d->tipo)});
        return c;
    }();
    return r;
}

struct Eleccion {
    const Candidato* lector = nullptr;      // the reader that claims the text
    const Candidato* mencionado = nullptr;  // else the first whose keywords it only mentions
};

// A reader claims a text only when it also has the document's shape; a text
// that merely mentions a reader's keywords goes on to the next one.
Eleccion elegir(const QString& texto) {
    // Keyword tests use the accent-free upper-case copy; tiene_forma receives both forms because
    // the readers' patterns are written against either one.
    const QString n = quitar_acentos(texto).toUpper();
    Eleccion e;
    for (const Candidato& c : candidatos()) {
        // A reader that does not even find its keywords is neither chosen nor recorded as
        // mentioned.
        if (!c.lector->coincide(n)) continue;
        if (c.lector->tiene_forma(texto, n)) {
            e.lector = &c;
            return e;
        }
        // Only the first shapeless mention is kept, and the loop goes on so that a later reader
        // with the right shape can still win.
        if (!e.mencionado) e.mencionado = &c;
    }
    return e;
}

// Used when there is no text to read. The kind and RFC come from the name alone, and the RFC's
// origin is marked as the file name so that confianza() gives 0.6.
void desde_nombre(DocumentoParseado& doc) {
    doc.tipo = tipo_desde_nombre(doc.ruta);
    if (auto r = rfc_desde_nombre(doc.nombre_archivo())) {
        doc.rfc = r;
        doc.origen_rfc = OrigenRFC::NOMBRE_ARCHIVO;
    }
}

}  // namespace

const Lector* lector_de(TipoDoc tipo) {
    static constexpr Lector CSF{csf::coincide, csf::tiene_forma, csf::parsear, csf::nombre_sugiere};
    static constexpr Lector OPINION_SAT{opinion_sat::coincide, opinion_sat::tiene_forma, opinion_sat::parsear,
                                        opinion_sat::nombre_sugiere};
    static constexpr Lector OPINION_IMSS{opinion_imss::coincide, opinion_imss::tiene_forma, opinion_imss::parsear,
                                         opinion_imss::nombre_sugiere};
    static constexpr Lector OPINION_INFONAVIT{infonavit::coincide, infonavit::tiene_forma, infonavit::parsear,
                                              infonavit::nombre_sugiere};
    // No default: a new kind without its case here is a compiler warning.
    switch (tipo) {
    case TipoDoc::CSF: return &CSF;
    case TipoDoc::OPINION_SAT: return &OPINION_SAT;
    case TipoDoc::OPINION_IMSS: return &OPINION_IMSS;
    case TipoDoc::OPINION_INFONAVIT: return &OPINION_INFONAVIT;
    case TipoDoc::DESCONOCIDO: return nullptr;
    }
    // Reached only for a value outside the enumerators listed in the switch.
    return nullptr;
}

TipoDoc tipo_desde_nombre(const QString& nombre_o_ruta) {
    // The directory and the last suffix are dropped, so "x/OP_IMSS.pdf" is tested as "OP_IMSS".
    // When a name suggests several kinds, as that one does, the kind earliest in candidatos()
    // wins.
    const QString n = quitar_acentos(QFileInfo(nombre_o_ruta).completeBaseName()).toUpper();
    for (const Candidato& c : candidatos())
        if (c.lector->nombre_sugiere(n)) return c.tipo;
    return TipoDoc::DESCONOCIDO;
}

TipoDoc clasificar(const QString& texto) {
    const Candidato* c = elegir(texto).lector;
    return c ? c->tipo : TipoDoc::DESCONOCIDO;
}

// doc.ruta should already be set, because both the kind fallback and the RFC fallback read the
// file name from it.
DocumentoParseado& parsear_texto(const QString& texto, DocumentoParseado& doc) {
    const Eleccion e = elegir(texto);
    if (e.lector) {
        e.lector->lector->parsear(texto, doc);
    } else {
        doc.tipo = TipoDoc::DESCONOCIDO;
        if (e.mencionado)
            doc.avisos.append(QStringLiteral("El texto menciona %1 pero no tiene la forma del "
                                             "documento; se trata como desconocido.")
                                  .arg(QString::fromUtf8(descriptor(e.mencionado->tipo).mencion)));
    }

    // Each reader shown sets its own kind, so in practice this runs only when no reader claimed
    // the text.
    if (doc.tipo == TipoDoc::DESCONOCIDO) {
        doc.tipo = tipo_desde_nombre(doc.ruta);
        if (doc.tipo != TipoDoc::DESCONOCIDO) doc.avisos.append(QString::fromLatin1(AVISO_TIPO_POR_NOMBRE));
    }

    // The name's RFC is checked even when the text gave one. A mismatch only adds a warning, and
    // the RFC from the text is kept.
    const std::optional<QString> del_nombre = rfc_desde_nombre(doc.nombre_archivo());
    if (!doc.rfc) {
        if (del_nombre) {
            doc.rfc = del_nombre;
            doc.origen_rfc = OrigenRFC::NOMBRE_ARCHIVO;
            doc.avisos.append(QStringLiteral("RFC tomado del nombre del archivo."));
        } else {
            doc.avisos.append(QStringLiteral("No se encontró RFC; requiere asignación manual."));
        }
    } else if (del_nombre && *del_nombre != *doc.rfc) {
        doc.avisos.append(QStringLiteral("El nombre del archivo dice ") + *del_nombre +
                          QStringLiteral(" pero el documento es de ") + *doc.rfc +
                          QStringLiteral(". Verifique antes de enviar."));
    }
    return doc;
}

namespace {

// The part of a reading that follows the extraction of the text.
DocumentoParseado& desde_texto(const TextoPdf& t, DocumentoParseado& doc) {
    doc.paginas = t.paginas;
    // Whitespace-only text counts as no text. parsear_texto is skipped, so no missing-RFC warning
    // is added here.
    if (t.texto.trimmed().isEmpty()) {
        doc.avisos.append(
            QStringLiteral("El PDF no contiene texto (probablemente escaneado). Se requiere carga manual; el OCR "
                           "no está soportado."));
        desde_nombre(doc);
        return doc;
    }
    return parsear_texto(t.texto, doc);
}

}  // namespace

DocumentoParseado parsear_como(const TextoPdf& texto, const QString& hash, const QString& ruta) {
    DocumentoParseado doc;
    doc.ruta = ruta;
    doc.hash_sha256 = hash;
    return desde_texto(texto, doc);
}

DocumentoParseado parsear_pdf(const QString& ruta, const std::optional<QString>& hash_previo, TextoPdf* texto_leido) {
    // Cleared first so that every early return leaves an empty text for the caller.
    if (texto_leido) *texto_leido = {};
    DocumentoParseado doc;
    doc.ruta = ruta;
    // Opened once: the bytes hashed are the bytes read, and only a regular
    // file is ever read.
    std::unique_ptr<QFile> archivo;
    try {
        archivo = abrir_archivo(ruta);
    } catch (const ErrorLectura& e) {
        // With no earlier hash the error propagates. With one, the document is still returned
        // carrying that hash.
        if (!hash_previo) throw;
        doc.hash_sha256 = *hash_previo;
        doc.avisos.append(QStringLiteral("No se pudo leer el PDF: ") + e.mensaje());
        desde_nombre(doc);
        return doc;
    }
    // An earlier hash is trusted as given and the file is not hashed again.
    doc.hash_sha256 = hash_previo ? *hash_previo : hash_archivo(*archivo);

    TextoPdf t;
    try {
        t = extraer_texto(*archivo);
    } catch (const std::exception& e) {
        doc.avisos.append(QStringLiteral("No se pudo leer el PDF: ") + mensaje_de(e));
        desde_nombre(doc);
        return doc;
    } catch (...) {
        doc.avisos.append(QStringLiteral("No se pudo leer el PDF: error desconocido del lector."));
        desde_nombre(doc);
        return doc;
    }
    desde_texto(t, doc);
    // Moved out only after desde_texto has finished using t.
    if (texto_leido) *texto_leido = std::move(t);
    return doc;
}

}  // namespace tessivo

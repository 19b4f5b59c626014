#include "app/parsing/clasificador.h"

#include "app/parsing/lectores.h"
#include "app/parsing/pdf.h"
#include "app/texto/errores.h"
#include "app/texto/texto.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <exception>

namespace tessivo {

namespace {

struct Lector {
    TipoDoc tipo;
    const char16_t* mencion;  // what the warning says the text mentions
    bool (*coincide)(const QString&);
    bool (*tiene_forma)(const QString&, const QString&);
    void (*parsear)(const QString&, DocumentoParseado&);
};

// Order matters: the INFONAVIT title starts with the certificate's words and
// the IMSS title contains the SAT opinion's title, so they go first.
const Lector LECTORES[] = {
    {TipoDoc::OPINION_IMSS, u"IMSS", opinion_imss::coincide, opinion_imss::tiene_forma, opinion_imss::parsear},
    {TipoDoc::OPINION_INFONAVIT, u"INFONAVIT", infonavit::coincide, infonavit::tiene_forma, infonavit::parsear},
    {TipoDoc::CSF, u"la constancia", csf::coincide, csf::tiene_forma, csf::parsear},
    {TipoDoc::OPINION_SAT, u"la opinion 32-D", opinion_sat::coincide, opinion_sat::tiene_forma, opinion_sat::parsear},
};

struct Eleccion {
    const Lector* lector = nullptr;      // the reader that claims the text
    const Lector* mencionado = nullptr;  // else the first whose keywords it only mentions
};

// A reader claims a text only when it also has the document's shape; a text
// that merely mentions a reader's keywords goes on to the next one.
Eleccion elegir(const QString& texto) {
    const QString n = quitar_acentos(texto).toUpper();
    Eleccion e;
    for (const Lector& l : LECTORES) {
        if (!l.coincide(n)) continue;
        if (l.tiene_forma(texto, n)) {
            e.lector = &l;
            return e;
        }
        if (!e.mencionado) e.mencionado = &l;
    }
    return e;
}

void desde_nombre(DocumentoParseado& doc) {
    doc.tipo = tipo_desde_nombre(doc.ruta);
    if (auto r = rfc_desde_nombre(doc.nombre_archivo())) {
        doc.rfc = r;
        doc.origen_rfc = OrigenRFC::NOMBRE_ARCHIVO;
    }
}

}  // namespace

TipoDoc tipo_desde_nombre(const QString& nombre_o_ruta) {
    const QString n = quitar_acentos(QFileInfo(nombre_o_ruta).completeBaseName()).toUpper();
    constexpr auto UNI = QRegularExpression::UseUnicodePropertiesOption;
    thread_local const QRegularExpression cif(QStringLiteral("(?:^|[_\\-\\s.])(?:CIF|CSF)(?=$|[_\\-\\s.])"), UNI);
    thread_local const QRegularExpression op(QStringLiteral("(?:^|[_\\-\\s.])OP(?=$|[_\\-\\s.])"), UNI);
    thread_local const QRegularExpression d32(QStringLiteral("32[_\\-\\s.]?D(?=$|[_\\-\\s.])"), UNI);
    if (n.contains(QLatin1String("IMSS"))) return TipoDoc::OPINION_IMSS;
    if (n.contains(QLatin1String("INFONAVIT"))) return TipoDoc::OPINION_INFONAVIT;
    if (cif.match(n).hasMatch() || n.contains(QLatin1String("CONSTANCIA"))) return TipoDoc::CSF;
    if (op.match(n).hasMatch() || n.contains(QLatin1String("OPINION")) || d32.match(n).hasMatch())
        return TipoDoc::OPINION_SAT;
    return TipoDoc::DESCONOCIDO;
}

TipoDoc clasificar(const QString& texto) {
    const Lector* l = elegir(texto).lector;
    return l ? l->tipo : TipoDoc::DESCONOCIDO;
}

DocumentoParseado& parsear_texto(const QString& texto, DocumentoParseado& doc) {
    const Eleccion e = elegir(texto);
    if (e.lector) {
        e.lector->parsear(texto, doc);
    } else {
        doc.tipo = TipoDoc::DESCONOCIDO;
        if (e.mencionado)
            doc.avisos.append(QStringLiteral("El texto menciona %1 pero no tiene la forma del "
                                             "documento; se trata como desconocido.")
                                  .arg(QString::fromUtf16(e.mencionado->mencion)));
    }

    if (doc.tipo == TipoDoc::DESCONOCIDO) {
        doc.tipo = tipo_desde_nombre(doc.ruta);
        if (doc.tipo != TipoDoc::DESCONOCIDO) doc.avisos.append(QString::fromLatin1(AVISO_TIPO_POR_NOMBRE));
    }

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

DocumentoParseado parsear_pdf(const QString& ruta, const std::optional<QString>& hash_previo) {
    DocumentoParseado doc;
    doc.ruta = ruta;
    // Opened once: the bytes hashed are the bytes read, and only a regular
    // file is ever read.
    std::unique_ptr<QFile> archivo;
    try {
        archivo = abrir_archivo(ruta);
    } catch (const ErrorLectura& e) {
        if (!hash_previo) throw;
        doc.hash_sha256 = *hash_previo;
        doc.avisos.append(QStringLiteral("No se pudo leer el PDF: ") + e.mensaje());
        desde_nombre(doc);
        return doc;
    }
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
    doc.paginas = t.paginas;
    if (t.texto.trimmed().isEmpty()) {
        doc.avisos.append(
            QStringLiteral("El PDF no contiene texto (probablemente escaneado). Se requiere carga manual; el OCR "
                           "no está soportado."));
        desde_nombre(doc);
        return doc;
    }
    return parsear_texto(t.texto, doc);
}

}  // namespace tessivo

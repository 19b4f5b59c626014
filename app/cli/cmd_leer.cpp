// tessivo-cli leer: reads PDFs and prints what was learnt from each, one JSON
// object per line, or with --texto the extracted text (to diagnose a reader).
#include "app/cli/cli.h"
#include "app/error.h"
#include "app/parsing/clasificador.h"
#include "app/parsing/pdf.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <algorithm>
#include <nlohmann/json.hpp>

namespace tessivo::cli {
namespace {

using Json = nlohmann::ordered_json;

const QString USO = QStringLiteral("leer [--texto] RUTA...");

Json opcional(const std::optional<QString>& v) { return v ? Json(v->toStdString()) : Json(nullptr); }
Json opcional(const std::optional<QDate>& v) {
    return v ? Json(v->toString(Qt::ISODate).toStdString()) : Json(nullptr);
}

Json a_json(const DocumentoParseado& d) {
    Json avisos = Json::array();
    for (const QString& a : d.avisos) avisos.push_back(a.toStdString());
    return Json{{"archivo", d.ruta.toStdString()},
                {"tipo", texto(d.tipo).toStdString()},
                {"rfc", opcional(d.rfc)},
                {"razon_social", opcional(d.razon_social)},
                {"fecha_emision", opcional(d.fecha_emision)},
                {"fecha_vigencia", opcional(d.fecha_vigencia)},
                {"folio", opcional(d.folio)},
                {"sentido", texto(d.sentido).toStdString()},
                {"paginas", d.paginas},
                {"origen_rfc", texto(d.origen_rfc).toStdString()},
                {"confianza", d.confianza()},
                {"avisos", avisos},
                {"hash_sha256", d.hash_sha256.toStdString()}};
}

bool es_pdf(const QString& ruta) { return ruta.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive); }

int ejecutar(const QStringList& args) {
    bool solo_texto = false;
    QStringList entradas;
    for (const QString& a : args) {
        if (a == QLatin1String("--texto"))
            solo_texto = true;
        else if (a.startsWith(QLatin1String("--")))
            return uso_incorrecto(USO);
        else
            entradas << a;
    }
    if (entradas.isEmpty()) return uso_incorrecto(USO);

    // Folders are walked recursively for PDFs; a file named on the command
    // line is read whatever its extension.
    QStringList archivos;
    int codigo = 0;
    for (const QString& e : entradas) {
        const QFileInfo fi(e);
        if (fi.isDir()) {
            QStringList encontrados;
            // FIFOs and devices named "*.pdf" are listed too, so that they are
            // reported ("No es un archivo normal") rather than silently left out.
            QDirIterator it(e, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString r = it.next();
                if (es_pdf(r)) encontrados << r;
            }
            std::sort(encontrados.begin(), encontrados.end());
            archivos << encontrados;
        } else if (fi.exists()) {
            archivos << e;
        } else {
            error(QStringLiteral("No existe el archivo o carpeta: %1").arg(e));
            codigo = 1;
        }
    }

    for (const QString& r : archivos) {
        try {
            if (solo_texto) {
                const TextoPdf t = extraer_texto(r);
                if (archivos.size() > 1) salida(QStringLiteral("==> %1 <==").arg(r).toUtf8());
                salida(t.texto.toUtf8());
            } else {
                salida(QByteArray::fromStdString(a_json(parsear_pdf(r)).dump()));
            }
        } catch (const std::exception& e) {
            error(QStringLiteral("No se pudo leer %1: %2").arg(r, mensaje_de(e)));
            codigo = 1;
        }
    }
    return codigo;
}

const Registro registro{Subcomando{QStringLiteral("leer"), USO, ejecutar}};

}  // namespace
}  // namespace tessivo::cli

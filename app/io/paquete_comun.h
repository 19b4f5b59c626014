#pragma once
// What the template and configuration packages share: reading the archive
// and its manifest, and the manifest's JSON helpers (private to app/io:
// nlohmann stays out of the public headers).
#include "app/formatos/zip_lector.h"

#include <QByteArray>
#include <QDateTime>
#include <QFileInfo>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>
#include <utility>

namespace tessivo::paquete {

using json = nlohmann::ordered_json;

inline std::string utf8(const QString& s) { return s.toStdString(); }
inline QString texto(const std::string& s) { return QString::fromStdString(s); }

// "2026-07-27T10:15:03": local time, to the second, no zone.
inline QString ahora_iso() { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")); }

// A boolean member: another type counts as true unless it is zero, empty or null.
inline bool booleano(const json& o, const char* clave, bool defecto) {
    auto it = o.find(clave);
    if (it == o.end()) return defecto;
    const json& v = *it;
    if (v.is_boolean()) return v.get<bool>();
    if (v.is_null()) return false;
    if (v.is_number()) return v.get<double>() != 0.0;
    if (v.is_string()) return !v.get_ref<const std::string&>().empty();
    return !v.empty();
}

// The parser's description without its "[json.exception...] " prefix.
inline QString detalle_json(const std::exception& e) {
    QString s = QString::fromUtf8(e.what());
    if (s.startsWith(QLatin1Char('['))) {
        const qsizetype fin = s.indexOf(QLatin1String("] "));
        if (fin > 0) s = s.mid(fin + 2);
    }
    return s;
}

// ---------------------------------------------------------------- reading

// What tells one kind of package from the other in its messages.
struct Clase {
    const char* manifiesto;  // "plantillas.json"
    const char* que;         // "plantillas", as in "paquete de plantillas"
    int esquema;             // newest manifest schema this version reads
};

// "plantillas.json no tiene la forma esperada: {detalle}."
template <class E>
[[noreturn]] void forma_incorrecta(const Clase& clase, const QString& detalle) {
    throw E(QStringLiteral("%1 no tiene la forma esperada: %2.").arg(QLatin1String(clase.manifiesto), detalle));
}

// A reading failure of the package file `archivo`, worded for the user.
inline QString mensaje_zip(const zip::ErrorZip& e, const QString& archivo) {
    switch (e.tipo()) {
    case zip::ErrorZip::Tipo::Excedido:
        if (e.entrada().isEmpty())
            return QStringLiteral(
                       "El paquete %1 es demasiado grande: sus archivos ocupan más de %2 MB sin comprimir; "
                       "no se importa.")
                .arg(archivo, QString::number(e.limite() / zip::MB));
        return QStringLiteral("El paquete %1 no se puede importar: %2 ocupa más de %3 MB sin comprimir.")
            .arg(archivo, e.entrada(), QString::number(e.limite() / zip::MB));
    case zip::ErrorZip::Tipo::Danado:
        return QStringLiteral("No se pudo leer %1 del paquete %2: %3").arg(e.entrada(), archivo, e.detalle());
    case zip::ErrorZip::Tipo::Demasiadas:
        return QStringLiteral("El paquete %1 tiene demasiados archivos (el máximo es %2); no se importa.")
            .arg(archivo, QString::number(e.limite()));
    case zip::ErrorZip::Tipo::NoEsZip: break;
    }
    return e.mensaje();
}

// Opens the package at `origen`, reads its manifest as a JSON object, refuses
// a newer schema and hands the open archive and the manifest to
// `cuerpo(zip::Lector&, const json&)`. Every failure, the entries `cuerpo`
// reads included, is thrown as E with a Spanish message.
template <class E, class F>
auto leer(const QString& origen, const Clase& clase, F&& cuerpo) {
    const QFileInfo fi(origen);
    if (!fi.exists()) throw E(QStringLiteral("No existe el archivo ") + origen);
    const QString no_zip =
        QStringLiteral("%1 no es un paquete de %2 válido (no es un ZIP).").arg(fi.fileName(), QLatin1String(clase.que));
    if (!fi.isFile()) throw E(no_zip);
    const QString manifiesto = QString::fromLatin1(clase.manifiesto);
    try {
        zip::Lector z(origen);
        if (!z.contiene(manifiesto))
            throw E(QStringLiteral("El paquete no contiene %1; puede estar corrupto.").arg(manifiesto));
        const QByteArray bytes = z.leer(manifiesto, zip::MAX_MANIFIESTO);
        json m;
        try {
            m = json::parse(bytes.constBegin(), bytes.constEnd());
        } catch (const json::exception& e) {
            throw E(manifiesto + QStringLiteral(" está dañado: ") + detalle_json(e));
        }
        if (!m.is_object()) forma_incorrecta<E>(clase, QStringLiteral("no es un objeto"));
        // Compared as a number: a fraction above the version ("1.5") is newer too.
        double esquema = 0;
        if (auto it = m.find("esquema"); it != m.end()) {
            if (!it->is_number()) forma_incorrecta<E>(clase, QStringLiteral("\"esquema\" no es un número"));
            esquema = it->get<double>();
        }
        if (esquema > clase.esquema)
            throw E(QStringLiteral("El paquete usa el esquema %1 y esta versión solo entiende hasta el %2. "
                                   "Actualice la aplicación.")
                        .arg(QString::number(esquema), QString::number(clase.esquema)));
        return cuerpo(z, std::as_const(m));
    } catch (const zip::ErrorZip& e) {
        if (e.tipo() == zip::ErrorZip::Tipo::NoEsZip) throw E(no_zip);
        throw E(mensaje_zip(e, fi.fileName()));
    }
}

}  // namespace tessivo::paquete

#pragma once
// Manifest helpers shared by the template and configuration packages
// (private to app/io: nlohmann stays out of the public headers).
#include <QDateTime>
#include <QString>
#include <nlohmann/json.hpp>
#include <optional>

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

} // namespace tessivo::paquete

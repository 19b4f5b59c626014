#include "app/data/sql_interno.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace tessivo::sqlx {

QString fmt_fecha(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

QString fmt_fecha_hora(const QDateTime& dt) {
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral("000");
}

std::optional<QDate> leer_fecha(const QString& s) {
    QDate d = QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
    if (!d.isValid()) return std::nullopt;
    return d;
}

std::optional<QDateTime> leer_fecha_hora(const QString& s) {
    if (s.size() < 19) {
        // A bare date still reads as midnight.
        auto d = leer_fecha(s);
        if (!d || s.size() != 10) return std::nullopt;
        return QDateTime(*d, QTime(0, 0));
    }
    QDate d = QDate::fromString(s.left(10), QStringLiteral("yyyy-MM-dd"));
    QTime t = QTime::fromString(s.mid(11, 8), QStringLiteral("HH:mm:ss"));
    if (!d.isValid() || !t.isValid()) return std::nullopt;
    if (s.size() > 20 && s.at(19) == QLatin1Char('.')) {
        QString frac = s.mid(20, 3);
        while (frac.size() < 3) frac += QLatin1Char('0');
        bool ok = false;
        int ms = frac.toInt(&ok);
        if (ok) t = t.addMSecs(ms);
    }
    return QDateTime(d, t);
}

Ahora ahora() {
    using namespace std::chrono;
    const qint64 us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    Ahora a;
    a.dt = QDateTime::fromMSecsSinceEpoch(us / 1000);
    a.texto = a.dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.")) +
              QStringLiteral("%1").arg(us % 1000000, 6, 10, QLatin1Char('0'));
    return a;
}

std::optional<QString> fecha_hora_conservando(const std::optional<QDateTime>& nuevo,
                                              const std::optional<QString>& almacenado) {
    if (!nuevo || !nuevo->isValid()) return std::nullopt;
    if (almacenado) {
        auto previo = leer_fecha_hora(*almacenado);
        if (previo && *previo == *nuevo) return almacenado;
    }
    return fmt_fecha_hora(*nuevo);
}

QString texto(const SQLite::Column& c) {
    if (c.isNull()) return {};
    return QString::fromUtf8(static_cast<const char*>(c.getBlob()), c.getBytes());
}

std::optional<QString> texto_opc(const SQLite::Column& c) {
    if (c.isNull()) return std::nullopt;
    return texto(c);
}

std::optional<QDate> fecha(const SQLite::Column& c) {
    if (c.isNull()) return std::nullopt;
    return leer_fecha(texto(c));
}

QDateTime fecha_hora(const SQLite::Column& c) {
    auto v = fecha_hora_opc(c);
    return v ? *v : QDateTime();
}

std::optional<QDateTime> fecha_hora_opc(const SQLite::Column& c) {
    if (c.isNull()) return std::nullopt;
    return leer_fecha_hora(texto(c));
}

QString patron_busqueda(const QString& texto) {
    return QLatin1Char('%') + texto.trimmed() + QLatin1Char('%');
}

QString lista_ids(const std::vector<qint64>& ids, size_t desde, size_t hasta) {
    QString s;
    for (size_t i = desde; i < hasta && i < ids.size(); ++i) {
        if (!s.isEmpty()) s += QStringLiteral(", ");
        s += QString::number(ids[i]);
    }
    return s;
}

QString json_lista(const QStringList& valores, bool ascii) {
    QString s = QStringLiteral("[");
    bool primero = true;
    for (const QString& v : valores) {
        if (!primero) s += QStringLiteral(", ");
        primero = false;
        nlohmann::json j = v.toStdString();
        s += QString::fromStdString(j.dump(-1, ' ', ascii));
    }
    s += QLatin1Char(']');
    return s;
}

std::optional<QStringList> leer_json_lista(const QString& json) {
    nlohmann::json j = nlohmann::json::parse(json.toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_array()) return std::nullopt;
    QStringList r;
    for (const auto& e : j) {
        if (!e.is_string()) return std::nullopt;
        r << QString::fromStdString(e.get<std::string>());
    }
    return r;
}

bool menor_por_codigo(const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); }

}  // namespace tessivo::sqlx

#pragma once
// Private to app/data: binding and reading columns in the stored forms
// (DATE "yyyy-MM-dd", DATETIME "yyyy-MM-dd HH:mm:ss.ffffff", BOOLEAN 0/1).
#include <SQLiteCpp/SQLiteCpp.h>

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace tessivo::sqlx {

// Stored forms of dates and times.
QString fmt_fecha(const QDate& d);
QString fmt_fecha_hora(const QDateTime& dt);  // six-digit fraction (ms * 1000)
std::optional<QDate> leer_fecha(const QString& s);
std::optional<QDateTime> leer_fecha_hora(const QString& s);  // with or without fraction

// The current local time, as a value and as stored text (real microseconds).
struct Ahora {
    QDateTime dt;
    QString texto;
};
Ahora ahora();

// A stored DATETIME written back: keeps the stored text when the record's
// value equals it to the millisecond, so untouched values keep their digits.
std::optional<QString> fecha_hora_conservando(const std::optional<QDateTime>& nuevo,
                                              const std::optional<QString>& almacenado);

// Binding.
inline void bind(SQLite::Statement& q, int i, const QString& v) { q.bind(i, v.toStdString()); }
inline void bind(SQLite::Statement& q, int i, const char* v) { q.bind(i, std::string(v)); }
inline void bind(SQLite::Statement& q, int i, const std::optional<QString>& v) {
    if (v)
        bind(q, i, *v);
    else
        q.bind(i);
}
inline void bind(SQLite::Statement& q, int i, qint64 v) { q.bind(i, static_cast<int64_t>(v)); }
inline void bind(SQLite::Statement& q, int i, int v) { q.bind(i, static_cast<int32_t>(v)); }
inline void bind(SQLite::Statement& q, int i, bool v) { q.bind(i, static_cast<int32_t>(v ? 1 : 0)); }
inline void bind(SQLite::Statement& q, int i, const std::optional<qint64>& v) {
    if (v)
        bind(q, i, *v);
    else
        q.bind(i);
}
inline void bind(SQLite::Statement& q, int i, const std::optional<QDate>& v) {
    if (v && v->isValid())
        bind(q, i, fmt_fecha(*v));
    else
        q.bind(i);
}
inline void bind(SQLite::Statement& q, int i, std::nullopt_t) { q.bind(i); }

template <class... A>
void bind_todos(SQLite::Statement& q, const A&... a) {
    int i = 1;
    (bind(q, i++, a), ...);
}

// Reading (NULL gives the empty/zero value or absent).
QString texto(const SQLite::Column& c);
std::optional<QString> texto_opc(const SQLite::Column& c);
inline qint64 entero(const SQLite::Column& c) { return static_cast<qint64>(c.getInt64()); }
inline std::optional<qint64> entero_opc(const SQLite::Column& c) {
    if (c.isNull()) return std::nullopt;
    return entero(c);
}
inline bool booleano(const SQLite::Column& c) { return c.getInt64() != 0; }
std::optional<QDate> fecha(const SQLite::Column& c);
QDateTime fecha_hora(const SQLite::Column& c);
std::optional<QDateTime> fecha_hora_opc(const SQLite::Column& c);

// "%texto%" from the trimmed search text, with "%", "_" and the backslash
// escaped so that the user's text is matched literally; use with LIKE_ESCAPE.
QString patron_busqueda(const QString& texto);
inline constexpr const char* LIKE_ESCAPE = " ESCAPE '\\'";
// "1, 2, 3" for an IN list of identifiers (integers only).
QString lista_ids(const std::vector<qint64>& ids, size_t desde, size_t hasta);

// JSON arrays of strings, written with ", " between elements; non-ASCII
// escaped as \uXXXX when `ascii`.
QString json_lista(const QStringList& valores, bool ascii);
// Unreadable JSON or anything but an array of strings gives absent.
std::optional<QStringList> leer_json_lista(const QString& json);
std::optional<QStringList> leer_json_lista(QByteArrayView utf8);

// Pairs of texts as a JSON array of objects with the two given keys, in the
// same written form ([{"a": "x", "b": "y"}, ...]); non-ASCII as it is.
QString json_pares(const std::vector<std::pair<QString, QString>>& pares, const char* clave1, const char* clave2);
// Unreadable JSON, or an element without both keys as texts, gives absent.
std::optional<std::vector<std::pair<QString, QString>>> leer_json_pares(const QString& json, const char* clave1,
                                                                        const char* clave2);

// Code-point order (UTF-16 order differs for characters beyond U+FFFF).
bool menor_por_codigo(const QString& a, const QString& b);

}  // namespace tessivo::sqlx

/*
 * Converts between SQLite column text and Qt values: dates and timestamps in fixed-width
 * "yyyy-MM-dd HH:mm:ss.ffffff" text, LIKE search patterns, comma-separated id lists, and JSON
 * lists of strings or of key pairs. Fixed-width fields make the stored text sort in the same order
 * as the instants it holds. Reading is done by hand for speed, with nlohmann::json as the fallback
 * for JSON lists.
 */
#include "app/data/sql_interno.h"

#include <nlohmann/json.hpp>

#include <chrono>

namespace tessivo::sqlx {

QString fmt_fecha(const QDate& d) { return d.toString(QStringLiteral("yyyy-MM-dd")); }

QString fmt_fecha_hora(const QDateTime& dt) {
    // Qt formats only milliseconds; the "000" pads the fraction to six digits to match ahora().
    // For example, 12:30:05.123 becomes "12:30:05.123000".
    return dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz")) + QStringLiteral("000");
}

namespace {

// Digits read by hand: Qt's format parser is slow for history-sized reads.
bool digitos(const QString& s, int desde, int n, int& valor) {
    // The caller must have checked that positions desde..desde+n-1 exist. Any non-digit fails the
    // whole field.
    valor = 0;
    for (int i = desde; i < desde + n; ++i) {
        const char16_t c = s.at(i).unicode();
        if (c < u'0' || c > u'9') return false;
        valor = valor * 10 + (c - u'0');
    }
    return true;
}

}  // namespace

std::optional<QDate> leer_fecha(const QString& s) {
    int a, m, d;
    // A length of at least 10 covers positions 0 to 9. Anything after the date is ignored here,
    // which lets leer_fecha_hora reuse this function for the date part.
    if (s.size() < 10 || s.at(4) != QLatin1Char('-') || s.at(7) != QLatin1Char('-') || !digitos(s, 0, 4, a) ||
        !digitos(s, 5, 2, m) || !digitos(s, 8, 2, d))
        return std::nullopt;
    QDate r(a, m, d);
    // The digits alone do not prove a date: month 13, or day 30 in February, passes digitos but
    // fails isValid.
    if (!r.isValid()) return std::nullopt;
    return r;
}

std::optional<QDateTime> leer_fecha_hora(const QString& s) {
    auto d = leer_fecha(s);
    if (!d) return std::nullopt;
    if (s.size() == 10) return QDateTime(*d, QTime(0, 0));  // a bare date reads as midnight
    int h, mi, se;
    // Either a space or 'T' may separate the date from the time. Seconds are required, so
    // "yyyy-MM-dd HH:mm" is rejected.
    if (s.size() < 19 || (s.at(10) != QLatin1Char(' ') && s.at(10) != QLatin1Char('T')) ||
        s.at(13) != QLatin1Char(':') || s.at(16) != QLatin1Char(':') || !digitos(s, 11, 2, h) ||
        !digitos(s, 14, 2, mi) || !digitos(s, 17, 2, se))
        return std::nullopt;
    int ms = 0;
    // The fraction is read only when at least one character follows the dot. At most three digits
    // are used, so ".123456" gives 123 ms and ".5" gives 500 ms, because the scale starts at 100.
    // The first non-digit stops the scan.
    if (s.size() > 20 && s.at(19) == QLatin1Char('.')) {
        int escala = 100;
        for (int i = 20; i < s.size() && i < 23; ++i, escala /= 10) {
            const char16_t c = s.at(i).unicode();
            if (c < u'0' || c > u'9') break;
            ms += (c - u'0') * escala;
        }
    }
    // Catches values the digit check allows, such as hour 24 or minute 60.
    QTime t(h, mi, se, ms);
    if (!t.isValid()) return std::nullopt;
    return QDateTime(*d, t);
}

Ahora ahora() {
    using namespace std::chrono;
    // One clock reading feeds both fields, so `dt` and `texto` agree to the millisecond.
    const qint64 us = duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
    Ahora a;
    a.dt = QDateTime::fromMSecsSinceEpoch(us / 1000);
    a.texto = a.dt.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss.")) +
              QStringLiteral("%1").arg(us % 1000000, 6, 10, QLatin1Char('0'));
    return a;
}

std::optional<QString> fecha_hora_conservando(const std::optional<QDateTime>& nuevo,
                                              const std::optional<QString>& almacenado) {
    // An absent or invalid value is written as NULL.
    if (!nuevo || !nuevo->isValid()) return std::nullopt;
    if (almacenado) {
        auto previo = leer_fecha_hora(*almacenado);
        // When the stored text reads back as the same instant, that text is returned unchanged.
        // The microsecond digits written by ahora() survive, and an unchanged value writes the
        // same bytes.
        if (previo && *previo == *nuevo) return almacenado;
    }
    return fmt_fecha_hora(*nuevo);
}

QString texto(const SQLite::Column& c) {
    // NULL reads as an empty string, so it cannot be told apart from empty text here; texto_opc
    // keeps the difference.
    if (c.isNull()) return {};
    // The raw bytes are read with their explicit length and decoded as UTF-8.
    return QString::fromUtf8(static_cast<const char*>(c.getBlob()), c.getBytes());
}

std::optional<QString> texto_opc(const SQLite::Column& c) {
    if (c.isNull()) return std::nullopt;
    return texto(c);
}

std::optional<QDate> fecha(const SQLite::Column& c) {
    if (c.isNull()) return std::nullopt;
    // Text that does not parse gives nullopt, just as NULL does.
    return leer_fecha(texto(c));
}

// NULL and unparsable text both give an invalid QDateTime.
QDateTime fecha_hora(const SQLite::Column& c) {
    auto v = fecha_hora_opc(c);
    return v ? *v : QDateTime();
}

std::optional<QDateTime> fecha_hora_opc(const SQLite::Column& c) {
    if (c.isNull()) return std::nullopt;
    return leer_fecha_hora(texto(c));
}

QString patron_busqueda(const QString& texto) {
    QString r = QStringLiteral("%");
    for (QChar c : texto.trimmed()) {
        // A backslash is put before \, % and _ so that they match literally. For example, "A_1"
        // becomes "%A\_1%". Empty or all-space text gives "%%".
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) r += QLatin1Char('\\');
        r += c;
    }
    return r + QLatin1Char('%');
}

// Covers the half-open range [desde, hasta), clipped to the vector's size. For example, ids {7, 8,
// 9} with 1 and 5 give "8, 9". An empty range gives an empty string.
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

namespace {

// The lists this program writes are mostly plain ASCII without escapes, and a
// warm folder scan reads one per cached document. Without a backslash every
// string ends at the next quote, so such a list is split by hand; anything
// else (escapes, non-ASCII, odd layout) is left to the JSON parser, which
// gives the same result for what both accept.
std::optional<QStringList> lista_ascii_sin_escapes(QByteArrayView s) {
    const qsizetype n = s.size();
    qsizetype i = 0;
    const auto blancos = [&] {
        while (i < n && (s[i] == ' ' || s[i] == '\n' || s[i] == '\r' || s[i] == '\t')) ++i;
    };
    const auto cierra = [&]() -> bool {
        ++i;
        blancos();
        // Anything but blanks after the closing bracket makes the fast path fail.
        return i == n;
    };
    blancos();
    if (i == n || s[i] != '[') return std::nullopt;
    ++i;
    blancos();
    QStringList r;
    if (i < n && s[i] == ']') return cierra() ? std::optional(r) : std::nullopt;
    for (;;) {
        if (i == n || s[i] != '"') return std::nullopt;
        const qsizetype inicio = ++i;
        for (; i < n && s[i] != '"'; ++i) {
            const auto c = static_cast<unsigned char>(s[i]);
            // Control characters, bytes outside printable ASCII, and backslashes all leave the
            // list to the JSON parser.
            if (c < 0x20 || c > 0x7e || c == '\\') return std::nullopt;
        }
        if (i == n) return std::nullopt;
        // fromLatin1 is exact here, because every byte was checked to be printable ASCII.
        r << QString::fromLatin1(s.sliced(inicio, i - inicio));
        ++i;
        blancos();
        if (i == n) return std::nullopt;
        if (s[i] == ']') return cierra() ? std::optional(r) : std::nullopt;
        if (s[i] != ',') return std::nullopt;
        ++i;
        blancos();
    }
}

}  // namespace

std::optional<QStringList> leer_json_lista(QByteArrayView utf8) {
    if (auto r = lista_ascii_sin_escapes(utf8)) return r;
    // Parses without exceptions: malformed input yields a discarded value rather than a throw.
    nlohmann::json j = nlohmann::json::parse(utf8.begin(), utf8.end(), nullptr, false);
    if (j.is_discarded() || !j.is_array()) return std::nullopt;
    QStringList r;
    for (const auto& e : j) {
        // A single non-string element rejects the whole list.
        if (!e.is_string()) return std::nullopt;
        r << QString::fromStdString(e.get<std::string>());
    }
    return r;
}

std::optional<QStringList> leer_json_lista(const QString& json) {
    const QByteArray utf8 = json.toUtf8();
    return leer_json_lista(QByteArrayView(utf8));
}

// Writes each pair as an object with the two given keys, in that order. For example, ({"a","b"},
// "k", "v") gives [{"k": "a", "v": "b"}].
QString json_pares(const std::vector<std::pair<QString, QString>>& pares, const char* clave1, const char* clave2) {
    const auto cadena = [](const std::string& v) {
        return QString::fromStdString(nlohmann::json(v).dump(-1, ' ', false));
    };
    QString s = QStringLiteral("[");
    for (size_t i = 0; i < pares.size(); ++i) {
        if (i) s += QStringLiteral(", ");
        s += QLatin1Char('{') + cadena(clave1) + QStringLiteral(": ") + cadena(pares[i].first.toStdString()) +
             QStringLiteral(", ") + cadena(clave2) + QStringLiteral(": ") + cadena(pares[i].second.toStdString()) +
             QLatin1Char('}');
    }
    return s + QLatin1Char(']');
}

std::optional<std::vector<std::pair<QString, QString>>> leer_json_pares(const QString& json, const char* clave1,
                                                                        const char* clave2) {
    nlohmann::json j = nlohmann::json::parse(json.toStdString(), nullptr, false);
    if (j.is_discarded() || !j.is_array()) return std::nullopt;
    std::vector<std::pair<QString, QString>> r;
    for (const auto& e : j) {
        // A non-object element, a missing key or a non-string value rejects the whole list. Extra
        // keys in an object are ignored.
        if (!e.is_object() || !e.contains(clave1) || !e.contains(clave2) || !e[clave1].is_string() ||
            !e[clave2].is_string())
            return std::nullopt;
        r.emplace_back(QString::fromStdString(e[clave1].get<std::string>()),
                       QString::fromStdString(e[clave2].get<std::string>()));
    }
    return r;
}

// Compares UTF-8 bytes, which orders by code point. QString's own comparison uses UTF-16 units,
// which order characters above U+FFFF differently.
bool menor_por_codigo(const QString& a, const QString& b) { return a.toUtf8() < b.toUtf8(); }

}  // namespace tessivo::sqlx

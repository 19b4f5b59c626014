/*
 * Implements the helpers declared in texto.h: RFC checks built on one pattern, accent stripping
 * that feeds Spanish date parsing, date formatting, SHA-256 hashing of files opened through the
 * checked opener, and cleanup of glued words and company names. The RFC functions all rest on
 * rfc_valido: normalizar_rfc cleans and then validates, buscar_rfcs validates each hit, and
 * rfc_desde_nombre tries the pieces of a file name before scanning it. Every regular expression is
 * compiled once through TESSIVO_POR_HILO and reused on later calls. File errors from the archivos
 * layer come back as ErrorLectura with a Spanish message.
 */
#include "app/texto/texto.h"

#include "app/sistema_archivos.h"
#include "app/texto/errores.h"
#include "app/texto/por_hilo.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>
#include <vector>

namespace tessivo {

namespace {

// Not called UNICODE: Windows builds define that name as a macro.
constexpr auto PROPIEDADES_UNICODE = QRegularExpression::UseUnicodePropertiesOption;

// Accents are removed before upper-casing, so parsear_fecha can match month words against the
// accentless upper-case keys of MESES.
QString normalizar_sin_acentos(const QString& texto) { return quitar_acentos(texto).toUpper(); }

}  // namespace

const QString RFC_RE = QStringLiteral("\\b[A-ZÑ&]{3,4}[0-9]{6}[A-Z0-9]{3}\\b");

const QStringList RFC_GENERICOS{QStringLiteral("XAXX010101000"), QStringLiteral("XEXX010101000")};

const std::map<QString, int> MESES{
    {QStringLiteral("ENERO"), 1},      {QStringLiteral("FEBRERO"), 2},  {QStringLiteral("MARZO"), 3},
    {QStringLiteral("ABRIL"), 4},      {QStringLiteral("MAYO"), 5},     {QStringLiteral("JUNIO"), 6},
    {QStringLiteral("JULIO"), 7},      {QStringLiteral("AGOSTO"), 8},   {QStringLiteral("SEPTIEMBRE"), 9},
    {QStringLiteral("SETIEMBRE"), 9},  {QStringLiteral("OCTUBRE"), 10}, {QStringLiteral("NOVIEMBRE"), 11},
    {QStringLiteral("DICIEMBRE"), 12},
};

const std::map<int, QString> MESES_NOMBRE{
    {1, QStringLiteral("Enero")},    {2, QStringLiteral("Febrero")},    {3, QStringLiteral("Marzo")},
    {4, QStringLiteral("Abril")},    {5, QStringLiteral("Mayo")},       {6, QStringLiteral("Junio")},
    {7, QStringLiteral("Julio")},    {8, QStringLiteral("Agosto")},     {9, QStringLiteral("Septiembre")},
    {10, QStringLiteral("Octubre")}, {11, QStringLiteral("Noviembre")}, {12, QStringLiteral("Diciembre")},
};

// Trims and upper-cases first, so " xaxx010101000 " is caught as generic. The 12/13 length test
// turns most text away before the pattern runs, and the pattern is anchored, so a longer string
// with an RFC inside it is refused.
bool rfc_valido(const QString& texto) {
    if (texto.isEmpty()) return false;
    const QString v = texto.trimmed().toUpper();
    if (RFC_GENERICOS.contains(v)) return false;
    if (v.size() != 12 && v.size() != 13) return false;
    TESSIVO_POR_HILO const QRegularExpression re(QRegularExpression::anchoredPattern(RFC_RE), PROPIEDADES_UNICODE);
    return re.match(v).hasMatch();
}

// Drops spaces, hyphens and dots anywhere, then upper-cases and validates: "abc-010203.xy1"
// becomes "ABC010203XY1". A generic RFC or any other invalid leftover gives nullopt.
std::optional<QString> normalizar_rfc(const std::optional<QString>& texto) {
    if (!texto || texto->isEmpty()) return std::nullopt;
    QString v;
    v.reserve(texto->size());
    for (QChar c : *texto) {
        if (c.isSpace() || c == u'-' || c == u'.') continue;
        v.append(c);
    }
    v = v.toUpper();
    if (!rfc_valido(v)) return std::nullopt;
    return v;
}

// The whole text is upper-cased first, so lower-case RFCs are found and returned in upper case.
// rfc_valido drops the generic ones, and the set keeps only the first copy while the list keeps
// the order.
QStringList buscar_rfcs(const QString& texto) {
    TESSIVO_POR_HILO const QRegularExpression re(RFC_RE, PROPIEDADES_UNICODE);
    QStringList out;
    QSet<QString> vistos;
    auto it = re.globalMatch(texto.toUpper());
    while (it.hasNext()) {
        const QString c = it.next().captured(0);
        if (rfc_valido(c) && !vistos.contains(c)) {
            vistos.insert(c);
            out.append(c);
        }
    }
    return out;
}

// completeBaseName drops only the last extension, and runs of characters outside an RFC's alphabet
// then split the name: "CSF_ABC010203XY1.pdf" gives "CSF" and "ABC010203XY1", and the second is
// returned. Only when no piece is valid on its own is the name scanned with buscar_rfcs.
std::optional<QString> rfc_desde_nombre(const QString& nombre_o_ruta) {
    if (nombre_o_ruta.isEmpty()) return std::nullopt;
    const QString nombre = QFileInfo(nombre_o_ruta).completeBaseName().toUpper();
    TESSIVO_POR_HILO const QRegularExpression sep(QStringLiteral("[^A-ZÑ&0-9]+"), PROPIEDADES_UNICODE);
    for (const QString& pieza : nombre.split(sep, Qt::SkipEmptyParts))
        if (rfc_valido(pieza)) return pieza;
    const QStringList r = buscar_rfcs(nombre);
    if (!r.isEmpty()) return r.first();
    return std::nullopt;
}

QString quitar_acentos(const QString& texto) {
    const QString d = texto.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(d.size());
    for (QChar c : d)
        if (c.category() != QChar::Mark_NonSpacing) out.append(c);
    return out;
}

// The patterns are tried in a fixed order, each on its first match only, and a match that is not a
// real date falls through to the next pattern. For example, "2026-02-30 o 01/03/2026" fails
// year-first (there is no 30 February), has no month word, and is read day-first as 1 March 2026.
std::optional<QDate> parsear_fecha(const std::optional<QString>& texto) {
    if (!texto || texto->isEmpty()) return std::nullopt;
    const QString t = normalizar_sin_acentos(*texto);

    TESSIVO_POR_HILO const QRegularExpression anio_primero(
        QStringLiteral("\\b([0-9]{4})[/-]([0-9]{1,2})[/-]([0-9]{1,2})\\b"), PROPIEDADES_UNICODE);
    TESSIVO_POR_HILO const QRegularExpression en_letra(
        QStringLiteral("\\b([0-9]{1,2})\\s*(?:DE\\s+)?([A-ZÑ]{4,10})\\s*(?:DE\\s+)?([0-9]{4})\\b"),
        PROPIEDADES_UNICODE);
    TESSIVO_POR_HILO const QRegularExpression barras(QStringLiteral("\\b([0-9]{1,2})/([0-9]{1,2})/([0-9]{4})\\b"),
                                                     PROPIEDADES_UNICODE);
    TESSIVO_POR_HILO const QRegularExpression guiones(QStringLiteral("\\b([0-9]{1,2})-([0-9]{1,2})-([0-9]{4})\\b"),
                                                      PROPIEDADES_UNICODE);

    auto m = anio_primero.match(t);
    if (m.hasMatch()) {
        const QDate d(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        if (d.isValid()) return d;
    }
    m = en_letra.match(t);
    if (m.hasMatch()) {
        const auto mes = MESES.find(m.captured(2));
        if (mes != MESES.end()) {
            const QDate d(m.captured(3).toInt(), mes->second, m.captured(1).toInt());
            if (d.isValid()) return d;
        }
    }
    for (const QRegularExpression* re : {&barras, &guiones}) {
        m = re->match(t);
        if (m.hasMatch()) {
            // Slashes and hyphens are read day first: "03/04/2026" is 3 April.
            const QDate d(m.captured(3).toInt(), m.captured(2).toInt(), m.captured(1).toInt());
            if (d.isValid()) return d;
        }
    }
    return std::nullopt;
}

// The day is unpadded, the month is lower-cased and the year is padded to four digits: year 987
// shows as "0987". An invalid date gives an empty string.
QString fecha_en_letra(const QDate& fecha) {
    if (!fecha.isValid()) return {};
    return QStringLiteral("%1 de %2 de %3")
        .arg(fecha.day())
        .arg(MESES_NOMBRE.at(fecha.month()).toLower())
        .arg(fecha.year(), 4, 10, QLatin1Char('0'));
}

std::unique_ptr<QFile> abrir_archivo(const QString& ruta) {
    try {
        return archivos::abrir_para_leer(ruta);
    } catch (const archivos::ErrorArchivo& e) {
        // A non-regular file keeps its message alone; other failures are prefixed with the path.
        if (e.especial()) throw ErrorLectura(e.mensaje());
        throw ErrorLectura(QStringLiteral("No se pudo abrir el archivo %1: %2").arg(ruta, e.mensaje()));
    }
}

QString hash_archivo(QFile& f, qint64 bloque) {
    if (bloque <= 0) bloque = 1048576;
    QCryptographicHash h(QCryptographicHash::Sha256);
    // One buffer per thread, kept: a folder of small PDFs is hashed file after
    // file, and a fresh megabyte for each would cost more than the reading
    // (each large allocation also sweeps the allocator's small free chunks).
    // With MinGW a thread_local buffer is unsafe (see por_hilo.h): one per call.
#if defined(__MINGW32__)
    std::vector<char> buf;
#else
    thread_local std::vector<char> buf;
#endif
    // The buffer only grows, so a later smaller block reuses it; each read still asks for at most
    // bloque bytes.
    if (buf.size() < size_t(bloque)) buf.resize(size_t(bloque));
    try {
        for (;;) {
            // Reads from the file's current position until leer returns 0, so only the unread
            // remainder is hashed.
            const qint64 n = archivos::leer(f, buf.data(), bloque);
            if (n == 0) break;
            h.addData(QByteArrayView(buf.data(), n));
        }
    } catch (const archivos::ErrorArchivo& e) {
        throw ErrorLectura(QStringLiteral("No se pudo leer el archivo %1: %2").arg(f.fileName(), e.mensaje()));
    }
    return QString::fromLatin1(h.result().toHex());
}

QString hash_archivo(const QString& ruta, qint64 bloque) {
    const std::unique_ptr<QFile> f = abrir_archivo(ruta);
    return hash_archivo(*f, bloque);
}

QString hash_bytes(const QByteArray& datos) {
    // Uses the same digest and lower-case hex as hash_archivo, so a file and its bytes in memory
    // give equal strings.
    return QString::fromLatin1(QCryptographicHash::hash(datos, QCryptographicHash::Sha256).toHex());
}

// Three passes put a space after the first character of each border, then runs of spaces collapse:
// "RazonSocial123ABC" becomes "Razon Social 123 ABC". Only ASCII letters and ñ/Ñ count, so an
// accented letter never triggers a split.
QString separar_pegado(const QString& texto) {
    TESSIVO_POR_HILO const QRegularExpression caso(QStringLiteral("([a-zñ])(?=[A-ZÑ])"));
    TESSIVO_POR_HILO const QRegularExpression letra_digito(QStringLiteral("([A-ZÑa-zñ])(?=[0-9])"));
    TESSIVO_POR_HILO const QRegularExpression digito_letra(QStringLiteral("([0-9])(?=[A-ZÑa-zñ])"));
    TESSIVO_POR_HILO const QRegularExpression espacios(QStringLiteral("\\s{2,}"), PROPIEDADES_UNICODE);
    QString t = texto;
    t.replace(caso, QStringLiteral("\\1 "));
    t.replace(letra_digito, QStringLiteral("\\1 "));
    t.replace(digito_letra, QStringLiteral("\\1 "));
    t.replace(espacios, QStringLiteral(" "));
    return t.trimmed();
}

// Order matters: the text is cut at "|" only after the end characters are stripped, and after the
// cut only whitespace is trimmed. So "  ACME, S.A. | RFC " gives "ACME, S.A.", but "ACME, | X"
// keeps its comma.
std::optional<QString> limpiar_razon_social(const std::optional<QString>& texto) {
    if (!texto || texto->isEmpty()) return std::nullopt;
    TESSIVO_POR_HILO const QRegularExpression espacios(QStringLiteral("\\s+"), PROPIEDADES_UNICODE);
    QString t = *texto;
    t.replace(espacios, QStringLiteral(" "));
    const QString quitar = QStringLiteral(" .,:;-");
    qsizetype ini = 0, fin = t.size();
    while (ini < fin && quitar.contains(t.at(ini))) ++ini;
    while (fin > ini && quitar.contains(t.at(fin - 1))) --fin;
    t = t.mid(ini, fin - ini);
    const qsizetype barra = t.indexOf(u'|');
    if (barra >= 0) t = t.left(barra);
    t = t.trimmed();
    if (t.isEmpty()) return std::nullopt;
    return t;
}

}  // namespace tessivo

/*
 * Opens a ZIP archive read-only with libzip and reads named entries whole into memory, with a
 * limit per entry and an optional cap on the uncompressed bytes of the whole archive. The
 * constructor walks every entry once, keeping names by libzip index plus an exact table and an
 * ASCII-lowercased table. It rejects archives with too many entries or whose declared sizes
 * already sum past the cap. buscar turns a loosely cased name into the stored spelling that leer
 * needs exactly. leer counts the bytes actually inflated against both limits, and the running
 * total lives in Impl across calls.
 */
#include "app/formatos/zip_lector.h"

#include <zip.h>
#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <algorithm>

namespace tessivo::zip {
namespace {

// Integer division, so a size just over a whole number of MB is shown rounded down.
QString mb(qint64 bytes) { return QString::number(bytes / MB); }

}  // namespace

struct Lector::Impl {
    zip_t* archivo = nullptr;
    QString nombre_archivo;
    QStringList nombres;
    // Name -> index of its first entry, and the same by ASCII-lowercased
    // UTF-8 for the case-blind lookup.
    QHash<QString, qsizetype> indice;
    QHash<QByteArray, qsizetype> indice_minusculas;
    // Empty means no archive-wide cap; leido is the bytes inflated so far by every leer call,
    // including repeated reads of one entry.
    std::optional<qint64> maximo_total;
    qint64 leido = 0;

    ErrorZip total_excedido() const {
        return ErrorZip(ErrorZip::Tipo::Excedido,
                        QStringLiteral("%1 ocupa más de %2 MB sin comprimir.").arg(nombre_archivo, mb(*maximo_total)),
                        QString(), *maximo_total);
    }
    ErrorZip danado(const QString& entrada, const QString& detalle) const {
        return ErrorZip(ErrorZip::Tipo::Danado,
                        QStringLiteral("No se pudo leer %1 de %2: %3").arg(entrada, nombre_archivo, detalle), entrada,
                        0, detalle);
    }
};

Lector::Lector(const QString& ruta, std::optional<qint64> maximo_total) : m(std::make_unique<Impl>()) {
    m->nombre_archivo = QFileInfo(ruta).fileName();
    m->maximo_total = maximo_total;
    int error = 0;
    const QByteArray nativo = QFile::encodeName(ruta);
    m->archivo = zip_open(nativo.constData(), ZIP_RDONLY, &error);
    if (!m->archivo) {
        zip_error_t e;
        zip_error_init_with_code(&e, error);
        const QString detalle = QString::fromUtf8(zip_error_strerror(&e));
        zip_error_fini(&e);
        throw ErrorZip(ErrorZip::Tipo::NoEsZip, QStringLiteral("%1 no es un ZIP legible.").arg(m->nombre_archivo),
                       QString(), 0, detalle);
    }
    const zip_int64_t n = zip_get_num_entries(m->archivo, 0);
    if (n > MAX_ENTRADAS) {
        // The destructor does not run when the constructor throws, so the archive is closed here
        // before throwing.
        zip_discard(m->archivo);
        m->archivo = nullptr;
        throw ErrorZip(ErrorZip::Tipo::Demasiadas,
                       QStringLiteral("%1 tiene %2 entradas; el máximo es %3.")
                           .arg(m->nombre_archivo, QString::number(n), QString::number(MAX_ENTRADAS)),
                       QString(), MAX_ENTRADAS);
    }
    m->nombres.reserve(qsizetype(n));
    m->indice.reserve(qsizetype(n));
    qint64 declarado = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        // An entry that cannot be stat'ed or has no name still takes its slot with empty text,
        // keeping positions in nombres equal to libzip indices.
        if (zip_stat_index(m->archivo, zip_uint64_t(i), 0, &st) != 0 || !st.name) {
            m->nombres << QString();
            if (!m->indice.contains(QString())) m->indice.insert(QString(), qsizetype(i));
            continue;
        }
        const QString nombre = QString::fromUtf8(st.name);
        m->nombres << nombre;
        // The first of equal names wins, as a search from the start finds it.
        if (!m->indice.contains(nombre)) m->indice.insert(nombre, qsizetype(i));
        const QByteArray minusculas = nombre.toUtf8().toLower();
        // Empty names stay out of the case-blind table, so buscar cannot resolve to a nameless
        // entry that way.
        if (!nombre.isEmpty() && !m->indice_minusculas.contains(minusculas))
            m->indice_minusculas.insert(minusculas, qsizetype(i));
        // Each size is capped before it is added, so the sum cannot overflow.
        if (maximo_total && (st.valid & ZIP_STAT_SIZE) && declarado <= *maximo_total)
            declarado += qint64(std::min<zip_uint64_t>(st.size, zip_uint64_t(*maximo_total) + 1));
    }
    // E.g. cap 100 with declared sizes 80 and 90: 80 is added, then min(90, 101) gives 170, which
    // is over the cap. Once the sum passes the cap, later sizes are no longer added.
    if (maximo_total && declarado > *maximo_total) {
        zip_discard(m->archivo);
        m->archivo = nullptr;
        throw m->total_excedido();
    }
}

Lector::~Lector() {
    if (m->archivo) zip_discard(m->archivo);
}

QStringList Lector::nombres() const { return m->nombres; }

bool Lector::contiene(const QString& nombre) const { return m->indice.contains(nombre); }

std::optional<QString> Lector::buscar(const QString& nombre) const {
    // An exact hit is returned as given; otherwise the first entry whose lowercased name matches
    // supplies its stored spelling.
    if (m->indice.contains(nombre)) return nombre;
    // Letter case as libzip's own case-blind lookup sees it: ASCII only.
    const auto it = m->indice_minusculas.constFind(nombre.toUtf8().toLower());
    if (it == m->indice_minusculas.constEnd()) return std::nullopt;
    return m->nombres.at(it.value());
}

QByteArray Lector::leer(const QString& nombre, qint64 limite) {
    // Only exact stored names are found here; -1 marks a miss.
    const qsizetype indice = m->indice.value(nombre, -1);
    if (indice < 0) throw m->danado(nombre, QStringLiteral("no está en el archivo"));
    auto excedido = [&] {
        return ErrorZip(
            ErrorZip::Tipo::Excedido,
            QStringLiteral("%1 de %2 ocupa más de %3 MB sin comprimir.").arg(nombre, m->nombre_archivo, mb(limite)),
            nombre, limite);
    };
    zip_stat_t st;
    zip_stat_init(&st);
    // Rejects early on the declared size; if stat fails, the counted read below still enforces the
    // limit.
    if (zip_stat_index(m->archivo, zip_uint64_t(indice), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
        st.size > zip_uint64_t(limite))
        throw excedido();
    zip_file_t* f = zip_fopen_index(m->archivo, zip_uint64_t(indice), 0);
    if (!f) throw m->danado(nombre, QString::fromUtf8(zip_strerror(m->archivo)));
    QByteArray datos;
    char bufer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(f, bufer, sizeof bufer);
        if (n < 0) {
            const QString detalle = QString::fromUtf8(zip_file_strerror(f));
            zip_fclose(f);
            throw m->danado(nombre, detalle);
        }
        if (n == 0) break;
        // The declared size may lie: count what actually comes out.
        if (datos.size() + n > limite) {
            zip_fclose(f);
            throw excedido();
        }
        // Bytes of an entry that later fails remain counted toward the archive total.
        m->leido += n;
        if (m->maximo_total && m->leido > *m->maximo_total) {
            zip_fclose(f);
            throw m->total_excedido();
        }
        datos.append(bufer, qsizetype(n));
    }
    // A damaged entry shows up as a bad checksum when it is closed.
    if (zip_fclose(f) != 0) throw m->danado(nombre, QStringLiteral("la entrada está dañada."));
    return datos;
}

// Backslashes count as separators. "xl\\media/a.png" gives "a.png", while "dir/", "." or ".." give
// empty text.
QString ultimo_componente(const QString& nombre) {
    QString n = nombre;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString ultimo = n.section(QLatin1Char('/'), -1);
    if (ultimo.isEmpty() || ultimo == QLatin1String(".") || ultimo == QLatin1String("..")) return {};
    return ultimo;
}

}  // namespace tessivo::zip

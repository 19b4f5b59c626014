#include "app/formatos/zip_lector.h"

#include <QFile>
#include <QFileInfo>
#include <zip.h>

namespace tessivo::zip {
namespace {

QString mb(qint64 bytes) { return QString::number(bytes / MB); }

} // namespace

struct Lector::Impl {
    zip_t* archivo = nullptr;
    QString nombre_archivo;
    QStringList nombres;
    qint64 leido = 0;
};

Lector::Lector(const QString& ruta) : m(std::make_unique<Impl>()) {
    m->nombre_archivo = QFileInfo(ruta).fileName();
    int error = 0;
    const QByteArray nativo = QFile::encodeName(ruta);
    m->archivo = zip_open(nativo.constData(), ZIP_RDONLY, &error);
    if (!m->archivo) throw ErrorZip(ErrorZip::Tipo::NoEsZip, QStringLiteral("no es un ZIP"));
    const zip_int64_t n = zip_get_num_entries(m->archivo, 0);
    qint64 declarado = 0;
    for (zip_int64_t i = 0; i < n; ++i) {
        zip_stat_t st;
        zip_stat_init(&st);
        if (zip_stat_index(m->archivo, zip_uint64_t(i), 0, &st) != 0 || !st.name) {
            m->nombres << QString();
            continue;
        }
        m->nombres << QString::fromUtf8(st.name);
        if (st.valid & ZIP_STAT_SIZE) declarado += qint64(std::min<zip_uint64_t>(st.size, zip_uint64_t(MAX_TOTAL) + 1));
    }
    if (declarado > MAX_TOTAL) {
        zip_discard(m->archivo);
        m->archivo = nullptr;
        throw ErrorZip(ErrorZip::Tipo::Excedido,
                       QStringLiteral("El paquete %1 es demasiado grande: sus archivos ocupan mas de %2 MB sin "
                                      "comprimir; no se importa.")
                           .arg(m->nombre_archivo, mb(MAX_TOTAL)));
    }
}

Lector::~Lector() {
    if (m->archivo) zip_discard(m->archivo);
}

QStringList Lector::nombres() const { return m->nombres; }

bool Lector::contiene(const QString& nombre) const { return m->nombres.contains(nombre); }

QByteArray Lector::leer(const QString& nombre, qint64 limite) {
    const qsizetype indice = m->nombres.indexOf(nombre);
    if (indice < 0) throw ErrorZip(ErrorZip::Tipo::Danado, QStringLiteral("falta %1").arg(nombre));
    auto excedido = [&] {
        return ErrorZip(ErrorZip::Tipo::Excedido,
                        QStringLiteral("El paquete %1 no se puede importar: %2 ocupa mas de %3 MB sin comprimir.")
                            .arg(m->nombre_archivo, nombre, mb(limite)));
    };
    zip_stat_t st;
    zip_stat_init(&st);
    if (zip_stat_index(m->archivo, zip_uint64_t(indice), 0, &st) == 0 && (st.valid & ZIP_STAT_SIZE) &&
        st.size > zip_uint64_t(limite))
        throw excedido();
    zip_file_t* f = zip_fopen_index(m->archivo, zip_uint64_t(indice), 0);
    if (!f)
        throw ErrorZip(ErrorZip::Tipo::Danado,
                       QStringLiteral("No se pudo leer %1 del paquete %2: %3")
                           .arg(nombre, m->nombre_archivo, QString::fromUtf8(zip_strerror(m->archivo))));
    QByteArray datos;
    char bufer[64 * 1024];
    for (;;) {
        const zip_int64_t n = zip_fread(f, bufer, sizeof bufer);
        if (n < 0) {
            const QString detalle = QString::fromUtf8(zip_file_strerror(f));
            zip_fclose(f);
            throw ErrorZip(ErrorZip::Tipo::Danado, QStringLiteral("No se pudo leer %1 del paquete %2: %3")
                                                       .arg(nombre, m->nombre_archivo, detalle));
        }
        if (n == 0) break;
        // The declared size may lie: count what actually comes out.
        if (datos.size() + n > limite) {
            zip_fclose(f);
            throw excedido();
        }
        m->leido += n;
        if (m->leido > MAX_TOTAL) {
            zip_fclose(f);
            throw ErrorZip(ErrorZip::Tipo::Excedido,
                           QStringLiteral("El paquete %1 es demasiado grande: sus archivos ocupan mas de %2 MB sin "
                                          "comprimir; no se importa.")
                               .arg(m->nombre_archivo, mb(MAX_TOTAL)));
        }
        datos.append(bufer, qsizetype(n));
    }
    // A damaged entry shows up as a bad checksum when it is closed.
    if (zip_fclose(f) != 0)
        throw ErrorZip(ErrorZip::Tipo::Danado,
                       QStringLiteral("No se pudo leer %1 del paquete %2: la entrada esta danada.")
                           .arg(nombre, m->nombre_archivo));
    return datos;
}

QString ultimo_componente(const QString& nombre) {
    QString n = nombre;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString ultimo = n.section(QLatin1Char('/'), -1);
    if (ultimo.isEmpty() || ultimo == QLatin1String(".") || ultimo == QLatin1String("..")) return {};
    return ultimo;
}

} // namespace tessivo::zip

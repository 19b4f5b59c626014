#pragma once
// What the fuzz targets share: the readers that take a path get the input
// written to one scratch file per process.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QCoreApplication>
#include <cstddef>
#include <cstdint>

namespace tessivo::fuzz {

inline QString archivo_de_trabajo(const char* extension, const uint8_t* datos, size_t n) {
    static const QString ruta = QDir::temp().filePath(QStringLiteral("tessivo-fuzz-%1%2")
                                                          .arg(QCoreApplication::applicationPid())
                                                          .arg(QLatin1String(extension)));
    QFile f(ruta);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(reinterpret_cast<const char*>(datos), qint64(n));
        f.close();
    }
    return ruta;
}

}  // namespace tessivo::fuzz

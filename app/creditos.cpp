/*
 * Supplies the developer's credit texts and finds a logo file. ruta_logo tries the names of
 * archivos_logo in order and returns the first regular file found in the given folder, or in
 * resources/iconos by default.
 */
#include "app/creditos.h"

#include "app/build_info.h"
#include "app/config.h"

#include <QDir>
#include <QFileInfo>
#include <QUrl>

namespace tessivo::creditos {

const char* const DESARROLLADOR = "Quorvex LLC";
const char* const MARCA_CORTA = "Quorvex";
const char* const DESCRIPTOR = TESSIVO_DEVELOPER_DESCRIPTOR;
const char* const SITIO_WEB = TESSIVO_DEVELOPER_URL;

QString leyenda() { return QStringLiteral("Desarrollado por ") + QString::fromUtf8(DESARROLLADOR); }

QString sitio_sin_esquema() {
    const QUrl url(QString::fromUtf8(SITIO_WEB));
    QString texto = url.toString(QUrl::RemoveScheme | QUrl::StripTrailingSlash);
    while (texto.startsWith(QLatin1Char('/'))) texto.remove(0, 1);
    return texto;
}

const QStringList& archivos_logo() {
    static const QStringList archivos{QStringLiteral("quorvex.png"), QStringLiteral("quorvex.svg"),
                                      QStringLiteral("quorvex_software.png"), QStringLiteral("logo_quorvex.png")};
    return archivos;
}

std::optional<QString> ruta_logo(const QString& carpeta_iconos) {
    const QDir dir(carpeta_iconos);
    for (const QString& nombre : archivos_logo()) {
        const QString ruta = dir.filePath(nombre);
        // isFile skips a directory of the same name; list order decides which of several present
        // files wins.
        if (QFileInfo(ruta).isFile()) return ruta;
    }
    return std::nullopt;
}

std::optional<QString> ruta_logo() { return ruta_logo(QDir(resources_dir()).filePath(QStringLiteral("iconos"))); }

}  // namespace tessivo::creditos

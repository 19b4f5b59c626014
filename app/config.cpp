/*
 * Defines the program's identity constants and works out where its files live. Every data folder
 * is derived from data_home(), and each call to it, or to a subfolder function, creates the folder
 * when absent and throws ErrorTessivo when that fails. Read-only resources are looked up relative
 * to the executable rather than the data folder.
 */
#include "app/config.h"

#include "app/build_info.h"
#include "app/error.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace tessivo {

const char* const VERSION = TESSIVO_VERSION;
const char* const APP_NAME = "Envio Tessivo";
const char* const ORG_NAME = "Orlesa";
const char* const APP_DIR_NAME = "Tessivo";
const char* const SERVICIO_CREDENCIALES = "Tessivo/SMTP";
const char* const ACTUALIZACION_MANIFEST_URL = TESSIVO_MANIFEST_URL;
const char* const SITIO_DESARROLLADOR = TESSIVO_DEVELOPER_URL;

namespace {

QString asegurar(const QString& ruta) {
    // mkpath also succeeds when the folder already exists, so calling this on every lookup is
    // harmless.
    if (!QDir().mkpath(ruta))
        throw ErrorTessivo(QStringLiteral("No se pudo crear la carpeta %1.").arg(QDir::toNativeSeparators(ruta)));
    return ruta;
}

QString subcarpeta(const char* nombre) { return asegurar(QDir(data_home()).filePath(QString::fromLatin1(nombre))); }

QString carpeta_del_ejecutable() {
    // applicationDirPath needs a QCoreApplication instance.
    if (QCoreApplication::instance()) return QCoreApplication::applicationDirPath();
    // Without an application object (tools, early start-up) ask the system.
    QFileInfo exe(QStringLiteral("/proc/self/exe"));
    // The canonical path resolves the link to the real executable; where /proc is absent, the
    // current folder is used.
    if (exe.exists()) return QFileInfo(exe.canonicalFilePath()).absolutePath();
    return QDir::currentPath();
}

}  // namespace

QString data_home() {
    const QString propio = qEnvironmentVariable("TESSIVO_HOME");
    // An explicit TESSIVO_HOME is used as given, without APP_DIR_NAME appended.
    if (!propio.isEmpty()) return asegurar(propio);
    QString base = qEnvironmentVariable("LOCALAPPDATA");
    if (base.isEmpty()) base = QDir::homePath();
    return asegurar(QDir(base).filePath(QString::fromLatin1(APP_DIR_NAME)));
}

// Only the folder is created here; the database file itself is not.
QString db_path() { return QDir(data_home()).filePath(QStringLiteral("tessivo.db")); }
QString backups_dir() { return subcarpeta("respaldos"); }
QString logs_dir() { return subcarpeta("logs"); }
QString exports_dir() { return subcarpeta("exportaciones"); }
QString firma_dir() { return subcarpeta("firma"); }

QString resources_dir() {
    const QDir exe(carpeta_del_ejecutable());
    // Beside the executable is tried first, then an installed layout under share; the first that
    // is a folder wins.
    for (const QString& rel : {QStringLiteral("resources"), QStringLiteral("../share/tessivo/resources")}) {
        const QString c = QDir::cleanPath(exe.filePath(rel));
        if (QFileInfo(c).isDir()) return c;
    }
    // When neither exists, the share path is returned anyway, so the result may not exist.
    return QDir::cleanPath(exe.filePath(QStringLiteral("../share/tessivo/resources")));
}

}  // namespace tessivo

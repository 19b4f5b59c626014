/*
 * Helpers that write a file in full or not at all. preparar_temporal creates an empty hidden file
 * beside the destination and returns its path; the caller fills it, then reemplazar_con_temporal
 * swaps it in, or descartar_temporal deletes it. escribir_reemplazando in the header calls them in
 * that order.
 */
#include "app/io/archivos.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

namespace tessivo {

QString con_extension(const QString& destino, const QString& extension) {
    const QFileInfo fi(destino);
    const QString nombre = fi.fileName();
    // Only the file name is searched, so a dot in a folder name is never taken as an extension.
    const qsizetype punto = nombre.lastIndexOf(QLatin1Char('.'));
    // A leading dot names a hidden file, not an extension.
    const QString base = punto > 0 ? nombre.left(punto) : nombre;
    // The folder part is kept verbatim, separators included.
    const QString dir = destino.left(destino.size() - nombre.size());
    return dir + base + extension;
}

QString asegurar_extension(const QString& destino, const QString& extension) {
    if (destino.endsWith(extension, Qt::CaseInsensitive)) return destino;
    return con_extension(destino, extension);
}

QString preparar_temporal(const QString& destino) {
    const QFileInfo fi(destino);
    QDir dir = fi.absoluteDir();
    if (!dir.exists() && !QDir().mkpath(dir.absolutePath()))
        throw ErrorExportacion(
            QStringLiteral("No se pudo crear la carpeta %1.").arg(QDir::toNativeSeparators(dir.absolutePath())));
    if (fi.isDir())
        throw ErrorExportacion(
            QStringLiteral("%1 es una carpeta, no un archivo.").arg(QDir::toNativeSeparators(destino)));
    // The temporary file sits in the destination's own folder, so the rename below stays on one
    // volume.
    QTemporaryFile tmp(dir.filePath(QStringLiteral(".") + fi.fileName() + QStringLiteral(".XXXXXX")));
    // Keeps the file after this object goes away; only its path leaves the function.
    tmp.setAutoRemove(false);
    if (!tmp.open())
        throw ErrorExportacion(QStringLiteral("No se puede escribir en %1: %2")
                                   .arg(QDir::toNativeSeparators(dir.absolutePath()), tmp.errorString()));
    const QString ruta = tmp.fileName();
    tmp.close();
    return ruta;
}

void descartar_temporal(const QString& temporal) { QFile::remove(temporal); }

void reemplazar_con_temporal(const QString& temporal, const QString& destino) {
    // An existing destination is removed first, because QFile::rename does not overwrite.
    if (QFileInfo::exists(destino) && !QFile::remove(destino)) {
        descartar_temporal(temporal);
        throw ErrorExportacion(QStringLiteral("No se pudo reemplazar %1; puede estar abierto en otro programa.")
                                   .arg(QDir::toNativeSeparators(destino)));
    }
    if (!QFile::rename(temporal, destino)) {
        descartar_temporal(temporal);
        throw ErrorExportacion(QStringLiteral("No se pudo escribir %1.").arg(QDir::toNativeSeparators(destino)));
    }
    // QTemporaryFile creates the file readable by its owner only.
    QFile::setPermissions(destino, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther);
}

}  // namespace tessivo

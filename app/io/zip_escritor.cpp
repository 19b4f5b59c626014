/*
 * Writes a ZIP with libzip into the temporary path that escribir_reemplazando supplies; that
 * helper then puts the result in place of destino. On any libzip failure the archive is discarded
 * and ErrorExportacion is thrown, naming destino rather than the temporary file.
 */
#include "app/io/zip_escritor.h"

#include "app/io/archivos.h"

#include <zip.h>
#include <QDir>
#include <QFile>

namespace tessivo::zip {

void escribir(const QString& destino, const std::vector<std::pair<QString, QByteArray>>& entradas) {
    escribir_reemplazando(destino, [&](const QString& tmp) {
        int error = 0;
        const QByteArray nativo = QFile::encodeName(tmp);
        // ZIP_TRUNCATE discards whatever the temporary file already held. On failure only the
        // numeric code is set, and zip_error_t turns it into text.
        zip_t* z = zip_open(nativo.constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        if (!z) {
            zip_error_t e;
            zip_error_init_with_code(&e, error);
            const QString detalle = QString::fromUtf8(zip_error_strerror(&e));
            zip_error_fini(&e);
            throw ErrorExportacion(
                QStringLiteral("No se pudo crear %1: %2").arg(QDir::toNativeSeparators(destino), detalle));
        }
        // zip_discard frees the handle without writing anything, before the exception leaves.
        auto fallar = [&](const QString& detalle) {
            zip_discard(z);
            throw ErrorExportacion(
                QStringLiteral("No se pudo escribir %1: %2").arg(QDir::toNativeSeparators(destino), detalle));
        };
        // The buffers must stay alive until zip_close; `entradas` outlives it.
        for (const auto& [nombre, datos] : entradas) {
            // freep 0: libzip does not take ownership of the QByteArray's memory.
            zip_source_t* fuente = zip_source_buffer(z, datos.constData(), zip_uint64_t(datos.size()), 0);
            if (!fuente) fallar(QString::fromUtf8(zip_strerror(z)));
            const QByteArray n = nombre.toUtf8();
            // ZIP_FL_OVERWRITE: a repeated name replaces the earlier entry. If adding fails, the
            // source is still ours to free.
            const zip_int64_t i = zip_file_add(z, n.constData(), fuente, ZIP_FL_ENC_UTF_8 | ZIP_FL_OVERWRITE);
            if (i < 0) {
                zip_source_free(fuente);
                fallar(QString::fromUtf8(zip_strerror(z)));
            }
            if (zip_set_file_compression(z, zip_uint64_t(i), ZIP_CM_DEFLATE, 0) != 0)
                fallar(QString::fromUtf8(zip_strerror(z)));
        }
        // libzip only reports an unwritable destination here.
        if (zip_close(z) != 0) fallar(QString::fromUtf8(zip_strerror(z)));
    });
}

}  // namespace tessivo::zip

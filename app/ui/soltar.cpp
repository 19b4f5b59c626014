/*
 * Sorts a drag-and-drop payload into three results: local paths a screen accepts, names of local
 * items it refuses, and a count of addresses that are not local files. `trae_direcciones` is the
 * quick test for whether a drag carries any address at all. `clasificar_soltado` runs on the drop
 * against the screen's extensions and folder rule. `texto_ignorados` turns that result's refusals
 * into one user-facing sentence.
 */
#include "app/ui/soltar.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeData>
#include <QUrl>

namespace tessivo::ui {

// Null data or an empty URL list both give false.
bool trae_direcciones(const QMimeData* datos) { return datos && datos->hasUrls() && !datos->urls().isEmpty(); }

Soltado clasificar_soltado(const QMimeData* datos, const QStringList& extensiones, bool carpetas) {
    Soltado s;
    // Null data yields an empty result: nothing accepted, nothing rejected, no remote addresses.
    if (!datos) return s;
    for (const QUrl& url : datos->urls()) {
        if (!url.isLocalFile()) {
            ++s.remotos;
            continue;
        }
        // Cleaning makes "C:/a/../b.pdf" and "C:/b.pdf" the same path, so the duplicate check
        // below catches both spellings.
        const QString ruta = QDir::cleanPath(url.toLocalFile());
        const QFileInfo fi(ruta);
        // A drive root such as "C:/" has an empty file name, so its native full path is shown
        // instead.
        const QString nombre = fi.fileName().isEmpty() ? QDir::toNativeSeparators(ruta) : fi.fileName();
        bool toma = false;
        // A path that is neither a folder nor a file, such as one that no longer exists, keeps
        // `toma` false and is rejected. Extensions match the end of the whole name: "Acta.PDF"
        // matches ".pdf".
        if (fi.isDir()) {
            toma = carpetas;
        } else if (fi.isFile()) {
            for (const QString& e : extensiones)
                if (fi.fileName().endsWith(e, Qt::CaseInsensitive)) toma = true;
        }
        // Rejected names are kept even when repeated; accepted paths keep only their first
        // occurrence, in drop order.
        if (!toma)
            s.rechazados << nombre;
        else if (!s.aceptados.contains(ruta))
            s.aceptados << ruta;
    }
    return s;
}

// Example: seven rejected names list the first five in « », followed by " y 2 más". The
// remote-address sentence is appended after it. With neither rejections nor remote addresses, the
// result is an empty string.
QString texto_ignorados(const Soltado& s, const QString& regla) {
    QStringList partes;
    if (!s.rechazados.isEmpty()) {
        constexpr int MOSTRADOS = 5;
        QStringList nombres;
        for (qsizetype i = 0; i < s.rechazados.size() && i < MOSTRADOS; ++i)
            nombres << QStringLiteral("«") + s.rechazados[i] + QStringLiteral("»");
        QString lista = nombres.join(QStringLiteral(", "));
        if (s.rechazados.size() > MOSTRADOS) lista += QStringLiteral(" y %1 más").arg(s.rechazados.size() - MOSTRADOS);
        partes << QStringLiteral("Se dejó fuera lo que %1: %2.").arg(regla, lista);
    }
    if (s.remotos > 0)
        partes << QStringLiteral(
            "Solo se pueden soltar archivos y carpetas de este equipo, no direcciones de "
            "internet.");
    return partes.join(QLatin1Char(' '));
}

}  // namespace tessivo::ui

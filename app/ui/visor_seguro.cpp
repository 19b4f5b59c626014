#include "app/ui/visor_seguro.h"

#include <QUrl>

namespace tessivo::ui {

VisorSeguro::VisorSeguro(QWidget* parent) : QTextBrowser(parent) {
    setOpenLinks(false);
    setOpenExternalLinks(false);
}

bool VisorSeguro::permitido(const QUrl& direccion) {
    const QString esquema = direccion.scheme().toLower();
    return esquema == QLatin1String("file") || esquema == QLatin1String("data");
}

QVariant VisorSeguro::loadResource(int tipo, const QUrl& nombre) {
    if (!permitido(nombre)) return {};
    // A data URI is decoded by the document itself once this returns nothing.
    if (nombre.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) == 0) return {};
    return QTextBrowser::loadResource(tipo, nombre);
}

}  // namespace tessivo::ui

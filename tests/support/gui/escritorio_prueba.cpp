/*
 * Registers this object's abrir slot as the handler for file URLs until destruction, so opened
 * paths land in abiertas.
 */
#include "tests/support/gui/escritorio_prueba.h"

#include <QDesktopServices>

namespace tessivo::prueba {

EscritorioPrueba::EscritorioPrueba() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "abrir"); }

EscritorioPrueba::~EscritorioPrueba() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

}  // namespace tessivo::prueba

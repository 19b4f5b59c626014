// GoogleTest entry point for interface tests: a QApplication, offscreen
// unless the caller chose a platform.
#include "app/core/actualizaciones.h"

#include <gtest/gtest.h>
#include <QApplication>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Every main window checks for updates when it opens: in tests that check
    // goes to a closed local port, never to the maker's server, unless a test
    // installs a server of its own.
    tessivo::instalar_destino_actualizaciones(
        tessivo::DestinoActualizaciones{QStringLiteral("https://127.0.0.1:1/update.json"), {}, QString()});
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

#include "app/ui/arranque.h"

#include "app/config.h"
#include "app/log.h"

#include <QApplication>
#include <QMainWindow>

namespace tessivo::ui {

int arrancar(int argc, char** argv) {
    log::configurar_log();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(APP_NAME));
    QApplication::setOrganizationName(QString::fromUtf8(ORG_NAME));
    QMainWindow w;
    w.setWindowTitle(QString::fromUtf8(APP_NAME));
    w.resize(1200, 800);
    w.show();
    log::info("main", QStringLiteral("Aplicacion iniciada"));
    return app.exec();
}

} // namespace tessivo::ui

#include "app/ui/arranque.h"

#include "app/config.h"
#include "app/core/inicio.h"
#include "app/error.h"
#include "app/log.h"
#include "app/ui/aplicacion.h"
#include "app/ui/tema.h"
#include "app/ui/traducciones.h"
#include "app/ui/ventana_principal.h"

#include <QDialog>
#include <QDir>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

#include <cstdio>
#include <cstring>

namespace tessivo::ui {

namespace {

// TESSIVO_CIERRE_AUTOMATICO_MS=N closes, N milliseconds after start-up, the
// open modal dialog if there is one, else every window, as if the user had
// done it. It lets the start-up tests run the real program unattended; without
// the variable nothing is armed.
void armar_cierre_automatico() {
    bool ok = false;
    const int ms = qEnvironmentVariableIntValue("TESSIVO_CIERRE_AUTOMATICO_MS", &ok);
    if (!ok || ms <= 0) return;
    QTimer::singleShot(ms, [] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            if (auto* dialogo = qobject_cast<QDialog*>(modal))
                dialogo->reject();
            else
                modal->close();
            return;
        }
        QApplication::closeAllWindows();
    });
}

}  // namespace

bool preparar_o_avisar(const std::function<void()>& preparar) {
    try {
        preparar();
        return true;
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        log::error("main", QStringLiteral("No se pudo abrir la base de datos\n") + informe_de_error(error));
        QMessageBox::critical(nullptr, QStringLiteral("No se pudo iniciar"),
                              QStringLiteral("No se pudo abrir la base de datos:\n\n%1\n\n"
                                             "Revise que la carpeta de datos sea accesible.")
                                  .arg(mensaje_de_error(error)));
        return false;
    }
}

int arrancar(int argc, char** argv) {
    // Answered before anything touches the data folder or needs a display.
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::printf("%s %s\n", APP_NAME, VERSION);
        return 0;
    }
    // Opening the log is the first use of the data folder; when the folder
    // cannot be created there is no log yet, so the reason goes to the
    // console and to a box.
    QString sin_carpeta;
    try {
        log::configurar_log();
    } catch (const std::exception& e) {
        sin_carpeta = mensaje_de(e);
    }
    // Ctrl+C keeps its default behaviour: nothing here handles SIGINT.
    Aplicacion app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(APP_NAME));
    QApplication::setOrganizationName(QString::fromUtf8(ORG_NAME));
    // The desktop entry's name lets the shell group the window under the menu's icon.
    QApplication::setDesktopFileName(QStringLiteral("mx.quorvex.Tessivo"));
    QApplication::setWindowIcon(QIcon(QDir(resources_dir()).filePath(QStringLiteral("iconos/png/tessivo-256.png"))));
    if (!instalar_traducciones_qt(app))
        log::warning("main", QStringLiteral("No se encontraron las traducciones de Qt al espanol (qtbase_es.qm)."));
    armar_cierre_automatico();

    if (!sin_carpeta.isEmpty()) {
        std::fprintf(stderr, "%s\n", sin_carpeta.toLocal8Bit().constData());
        QMessageBox::critical(nullptr, QStringLiteral("No se pudo iniciar"),
                              sin_carpeta + QStringLiteral("\n\nRevise que la carpeta de datos sea accesible."));
        return 1;
    }

    if (!preparar_o_avisar([] { preparar_datos(); })) return 1;

    tema::aplicar(app);
    // The last-chance handler is Aplicacion::notify itself, in place since
    // the application object exists.
    VentanaPrincipal ventana;
    ventana.show();
    log::info("main", QStringLiteral("Aplicacion iniciada"));
    return app.exec();
}

}  // namespace tessivo::ui

#include "app/ui/arranque.h"

#include "app/config.h"
#include "app/core/inicio.h"
#include "app/log.h"
#include "app/ui/aplicacion.h"
#include "app/ui/tema.h"
#include "app/ui/ventana_principal.h"

#include <QDialog>
#include <QMessageBox>
#include <QTimer>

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
            if (auto* dialogo = qobject_cast<QDialog*>(modal)) dialogo->reject();
            else modal->close();
            return;
        }
        QApplication::closeAllWindows();
    });
}

} // namespace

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
    log::configurar_log();
    // Ctrl+C keeps its default behaviour: nothing here handles SIGINT.
    Aplicacion app(argc, argv);
    QApplication::setApplicationName(QString::fromUtf8(APP_NAME));
    QApplication::setOrganizationName(QString::fromUtf8(ORG_NAME));
    armar_cierre_automatico();

    if (!preparar_o_avisar([] { preparar_datos(); })) return 1;

    tema::aplicar(app);
    // The last-chance handler is Aplicacion::notify itself, in place since
    // the application object exists.
    VentanaPrincipal ventana;
    ventana.show();
    log::info("main", QStringLiteral("Aplicacion iniciada"));
    return app.exec();
}

} // namespace tessivo::ui

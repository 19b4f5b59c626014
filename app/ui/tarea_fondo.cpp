#include "app/ui/tarea_fondo.h"

namespace tessivo::ui {

TareaFondo::TareaFondo(std::function<void()> cuerpo, QObject* dueno) : QThread(dueno), m_cuerpo(std::move(cuerpo)) {}

// Destroying a running QThread ends the program; an owner that goes away
// while the work runs (the window closing) waits for it instead.
TareaFondo::~TareaFondo() { wait(); }

void TareaFondo::run() {
    // Exceptions never cross the thread: they become the reported message.
    try {
        m_cuerpo();
    } catch (const std::exception& e) {
        m_fallo = true;
        m_error = mensaje_de(e);
    } catch (...) {
        m_fallo = true;
        m_error = QStringLiteral("Error inesperado.");
    }
}

}  // namespace tessivo::ui

#pragma once
// The Qt application of the program and its last-chance error handler: an
// exception that escapes an event handler or slot of the interface thread is
// logged and shown as "Error inesperado" instead of ending the program.
#include <QApplication>
#include <QString>

#include <exception>

namespace tessivo::ui {

class Aplicacion : public QApplication {
    Q_OBJECT
public:
    Aplicacion(int& argc, char** argv);
    bool notify(QObject* receptor, QEvent* evento) override;
};

// Delivers one event through QApplication's ordinary dispatch; an exception
// that escapes goes to the last-chance handler and the event counts as not
// handled. Aplicacion::notify is exactly this.
bool entregar_protegido(QObject* receptor, QEvent* evento);

// Report of an exception for the log and the details of the dialog: its type,
// its message and, when known, the object and event being delivered.
QString informe_de_error(std::exception_ptr error, const QObject* receptor = nullptr, const QEvent* evento = nullptr);
// The error's own message (the Spanish sentence of our error types).
QString mensaje_de_error(std::exception_ptr error);

// Logs "Error no controlado:" with the report under "main" and shows the
// modal "Error inesperado" box; returns when the user closes it.
void atender_error_no_controlado(std::exception_ptr error, const QObject* receptor = nullptr,
                                 const QEvent* evento = nullptr);

}  // namespace tessivo::ui

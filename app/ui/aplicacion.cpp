/*
 * Turns an exception that escapes Qt's event delivery into a log entry and a modal box, so the
 * event loop keeps running. Aplicacion::notify hands each event to entregar_protegido, which calls
 * the base QApplication dispatch inside a try. A caught exception goes to
 * atender_error_no_controlado, which builds the full report with informe_de_error (type, message,
 * receiver, event) and the short text with mensaje_de_error. The flag g_mostrando is the one
 * shared state: it is set while the box is open, so a failure during the box's own event loop is
 * logged but not shown again.
 */
#include "app/ui/aplicacion.h"

#include "app/error.h"
#include "app/log.h"

#include <QEvent>
#include <QMessageBox>
#include <QMetaEnum>

#include <cxxabi.h>
#include <cstdlib>
#include <typeinfo>

namespace tessivo::ui {

namespace {

// True while the "Error inesperado" box is open: an error raised again and
// again (a paint handler, a timer) is then only logged, so boxes do not pile up.
bool g_mostrando = false;

// Demangles the name through the C++ ABI call; when that fails (estado not 0) the raw name is
// kept, and a null type gives "desconocido". Freeing a null pointer does nothing, so the buffer is
// released in both cases.
QString nombre_de_tipo(const std::type_info* tipo) {
    if (!tipo) return QStringLiteral("desconocido");
    int estado = 0;
    char* legible = abi::__cxa_demangle(tipo->name(), nullptr, nullptr, &estado);
    const QString nombre = QString::fromUtf8(estado == 0 && legible ? legible : tipo->name());
    std::free(legible);
    return nombre;
}

// A type with no key in the QEvent::Type meta-enum falls back to its number.
QString nombre_de_evento(const QEvent* evento) {
    const QMetaEnum tipos = QMetaEnum::fromType<QEvent::Type>();
    const char* clave = tipos.valueToKey(evento->type());
    return clave ? QString::fromLatin1(clave) : QString::number(int(evento->type()));
}

}  // namespace

Aplicacion::Aplicacion(int& argc, char** argv) : QApplication(argc, argv) {}

bool Aplicacion::notify(QObject* receptor, QEvent* evento) { return entregar_protegido(receptor, evento); }

bool entregar_protegido(QObject* receptor, QEvent* evento) {
    // The static cast assumes the running instance is a QApplication, so this free function works
    // for any caller while one exists.
    auto* app = static_cast<QApplication*>(QCoreApplication::instance());
    try {
        // Qualified call: the base dispatch, never this override again.
        return app->QApplication::notify(receptor, evento);
    } catch (...) {
        atender_error_no_controlado(std::current_exception(), receptor, evento);
        // False reports the event as not handled.
        return false;
    }
}

QString mensaje_de_error(std::exception_ptr error) {
    try {
        // Rethrowing is how the exception inside an exception_ptr is reached; a null pointer and
        // any non-std exception both end in "Error desconocido."
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return mensaje_de(e);
    } catch (...) {}
    return QStringLiteral("Error desconocido.");
}

QString informe_de_error(std::exception_ptr error, const QObject* receptor, const QEvent* evento) {
    const std::type_info* tipo = nullptr;
    try {
        if (error) std::rethrow_exception(error);
    } catch (const std::exception& e) {
        tipo = &typeid(e);
    } catch (...) {
        // Read from the ABI's record of the exception being handled, which is only valid inside
        // this catch; a null error throws nothing and leaves tipo null, shown as "desconocido".
        tipo = abi::__cxa_current_exception_type();
    }
    QStringList lineas;
    lineas << QStringLiteral("Tipo: %1").arg(nombre_de_tipo(tipo));
    lineas << QStringLiteral("Mensaje: %1").arg(mensaje_de_error(error));
    if (receptor) {
        QString donde = QString::fromLatin1(receptor->metaObject()->className());
        if (!receptor->objectName().isEmpty()) donde += QStringLiteral(" \"%1\"").arg(receptor->objectName());
        lineas << QStringLiteral("Receptor: %1").arg(donde);
    }
    if (evento) lineas << QStringLiteral("Evento: %1").arg(nombre_de_evento(evento));
    return lineas.join(QLatin1Char('\n'));
}

void atender_error_no_controlado(std::exception_ptr error, const QObject* receptor, const QEvent* evento) {
    QString informe;
    QString mensaje;
    try {
        informe = informe_de_error(error, receptor, evento);
        mensaje = mensaje_de_error(error);
        log::error("main", QStringLiteral("Error no controlado:\n") + informe);
    } catch (...) {
        // Reporting must never throw back into the event loop.
        return;
    }
    // Logging comes before this check, so a repeated error is still logged even when no box
    // appears.
    if (g_mostrando) return;
    g_mostrando = true;
    try {
        QMessageBox caja(QMessageBox::Critical, QStringLiteral("Error inesperado"),
                         QStringLiteral("Ocurrió un error inesperado. La aplicación sigue abierta, "
                                        "pero conviene revisar lo que estaba haciendo."),
                         QMessageBox::Ok, QApplication::activeWindow());
        caja.setInformativeText(mensaje);
        caja.setDetailedText(informe);
        // exec runs a nested event loop; an error raised inside it comes back here and stops at
        // the g_mostrando check.
        caja.exec();
    } catch (...) {
        log::error("main", QStringLiteral("No se pudo mostrar el aviso de error inesperado."));
    }
    g_mostrando = false;
}

}  // namespace tessivo::ui

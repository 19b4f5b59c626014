#pragma once
// Base of every error type the services throw. The message is a complete
// Spanish sentence meant to be shown to the user as it stands.
#include <QString>
#include <new>
#include <stdexcept>

namespace tessivo {

class ErrorTessivo : public std::runtime_error {
public:
    explicit ErrorTessivo(const QString& mensaje) : std::runtime_error(mensaje.toStdString()), m_mensaje(mensaje) {}
    const QString& mensaje() const noexcept { return m_mensaje; }

private:
    QString m_mensaje;
};

// Message of any exception as a QString (what() is UTF-8).
inline QString mensaje_de(const std::exception& e) {
    if (auto* t = dynamic_cast<const ErrorTessivo*>(&e)) return t->mensaje();
    // The library's own text ("std::bad_alloc") would reach the user in English.
    if (dynamic_cast<const std::bad_alloc*>(&e))
        return QStringLiteral("No hay memoria suficiente para terminar la operación.");
    return QString::fromUtf8(e.what());
}

}  // namespace tessivo

/*
 * Tests an SMTP connection on a worker thread. It builds a client from the settings, the password
 * and the optional authorities, runs that client's probe and ends every run with one `terminado`
 * carrying success and a message.
 */
#include "app/ui/trabajadores/prueba_smtp.h"

#include "app/core/oauth2.h"
#include "app/mailer/smtp.h"
#include "app/ui/trabajadores/tipos.h"

namespace tessivo::ui {

WorkerPruebaSMTP::WorkerPruebaSMTP(ConfigSMTP config, QString password, QObject* parent)
    : QThread(parent), m_config(std::move(config)), m_password(std::move(password)) {}

// No interruption is requested here, so destruction blocks until the probe returns.
WorkerPruebaSMTP::~WorkerPruebaSMTP() { wait(); }

void WorkerPruebaSMTP::run() {
    bool exito = false;
    QString detalle;
    const std::optional<QString> error = correr_atrapando([&] {
        try {
            std::tie(exito, detalle) = crear_cliente_smtp(m_config, m_password, m_autoridades)->probar();
        } catch (const ErrorOAuth2& e) {
            exito = false;
            detalle = e.mensaje();
        }
    });
    // Any other exception, caught by correr_atrapando, is reported as a failure with its message
    // after a fixed prefix.
    if (error) {
        exito = false;
        detalle = QStringLiteral("Error inesperado: ") + *error;
    }
    Q_EMIT terminado(exito, detalle);
}

}  // namespace tessivo::ui

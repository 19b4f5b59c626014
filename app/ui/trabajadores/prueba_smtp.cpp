#include "app/ui/trabajadores/prueba_smtp.h"

#include "app/mailer/smtp.h"
#include "app/ui/trabajadores/tipos.h"

namespace tessivo::ui {

WorkerPruebaSMTP::WorkerPruebaSMTP(ConfigSMTP config, QString password, QObject* parent)
    : QThread(parent), m_config(std::move(config)), m_password(std::move(password)) {}

WorkerPruebaSMTP::~WorkerPruebaSMTP() { wait(); }

void WorkerPruebaSMTP::run() {
    bool exito = false;
    QString detalle;
    const std::optional<QString> error = correr_atrapando([&] {
        correo::SMTPClient cliente(m_config, m_password);
        if (m_autoridades) cliente.confiar_solo_en(*m_autoridades);
        std::tie(exito, detalle) = cliente.probar();
    });
    if (error) {
        exito = false;
        detalle = QStringLiteral("Error inesperado: ") + *error;
    }
    Q_EMIT terminado(exito, detalle);
}

}  // namespace tessivo::ui

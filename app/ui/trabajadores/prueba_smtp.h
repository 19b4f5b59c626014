#pragma once
// The SMTP connection test of the settings screen on its own thread, so that
// a slow or silent server never freezes the window.
#include "app/ajustes.h"

#include <QList>
#include <QSslCertificate>
#include <QString>
#include <QThread>
#include <optional>

namespace tessivo::ui {

class WorkerPruebaSMTP : public QThread {
    Q_OBJECT
public:
    WorkerPruebaSMTP(ConfigSMTP config, QString password, QObject* parent = nullptr);
    // A running test cannot be cut short: this waits until it ends, at the
    // latest after the time-out of the settings.
    ~WorkerPruebaSMTP() override;

    // Verify the server against these authorities only (tests with their own
    // CA); call before start().
    void confiar_solo_en(QList<QSslCertificate> autoridades) { m_autoridades = std::move(autoridades); }

Q_SIGNALS:
    void terminado(bool exito, const QString& detalle);

protected:
    void run() override;

private:
    ConfigSMTP m_config;
    QString m_password;
    std::optional<QList<QSslCertificate>> m_autoridades;
};

}  // namespace tessivo::ui

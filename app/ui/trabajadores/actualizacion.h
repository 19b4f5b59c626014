#pragma once
// The two workers of the update check: reading the manifest and downloading
// the installer, each one call of ServicioActualizaciones on its own thread.
// Neither can be cancelled by the user; destroying one while it runs (the
// program is closing) abandons the network work and waits for the thread.
#include "app/core/actualizaciones.h"

#include <QString>
#include <QThread>
#include <optional>

namespace tessivo::ui {

class WorkerBuscarActualizacion : public QThread {
    Q_OBJECT
public:
    explicit WorkerBuscarActualizacion(QString version, QObject* parent = nullptr);
    ~WorkerBuscarActualizacion() override;

Q_SIGNALS:
    // The update, or absent: no newer version and every failure look the same.
    void terminado(std::optional<tessivo::InfoActualizacion> info);

protected:
    void run() override;

private:
    QString m_version;
};

class WorkerDescargarActualizacion : public QThread {
    Q_OBJECT
public:
    explicit WorkerDescargarActualizacion(InfoActualizacion info, QObject* parent = nullptr);
    ~WorkerDescargarActualizacion() override;

Q_SIGNALS:
    // After each block written; `total` is 0 when the server gave no length.
    void progreso(qint64 escritos, qint64 total);
    void terminado(const QString& ruta);
    void fallo(const QString& mensaje);

protected:
    void run() override;

private:
    InfoActualizacion m_info;
};

}  // namespace tessivo::ui

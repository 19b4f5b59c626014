#pragma once
// Reads a clients' table (a workbook or a delimited text file) in its own
// thread: a large or hostile file must never freeze the window while it is
// opened, decompressed and parsed.
#include "app/core/destinatarios.h"

#include <QMetaType>
#include <QString>
#include <QThread>
#include <memory>

Q_DECLARE_METATYPE(std::shared_ptr<tessivo::TablaImportada>)

namespace tessivo::ui {

class WorkerTabla : public QThread {
    Q_OBJECT
public:
    // `leer_tabla(ruta)` once, when started.
    explicit WorkerTabla(QString ruta, QObject* parent = nullptr);
    // Never destroys a running thread: waits for the read to end (the
    // readers bound what a file may cost, so the wait is bounded too).
    ~WorkerTabla() override;

    const QString& ruta() const { return m_ruta; }

Q_SIGNALS:
    // Exactly one of the two per run. The table is handed over: the worker
    // keeps no reference to it.
    void terminado(std::shared_ptr<tessivo::TablaImportada> tabla);
    void fallo(const QString& mensaje);

protected:
    void run() override;

private:
    const QString m_ruta;
};

}  // namespace tessivo::ui

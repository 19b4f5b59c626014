/*
 * Reads a clients' table once on a worker thread and hands the result over as a shared pointer.
 * The pointer type is registered with Qt on the first construction so it can travel inside a
 * queued signal.
 */
#include "app/ui/trabajadores/worker_tabla.h"

#include "app/ui/trabajadores/tipos.h"

#include <mutex>

namespace tessivo::ui {

WorkerTabla::WorkerTabla(QString ruta, QObject* parent) : QThread(parent), m_ruta(std::move(ruta)) {
    static std::once_flag una_vez;
    std::call_once(una_vez, [] {
        qRegisterMetaType<std::shared_ptr<TablaImportada>>("std::shared_ptr<tessivo::TablaImportada>");
    });
}

WorkerTabla::~WorkerTabla() { wait(); }

void WorkerTabla::run() {
    // The table is filled in place. On error it is released with this local pointer and never
    // emitted.
    auto tabla = std::make_shared<TablaImportada>();
    const auto error = correr_atrapando([&] { *tabla = leer_tabla(m_ruta); });
    if (error)
        Q_EMIT fallo(*error);
    else
        Q_EMIT terminado(std::move(tabla));
}

}  // namespace tessivo::ui

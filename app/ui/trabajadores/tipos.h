#pragma once
// Value types that travel from a worker thread to the interface thread inside
// queued signals. Qt copies each payload into the event it posts, so the
// worker never touches it again after emitting.
#include "app/core/boveda.h"
#include "app/core/envio.h"
#include "app/core/matching.h"

#include <QMetaType>
#include <QString>
#include <functional>
#include <optional>

Q_DECLARE_METATYPE(tessivo::ResultadoEmparejamiento)
Q_DECLARE_METATYPE(tessivo::ResultadoBoveda)
Q_DECLARE_METATYPE(tessivo::ProgresoEnvio)
Q_DECLARE_METATYPE(tessivo::ResumenEnvio)

namespace tessivo::ui {

// Registers the types above with Qt's meta-type system; every worker calls it
// on construction and only the first call does anything.
void registrar_tipos_de_trabajadores();

// Runs `cuerpo` and returns the message of the error it raised, or absent
// when it returned. The workers turn that message into their `fallo` signal:
// no exception ever leaves a worker thread.
std::optional<QString> correr_atrapando(const std::function<void()>& cuerpo);

}  // namespace tessivo::ui

#pragma once
#include <functional>

namespace tessivo::ui {

// The program's start-up sequence; returns the process exit code.
int arrancar(int argc, char** argv);

// Runs the preparation of the data folder (database, factory content). When
// it fails, logs "No se pudo abrir la base de datos" with the error, shows the
// modal "No se pudo iniciar" box and returns false once it is closed.
bool preparar_o_avisar(const std::function<void()>& preparar);

}  // namespace tessivo::ui

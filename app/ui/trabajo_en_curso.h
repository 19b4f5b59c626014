#pragma once
// What the main window's close guard needs from a screen that runs long work
// in a worker thread (the vault screen): whether a run is going, a way to
// stop it (the same as the screen's own cancel button) and a bounded wait
// for its thread. Screens inherit it beside their widget base.
namespace tessivo::ui {

class TrabajoEnCurso {
public:
    virtual ~TrabajoEnCurso() = default;

    // True while the screen's worker exists and its thread runs.
    virtual bool hay_trabajo_en_curso() const = 0;
    // Asks the running work to stop; nothing when none runs.
    virtual void cancelar_trabajo() = 0;
    // Waits up to `ms` milliseconds for the worker's thread to end; true when
    // it has ended (or none runs). The worker is never destroyed here.
    virtual bool esperar_trabajo(int ms) = 0;
};

}  // namespace tessivo::ui

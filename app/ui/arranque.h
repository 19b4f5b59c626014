#pragma once

namespace tessivo::ui {

// The program's start-up sequence; returns the process exit code.
int arrancar(int argc, char** argv);

} // namespace tessivo::ui

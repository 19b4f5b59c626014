#pragma once
// tessivo-cli: support command line. Each cmd_*.cpp registers one top-level
// word with a static Registro; main() dispatches on the first argument.
// Exit codes: 0 success, 1 failure (Spanish message on stderr), 2 bad usage.
#include <QString>
#include <QStringList>
#include <functional>

namespace tessivo::cli {

struct Subcomando {
    QString nombre;                                        // first word on the command line, e.g. "leer"
    QString uso;                                           // usage lines shown by "tessivo-cli" without arguments
    std::function<int(const QStringList& args)> ejecutar;  // args after the word
};

struct Registro {
    explicit Registro(Subcomando s);
};

// Helpers shared by the subcommands.
void salida(const QByteArray& linea);    // stdout, one line
void error(const QString& mensaje);      // stderr, one line
void progreso(const QString& texto);     // stderr progress line
int uso_incorrecto(const QString& uso);  // prints usage, returns 2

}  // namespace tessivo::cli

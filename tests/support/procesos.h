#pragma once
// Runs other programs from the tests: the independent readers that check the
// files we write (pdfinfo, pdffonts, pdftotext, openpyxl) and tessivo-cli.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace tessivo::pruebas {

struct Resultado {
    int codigo = -1;  // -1 when the program did not start, crashed or timed out
    QString salida;
    QString errores;
};

// Runs `programa` with `args`, feeding `entrada` on stdin; waits up to a minute.
Resultado ejecutar(const QString& programa, const QStringList& args, const QByteArray& entrada = {},
                   const QProcessEnvironment& entorno = QProcessEnvironment::systemEnvironment());
// Runs a Python snippet under Debian's interpreter; argv[1..] are `args`.
Resultado python(const QString& codigo, const QStringList& args = {});
// Runs the built tessivo-cli (it inherits TESSIVO_HOME from the test).
Resultado tessivo_cli(const QStringList& args,
                      const QProcessEnvironment& entorno = QProcessEnvironment::systemEnvironment());

} // namespace tessivo::pruebas

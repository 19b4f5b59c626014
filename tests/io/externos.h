#pragma once
// Runs the independent readers (pdfinfo, pdffonts, pdftotext, openpyxl) that
// check the files this module writes.
#include "tests/support/entorno.h"

#include <QProcess>
#include <QString>
#include <QStringList>

namespace tessivo::pruebas {

struct Resultado {
    int codigo = -1;
    QString salida;
    QString errores;
};

inline Resultado ejecutar(const QString& programa, const QStringList& args, const QByteArray& entrada = {}) {
    QProcess p;
    p.start(programa, args);
    Resultado r;
    if (!p.waitForStarted(10000)) {
        r.errores = QStringLiteral("no arranca ") + programa;
        return r;
    }
    if (!entrada.isEmpty()) p.write(entrada);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    r.codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.salida = QString::fromUtf8(p.readAllStandardOutput());
    r.errores = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Runs a Python snippet under Debian's interpreter; argv[1..] are `args`.
inline Resultado python(const QString& codigo, const QStringList& args = {}) {
    return ejecutar(python_del_sistema(), QStringList{QStringLiteral("-c"), codigo} + args);
}

} // namespace tessivo::pruebas

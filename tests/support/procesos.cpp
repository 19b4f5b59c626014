#include "tests/support/procesos.h"

#include "tests/support/entorno.h"

#include <QProcess>

namespace tessivo::pruebas {

Resultado ejecutar(const QString& programa, const QStringList& args, const QByteArray& entrada,
                   const QProcessEnvironment& entorno) {
    QProcess p;
    p.setProcessEnvironment(entorno);
    p.start(programa, args);
    Resultado r;
    if (!p.waitForStarted(10000)) {
        r.errores = QStringLiteral("no arranca ") + programa;
        return r;
    }
    if (!entrada.isEmpty()) p.write(entrada);
    p.closeWriteChannel();
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
        r.errores = QStringLiteral("no termino a tiempo: ") + programa;
        return r;
    }
    r.codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.salida = QString::fromUtf8(p.readAllStandardOutput());
    r.errores = QString::fromUtf8(p.readAllStandardError());
    return r;
}

Resultado python(const QString& codigo, const QStringList& args) {
    return ejecutar(python_del_sistema(), QStringList{QStringLiteral("-c"), codigo} + args);
}

Resultado tessivo_cli(const QStringList& args, const QProcessEnvironment& entorno) {
    return ejecutar(dir_binarios() + QStringLiteral("/bin/tessivo-cli"), args, {}, entorno);
}

} // namespace tessivo::pruebas

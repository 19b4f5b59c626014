#include "tests/support/procesos.h"

#include "tests/support/entorno.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QThread>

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

std::vector<QJsonObject> lineas_json(const QString& ruta) {
    std::vector<QJsonObject> r;
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly)) return r;
    for (const QByteArray& l : f.readAll().split('\n'))
        if (!l.trimmed().isEmpty()) r.push_back(QJsonDocument::fromJson(l).object());
    return r;
}

Resultado python(const QString& codigo, const QStringList& args) {
    return ejecutar(python_del_sistema(), QStringList{QStringLiteral("-c"), codigo} + args);
}

Resultado tessivo_cli(const QStringList& args, const QProcessEnvironment& entorno) {
    return ejecutar(dir_binarios() + QStringLiteral("/bin/tessivo-cli"), args, {}, entorno);
}

ProcesoPar::ProcesoPar(const QString& guion, const QStringList& args) {
    const QString nombre = QFileInfo(guion).fileName();
    if (!m_dir.isValid()) {
        m_error = QStringLiteral("No se pudo crear la carpeta temporal de ") + nombre;
        return;
    }
    m_proceso = std::make_unique<QProcess>();
    m_proceso->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_proceso->setStandardOutputFile(QProcess::nullDevice());
    m_proceso->start(python_del_sistema(), QStringList{guion, QStringLiteral("--dir"), m_dir.path()} + args);
    if (!m_proceso->waitForStarted(10000)) {
        m_error = QStringLiteral("No se pudo iniciar %1: %2").arg(nombre, m_proceso->errorString());
        return;
    }
    const QString listo = m_dir.filePath(QStringLiteral("listo.json"));
    QDeadlineTimer limite(20000);
    while (!QFile::exists(listo)) {
        if (m_proceso->state() == QProcess::NotRunning || limite.hasExpired()) {
            m_error = nombre + QStringLiteral(" no quedo listo.");
            return;
        }
        QThread::msleep(20);
    }
    QFile f(listo);
    if (f.open(QIODevice::ReadOnly)) m_listo = QJsonDocument::fromJson(f.readAll()).object();
    m_iniciado = !m_listo.isEmpty();
    if (!m_iniciado) m_error = QStringLiteral("listo.json de %1 ilegible.").arg(nombre);
}

ProcesoPar::~ProcesoPar() {
    if (!m_proceso || m_proceso->state() == QProcess::NotRunning) return;
    m_proceso->closeWriteChannel();  // the peer stops when its stdin closes
    if (!m_proceso->waitForFinished(3000)) {
        m_proceso->kill();
        m_proceso->waitForFinished(3000);
    }
}

}  // namespace tessivo::pruebas

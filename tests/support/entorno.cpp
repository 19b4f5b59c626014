/*
 * Test environment helpers: a scoped redirect of TESSIVO_HOME to a temporary folder, build-time
 * paths, a search for the real fixtures folder, the Python to run and a file writer checked by
 * test expectations.
 */
#include "tests/support/entorno.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace tessivo::pruebas {

CarpetaDatosTemporal::CarpetaDatosTemporal() {
    // Records whether the variable was set at all, not only its value, so the destructor can tell
    // an unset variable from an empty one.
    m_habia = qEnvironmentVariableIsSet("TESSIVO_HOME");
    m_anterior = qgetenv("TESSIVO_HOME");
    qputenv("TESSIVO_HOME", m_dir.path().toUtf8());
}

CarpetaDatosTemporal::~CarpetaDatosTemporal() {
    if (m_habia)
        qputenv("TESSIVO_HOME", m_anterior);
    else
        qunsetenv("TESSIVO_HOME");
}

QString dir_fuente() { return QStringLiteral(TESSIVO_SOURCE_DIR); }
QString dir_binarios() { return QStringLiteral(TESSIVO_BINARY_DIR); }

QString dir_fixtures_reales() {
    const QString d = QDir::cleanPath(QStringLiteral(TESSIVO_SHARED_DIR "/fixtures/real"));
    if (QFileInfo(d).isDir()) return d;
    // A checkout in a worktree sits deeper than the shared folder beside the
    // main one: look for it beside each folder above the sources.
    for (QDir arriba(dir_fuente()); arriba.cdUp();) {
        const QString c = arriba.filePath(QStringLiteral("shared/fixtures/real"));
        if (QFileInfo(c).isDir()) return c;
    }
    // Empty when no folder was found after climbing to the filesystem root, so callers can test
    // isEmpty.
    return QString();
}

QString python_del_sistema() {
    return QFileInfo::exists(QStringLiteral("/usr/bin/python3")) ? QStringLiteral("/usr/bin/python3")
                                                                 : QStringLiteral("python3");
}

QString escribir_archivo(const QString& ruta, const QByteArray& bytes) {
    QFile f(ruta);
    // These are EXPECT checks, not ASSERT checks: the test carries on, and the path is returned
    // even when writing failed.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly)) << ruta.toStdString();
    EXPECT_EQ(f.write(bytes), bytes.size()) << ruta.toStdString();
    return ruta;
}

}  // namespace tessivo::pruebas

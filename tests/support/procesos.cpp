#include "tests/support/procesos.h"

#include "tests/support/entorno.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#ifdef Q_OS_WIN
#include <windows.h>
// after windows.h, which it needs
#include <wincrypt.h>
#include <QSslCertificate>
#endif

namespace tessivo::pruebas {
namespace {

#ifdef Q_OS_WIN
// Under Wine the peers and the independent readers are Linux programs. Wine
// maps Windows paths to Linux ones with this function of its own (absent on
// Windows itself, where nothing here changes).
using ConvertirRuta = char*(__cdecl*)(LPCWSTR);
ConvertirRuta convertir_ruta() {
    static const auto f = reinterpret_cast<ConvertirRuta>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
    return f;
}

QString ruta_linux(const QString& ruta) {
    const QString nativa = QDir::toNativeSeparators(QFileInfo(ruta).absoluteFilePath());
    char* unix = convertir_ruta()(reinterpret_cast<LPCWSTR>(nativa.utf16()));
    if (!unix) return ruta;
    const QString r = QString::fromUtf8(unix);
    HeapFree(GetProcessHeap(), 0, unix);
    return r;
}

// The other way: a Linux path a peer wrote (in listo.json) as the Windows path
// Wine maps it to.
QString ruta_windows(const QString& ruta) {
    using ConvertirADos = WCHAR*(__cdecl*)(const char*);
    static const auto f = reinterpret_cast<ConvertirADos>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_dos_file_name")));
    if (!f) return ruta;
    WCHAR* dos = f(ruta.toUtf8().constData());
    if (!dos) return ruta;
    const QString r = QDir::fromNativeSeparators(QString::fromWCharArray(dos));
    HeapFree(GetProcessHeap(), 0, dos);
    return r;
}
#endif

#ifdef Q_OS_WIN
// A Linux program started from a Windows test under Wine.
bool linux_bajo_wine(const QString& programa) {
    return convertir_ruta() && !programa.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) &&
           !QFileInfo::exists(programa + QStringLiteral(".exe"));
}
#endif

// A Windows path among such a program's arguments ("C:/users/.../Temp/...")
// is handed to it as the Linux path Wine maps it to.
QStringList para_el_programa([[maybe_unused]] const QString& programa, QStringList args) {
#ifdef Q_OS_WIN
    if (!linux_bajo_wine(programa)) return args;
    for (QString& a : args)
        if (a.size() >= 3 && a[0].isLetter() && a[1] == u':' && (a[2] == u'/' || a[2] == u'\\')) a = ruta_linux(a);
#endif
    return args;
}

#ifdef Q_OS_WIN
// Wine 8's PFXImportCertStore takes no PKCS#12 without a private key, and
// that is how Qt's Schannel backend hands over the authorities a connection
// trusts. Under Wine, then, a peer's test authority also goes into the
// prefix's root store; on Windows itself that would ask the user, and is not done.
void confiar_bajo_wine(const QString& ruta_ca) {
    if (!convertir_ruta() || ruta_ca.isEmpty()) return;
    for (const QSslCertificate& c : QSslCertificate::fromPath(ruta_ca, QSsl::Pem)) {
        const QByteArray der = c.toDer();
        CertAddEncodedCertificateToSystemStoreW(L"ROOT", reinterpret_cast<const BYTE*>(der.constData()),
                                                DWORD(der.size()));
    }
}
#endif

#ifdef Q_OS_WIN
// Wine tells a Windows program that a Linux one it started has ended before
// it has: the program runs under /bin/sh with its input, output and errors
// in files, and its exit code comes in a file written last.
Resultado ejecutar_bajo_wine(const QString& programa, const QStringList& args, const QByteArray& entrada,
                             const QProcessEnvironment& entorno) {
    Resultado r;
    QTemporaryDir dir;
    const auto archivo = [&](const char* nombre) { return dir.filePath(QString::fromLatin1(nombre)); };
    QFile e(archivo("entrada"));
    if (!dir.isValid() || !e.open(QIODevice::WriteOnly) || e.write(entrada) != entrada.size()) {
        r.errores = QStringLiteral("no se pudo preparar la entrada de ") + programa;
        return r;
    }
    e.close();
    QProcess p;
    p.setProcessEnvironment(entorno);
    p.start(QStringLiteral("/bin/sh"),
            QStringList{QStringLiteral("-c"),
                        QStringLiteral("e=$1 s=$2 r=$3 c=$4; shift 4; \"$@\" <\"$e\" >\"$s\" 2>\"$r\"; "
                                       "echo $? >\"$c.tmp\"; mv \"$c.tmp\" \"$c\""),
                        QStringLiteral("sh"), ruta_linux(archivo("entrada")), ruta_linux(archivo("salida")),
                        ruta_linux(archivo("errores")), ruta_linux(archivo("codigo")), programa} +
                para_el_programa(programa, args));
    if (!p.waitForStarted(10000)) {
        r.errores = QStringLiteral("no arranca ") + programa;
        return r;
    }
    QDeadlineTimer plazo(60000);
    while (!QFile::exists(archivo("codigo")) && !plazo.hasExpired()) QThread::msleep(20);
    p.waitForFinished(1000);
    const auto leer = [&](const char* nombre) {
        QFile f(archivo(nombre));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    if (!QFile::exists(archivo("codigo"))) {
        r.errores = QStringLiteral("no termino a tiempo: ") + programa;
        return r;
    }
    bool ok = false;
    const int codigo = leer("codigo").trimmed().toInt(&ok);
    // Killed by a signal: the shell reports 128 + the signal.
    r.codigo = ok && codigo < 128 ? codigo : -1;
    r.salida = QString::fromUtf8(leer("salida"));
    r.errores = QString::fromUtf8(leer("errores"));
    return r;
}
#endif

}  // namespace

Resultado ejecutar(const QString& programa, const QStringList& args, const QByteArray& entrada,
                   const QProcessEnvironment& entorno) {
#ifdef Q_OS_WIN
    if (linux_bajo_wine(programa)) return ejecutar_bajo_wine(programa, args, entrada, entorno);
#endif
    QProcess p;
    p.setProcessEnvironment(entorno);
    p.start(programa, para_el_programa(programa, args));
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
    QStringList todos = QStringList{guion, QStringLiteral("--dir"), m_dir.path()} + args;
#ifdef Q_OS_WIN
    // Under Wine one test authority serves every peer of the run (see confiar_bajo_wine).
    if (convertir_ruta())
        todos << QStringLiteral("--autoridad") << QDir::temp().filePath(QStringLiteral("tessivo-autoridad-pruebas"));
#endif
    m_proceso->start(python_del_sistema(), para_el_programa(python_del_sistema(), todos));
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
#ifdef Q_OS_WIN
    // The peer names its files with Linux paths; the test opens them as Windows ones.
    if (convertir_ruta())
        for (auto it = m_listo.begin(); it != m_listo.end(); ++it)
            if (it.value().isString() && it.value().toString().startsWith(u'/'))
                it.value() = ruta_windows(it.value().toString());
    confiar_bajo_wine(m_listo.value(QStringLiteral("ca")).toString());
#endif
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

/*
 * Test helpers for the system credential store. They check that a password can be saved and
 * removed through SettingsService. They call the secret-tool command directly to plant, read or
 * clear entries in the older per-login layout. They can also rerun the current test in a child of
 * this same binary, whose session bus address points at a socket that does not exist; the child
 * recognizes itself through an environment variable.
 */
#include "tests/support/almacen.h"

#include "app/config.h"
#include "app/core/settings.h"

#include <QCoreApplication>
#include <QDir>
#include <QProcess>

namespace tessivo::pruebas {

QString cuenta_de_prueba(const char* nombre) {
    return QStringLiteral("%1-%2@pruebas.tessivo").arg(QLatin1String(nombre)).arg(QCoreApplication::applicationPid());
}

bool almacen_opcional() {
#ifdef Q_OS_WIN
    return false;  // Windows' credential store is part of the system
#else
    // On Linux the store counts as optional exactly when no session bus address is set.
    return qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS");
#endif
}

QString almacen_no_disponible() {
    if (almacen_opcional())
        return QStringLiteral("Sin sesión D-Bus no hay almacén de credenciales; use ./scripts/test.");
    // The probe writes and then removes a throwaway password. Only ErrorCredenciales is turned
    // into a reason; any other exception reaches the test.
    try {
        SettingsService().guardar_password(ConfigSMTP(), cuenta_de_prueba("sonda"), QStringLiteral("x"));
        SettingsService().borrar_password(ConfigSMTP(), cuenta_de_prueba("sonda"));
    } catch (const ErrorCredenciales& e) {
        return QStringLiteral("Almacén de credenciales no disponible: ") + e.mensaje();
    }
    return {};
}

namespace {
// secret-tool on the attributes QtKeychain gives an entry of the password's
// service; the exit code when it ran, -1 when it did not.
int secret_tool(const QString& orden, const QString& usuario, const QByteArray& entrada, QByteArray* salida) {
    QStringList args{orden};
    // Only store adds a label and the type attribute; lookup and clear match on user and server
    // alone.
    if (orden == QLatin1String("store")) args << QStringLiteral("--label=Tessivo");
    args << QStringLiteral("user") << usuario << QStringLiteral("server") << QString::fromUtf8(SERVICIO_CREDENCIALES);
    if (orden == QLatin1String("store")) args << QStringLiteral("type") << QStringLiteral("plaintext");
    QProcess p;
    p.start(QStringLiteral("secret-tool"), args);
    // 10 s to start and 30 s to finish. Either timeout returns -1, which every caller treats like
    // any other nonzero exit.
    if (!p.waitForStarted(10000)) return -1;
    p.write(entrada);
    // Closing the write channel gives the child end of input after the password, so it does not
    // wait for more until the timeout.
    p.closeWriteChannel();
    if (!p.waitForFinished(30000)) return -1;
    if (salida) *salida = p.readAllStandardOutput();
    return p.exitCode();
}
}  // namespace

QString guardar_password_antigua(const QString& usuario, const QString& password) {
    if (secret_tool(QStringLiteral("store"), usuario, password.toUtf8(), nullptr) != 0)
        return QStringLiteral("secret-tool no pudo guardar la entrada de %1").arg(usuario);
    return {};
}

std::optional<QString> leer_password_antigua(const QString& usuario) {
    QByteArray salida;
    // A failed run and empty output both give nullopt, so an entry stored with an empty password
    // reads as absent.
    if (secret_tool(QStringLiteral("lookup"), usuario, {}, &salida) != 0 || salida.isEmpty()) return std::nullopt;
    return QString::fromUtf8(salida);
}

// The exit code is ignored, so clearing an entry that does not exist is not reported.
void borrar_password_antigua(const QString& usuario) { secret_tool(QStringLiteral("clear"), usuario, {}, nullptr); }

namespace {
const char* const SIN_ALMACEN = "TESSIVO_PRUEBA_SIN_ALMACEN";
}  // namespace

bool sin_almacen() { return qEnvironmentVariableIsSet(SIN_ALMACEN); }

QString correr_sin_almacen(const QString& carpeta) {
    const ::testing::TestInfo* prueba = ::testing::UnitTest::GetInstance()->current_test_info();
    // "Suite.Name" serves as the gtest filter, so the child runs only this test.
    const QString nombre =
        QStringLiteral("%1.%2").arg(QString::fromUtf8(prueba->test_suite_name()), QString::fromUtf8(prueba->name()));
    QProcess hijo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QString::fromLatin1(SIN_ALMACEN), QStringLiteral("1"));
    // The socket path lies under carpeta and is never created, so the child's bus connection
    // fails.
    env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
               QStringLiteral("unix:path=%1").arg(QDir(carpeta).filePath(QStringLiteral("no-hay-bus"))));
    hijo.setProcessEnvironment(env);
    // Merging the channels puts stderr into the output shown when the check fails.
    hijo.setProcessChannelMode(QProcess::MergedChannels);
    hijo.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + nombre});
    if (!hijo.waitForFinished(120000)) {
        hijo.kill();
        hijo.waitForFinished();
        ADD_FAILURE() << "La prueba sin almacén no termino a tiempo.";
    }
    const QString salida = QString::fromUtf8(hijo.readAll());
    EXPECT_EQ(hijo.exitCode(), 0) << salida.toStdString();
    // Exit code 0 alone proves little, since a filter matching no test also exits 0. The OK line
    // for this exact name shows the test really ran and passed.
    EXPECT_TRUE(salida.contains(QStringLiteral("[       OK ] ") + nombre)) << salida.toStdString();
    return salida;
}

}  // namespace tessivo::pruebas

// Start-up and the last-chance handler: an error escaping a button's handler
// shows "Error inesperado" and the window stays usable; the real program logs
// its start into the monthly file and ends with 1 when the database cannot
// be opened.
#include "app/core/inicio.h"
#include "app/error.h"
#include "app/log.h"
#include "app/ui/aplicacion.h"
#include "app/ui/arranque.h"
#include "tests/support/entorno.h"

#include <QApplication>
#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include <sys/types.h>
#include <csignal>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

QString leer(const QString& ruta) {
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

QString archivo_de_log(const QString& home) {
    return QDir(home).filePath(
        QStringLiteral("logs/tessivo_%1.log").arg(QDate::currentDate().toString(QStringLiteral("yyyyMM"))));
}

struct Salida {
    int codigo = -1;
    bool termino = false;
    QByteArray errores;
};

// Runs the real program offscreen with its own data folder. The program closes
// its open dialog, or its window, by itself after `cierre_ms`.
Salida correr_programa(const QString& home, int cierre_ms) {
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSIVO_HOME"), home);
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("TESSIVO_CIERRE_AUTOMATICO_MS"), QString::number(cierre_ms));
    p.setProcessEnvironment(env);
    p.start(dir_binarios() + QStringLiteral("/bin/tessivo"), {});
    Salida s;
    if (!p.waitForStarted(10000)) return s;
    s.termino = p.waitForFinished(60000) && p.exitStatus() == QProcess::NormalExit;
    if (!s.termino) {
        p.kill();
        p.waitForFinished(5000);
        return s;
    }
    s.codigo = p.exitCode();
    s.errores = p.readAllStandardError();
    return s;
}

bool existe_programa() { return QFile::exists(dir_binarios() + QStringLiteral("/bin/tessivo")); }

}  // namespace

TEST(Arranque, ErrorEnUnBotonMuestraErrorInesperadoYLaVentanaSigueUsable) {
    CarpetaDatosTemporal datos;
    const QString ruta_log = log::configurar_log(false);

    QWidget ventana;
    auto* capa = new QHBoxLayout(&ventana);
    auto* falla = new QPushButton(QStringLiteral("Falla"));
    falla->setObjectName(QStringLiteral("botonQueFalla"));
    auto* sigue = new QPushButton(QStringLiteral("Sigue"));
    capa->addWidget(falla);
    capa->addWidget(sigue);
    QObject::connect(falla, &QPushButton::clicked,
                     [] { throw ErrorTessivo(QStringLiteral("No se encontró el archivo de prueba.")); });
    int clics = 0;
    QObject::connect(sigue, &QPushButton::clicked, [&] { ++clics; });
    ventana.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&ventana));

    // Reads the box the handler opens and closes it as the user would.
    struct {
        bool visto = false;
        QString titulo, texto, informativo, detalle;
        QMessageBox::Icon icono = QMessageBox::NoIcon;
    } caja;
    QTimer vigia;
    vigia.setInterval(20);
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        caja.visto = true;
        caja.titulo = box->windowTitle();
        caja.texto = box->text();
        caja.informativo = box->informativeText();
        caja.detalle = box->detailedText();
        caja.icono = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    vigia.start();

    // A real click on the button, delivered the way the program's
    // application object delivers every event.
    const QPointF centro = falla->rect().center();
    QMouseEvent pulsa(QEvent::MouseButtonPress, centro, falla->mapToGlobal(centro), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QMouseEvent suelta(QEvent::MouseButtonRelease, centro, falla->mapToGlobal(centro), Qt::LeftButton, Qt::NoButton,
                       Qt::NoModifier);
    {
#if defined(__SANITIZE_ADDRESS__)
        // Qt is not built to be unwound through: an exception crossing its
        // event delivery leaves Qt's own copy of the event point behind.
        __lsan::ScopedDisabler desenrollar_qt;
#endif
        ui::entregar_protegido(falla, &pulsa);
        ui::entregar_protegido(falla, &suelta);
    }
    vigia.stop();

    ASSERT_TRUE(caja.visto);
    EXPECT_EQ(caja.titulo, QStringLiteral("Error inesperado"));
    EXPECT_EQ(caja.texto, QStringLiteral("Ocurrió un error inesperado. La aplicación sigue abierta, pero conviene "
                                         "revisar lo que estaba haciendo."));
    EXPECT_EQ(caja.informativo, QStringLiteral("No se encontró el archivo de prueba."));
    EXPECT_EQ(caja.icono, QMessageBox::Critical);
    EXPECT_TRUE(caja.detalle.contains(QStringLiteral("tessivo::ErrorTessivo")));
    EXPECT_TRUE(caja.detalle.contains(QStringLiteral("botonQueFalla")));

    // The window is still there and answers.
    EXPECT_TRUE(ventana.isVisible());
    QTest::mouseClick(sigue, Qt::LeftButton);
    EXPECT_EQ(clics, 1);
    EXPECT_FALSE(falla->isDown());

    log::cerrar_log();
    const QString registro = leer(ruta_log);
    EXPECT_TRUE(registro.contains(QRegularExpression(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} ERROR   main: Error no controlado:\n"
                       "Tipo: tessivo::ErrorTessivo\nMensaje: No se encontró el archivo de prueba.\n"),
        QRegularExpression::MultilineOption)))
        << registro.toStdString();
}

TEST(Arranque, ElProgramaRegistraSuInicioYDosCorridasCompartenElArchivo) {
    ASSERT_TRUE(existe_programa()) << "Falta bin/tessivo en " << dir_binarios().toStdString();
    QTemporaryDir home;
    const QString datos = home.filePath(QStringLiteral("no/existe/aun"));
    for (int corrida = 1; corrida <= 2; ++corrida) {
        const Salida s = correr_programa(datos, 400);
        ASSERT_TRUE(s.termino) << "corrida " << corrida;
        EXPECT_EQ(s.codigo, 0) << "corrida " << corrida;
    }
    const QStringList archivos = QDir(QDir(datos).filePath(QStringLiteral("logs"))).entryList(QDir::Files);
    ASSERT_EQ(archivos, QStringList{QFileInfo(archivo_de_log(datos)).fileName()});
    const QString registro = leer(archivo_de_log(datos));
    const QRegularExpression linea(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} INFO    main: Aplicacion iniciada$"),
        QRegularExpression::MultilineOption);
    EXPECT_EQ(registro.count(linea), 2) << registro.toStdString();
}

TEST(Arranque, FalloAlPrepararLosDatosMuestraNoSePudoIniciar) {
    CarpetaDatosTemporal datos;
    const QString ruta_log = log::configurar_log(false);
    QString titulo, texto;
    QMessageBox::Icon icono = QMessageBox::NoIcon;
    QTimer vigia;
    vigia.setInterval(20);
    QObject::connect(&vigia, &QTimer::timeout, [&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box) return;
        titulo = box->windowTitle();
        texto = box->text();
        icono = box->icon();
        box->button(QMessageBox::Ok)->click();
    });
    vigia.start();
    const bool listo = ui::preparar_o_avisar(
        [] { throw ErrorTessivo(QStringLiteral("El archivo tessivo.db no es una base de datos.")); });
    vigia.stop();
    log::cerrar_log();

    EXPECT_FALSE(listo);
    EXPECT_EQ(titulo, QStringLiteral("No se pudo iniciar"));
    EXPECT_EQ(texto, QStringLiteral("No se pudo abrir la base de datos:\n\nEl archivo tessivo.db no es una base de "
                                    "datos.\n\nRevise que la carpeta de datos sea accesible."));
    EXPECT_EQ(icono, QMessageBox::Critical);
    EXPECT_TRUE(leer(ruta_log).contains(
        QStringLiteral("ERROR   main: No se pudo abrir la base de datos\nTipo: tessivo::ErrorTessivo\n")));

    bool llamado = false;
    EXPECT_TRUE(ui::preparar_o_avisar([&] { llamado = true; }));
    EXPECT_TRUE(llamado);
}

TEST(Arranque, SinBaseDeDatosUtilizableTerminaConCodigoUno) {
    ASSERT_TRUE(existe_programa()) << "Falta bin/tessivo en " << dir_binarios().toStdString();
    QTemporaryDir home;
    // tessivo.db as a folder: no database can be opened there.
    ASSERT_TRUE(QDir(home.path()).mkpath(QStringLiteral("tessivo.db/contenido")));
    {
        CarpetaDatosTemporal aparte;
        ASSERT_TRUE(QDir(aparte.ruta()).mkpath(QStringLiteral("tessivo.db/contenido")));
        bool fallo = false;
        try {
            preparar_datos();
        } catch (const std::exception&) {
            fallo = true;
        }
        // This is what the test guards: if preparation stopped failing here,
        // the exit code below would prove nothing.
        ASSERT_TRUE(fallo) << "La preparación de datos no fallo con tessivo.db como carpeta.";
    }
    const Salida s = correr_programa(home.path(), 400);
    ASSERT_TRUE(s.termino);
    EXPECT_EQ(s.codigo, 1);
    const QString registro = leer(archivo_de_log(home.path()));
    EXPECT_TRUE(registro.contains(QRegularExpression(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d,\\d{3} ERROR   main: No se pudo abrir la base de "
                       "datos\n"),
        QRegularExpression::MultilineOption)))
        << registro.toStdString();
    EXPECT_FALSE(registro.contains(QStringLiteral("Aplicacion iniciada")));
}

TEST(Arranque, CarpetaDeDatosImposibleTerminaConCodigoUno) {
    ASSERT_TRUE(existe_programa()) << "Falta bin/tessivo en " << dir_binarios().toStdString();
    QTemporaryDir home;
    QFile estorbo(home.filePath(QStringLiteral("archivo")));
    ASSERT_TRUE(estorbo.open(QIODevice::WriteOnly));
    estorbo.close();
    // A regular file where a parent folder should be.
    const Salida s = correr_programa(home.filePath(QStringLiteral("archivo/datos")), 400);
    ASSERT_TRUE(s.termino);
    EXPECT_EQ(s.codigo, 1);
    EXPECT_TRUE(s.errores.contains("No se pudo crear la carpeta")) << s.errores.toStdString();
}

#ifndef Q_OS_WIN  // Windows sends no SIGINT to another process; the program has no console there
TEST(Arranque, CtrlCTerminaElProgramaComoDeCostumbre) {
    ASSERT_TRUE(existe_programa()) << "Falta bin/tessivo en " << dir_binarios().toStdString();
    QTemporaryDir home;
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSIVO_HOME"), home.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.remove(QStringLiteral("TESSIVO_CIERRE_AUTOMATICO_MS"));
    p.setProcessEnvironment(env);
    p.start(dir_binarios() + QStringLiteral("/bin/tessivo"), {});
    ASSERT_TRUE(p.waitForStarted(10000));
    QDeadlineTimer plazo(30000);
    while (!leer(archivo_de_log(home.path())).contains(QStringLiteral("Aplicacion iniciada")) && !plazo.hasExpired())
        QTest::qWait(50);
    ASSERT_FALSE(plazo.hasExpired());
    ::kill(pid_t(p.processId()), SIGINT);
    ASSERT_TRUE(p.waitForFinished(10000));
    EXPECT_EQ(p.exitStatus(), QProcess::CrashExit);
}
#endif

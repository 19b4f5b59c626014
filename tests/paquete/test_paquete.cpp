// The Debian package as an accountant's machine gets it: built with CPack from
// this build tree, unpacked into a temporary root, its menu entry and
// metadata checked by their own validators, lintian without errors, and the
// unpacked programs run from there (they find their resources beside them).
#include "app/config.h"
#include "tests/support/entorno.h"
#include "tests/support/pdf_fixture.h"
#include "tests/support/procesos.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// Packaging strips and compresses the whole program: longer than ejecutar()'s minute.
Resultado largo(const QString& programa, const QStringList& args, const QString& carpeta = {}) {
    // Runs a program and waits up to 600,000 ms, which is ten minutes. If the program fails to
    // start or times out, it returns a Resultado with none of its fields filled. After a timeout
    // it kills the process and waits briefly so the process is reaped before the QProcess is
    // destroyed.
    QProcess p;
    if (!carpeta.isEmpty()) p.setWorkingDirectory(carpeta);
    p.start(programa, args);
    Resultado r;
    if (!p.waitForStarted(10000)) return r;
    if (!p.waitForFinished(600000)) {
        p.kill();
        p.waitForFinished(5000);
        return r;
    }
    // A crash maps to -1, so a crashed program is never read as a real exit code.
    r.codigo = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.salida = QString::fromUtf8(p.readAllStandardOutput());
    r.errores = QString::fromUtf8(p.readAllStandardError());
    return r;
}

// Returns empty text when the file cannot be opened, so the contains checks that follow fail
// instead of throwing.
QString leer(const QString& ruta) {
    QFile f(ruta);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
}

// The package is built and unpacked once for the whole suite, and the tests share it through the
// static members. An ASSERT in SetUpTestSuite only returns from that function, so SetUp checks the
// results again and fails each test on its own when they are missing.
class Paquete : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        s_tmp = new QTemporaryDir;
        ASSERT_TRUE(s_tmp->isValid());
        const Resultado r = largo(QStringLiteral("cpack"),
                                  {QStringLiteral("--config"), dir_binarios() + QStringLiteral("/CPackConfig.cmake"),
                                   QStringLiteral("-B"), s_tmp->filePath(QStringLiteral("salida"))},
                                  dir_binarios());
        ASSERT_EQ(r.codigo, 0) << r.salida.toStdString() << r.errores.toStdString();
        // The expected file name combines VERSION with the amd64 architecture. s_deb is set before
        // the existence check, which is why SetUp also checks the unpacked root.
        s_deb = s_tmp->filePath(QStringLiteral("salida/tessivo_%1_amd64.deb").arg(QString::fromLatin1(VERSION)));
        ASSERT_TRUE(QFile::exists(s_deb)) << r.salida.toStdString();
        s_raiz = s_tmp->filePath(QStringLiteral("raiz"));
        // dpkg-deb -x only extracts the files into s_raiz; nothing is installed and no package
        // scripts run.
        const Resultado x = ejecutar(QStringLiteral("dpkg-deb"), {QStringLiteral("-x"), s_deb, s_raiz});
        ASSERT_EQ(x.codigo, 0) << x.errores.toStdString();
    }
    // Deleting the QTemporaryDir removes the whole tree, both the build output and the unpacked
    // root.
    static void TearDownTestSuite() {
        delete s_tmp;
        s_tmp = nullptr;
    }
    void SetUp() override {
        if (s_deb.isEmpty() || !QFile::exists(s_raiz)) GTEST_FAIL() << "No se armo el paquete.";
    }
    static QString en_raiz(const QString& relativa) { return QDir(s_raiz).filePath(relativa); }

    static inline QTemporaryDir* s_tmp = nullptr;
    static inline QString s_deb;
    static inline QString s_raiz;
};

TEST_F(Paquete, TraeMenuIconosMetadatosManualYCompletado) {
    // The menu entry must pass desktop-file-validate and carry the exact name and category lines,
    // matched with their surrounding newlines.
    const QString escritorio = en_raiz(QStringLiteral("usr/share/applications/mx.quorvex.Tessivo.desktop"));
    const Resultado d = ejecutar(QStringLiteral("desktop-file-validate"), {escritorio});
    EXPECT_EQ(d.codigo, 0) << d.salida.toStdString() << d.errores.toStdString();
    EXPECT_TRUE(leer(escritorio).contains(QStringLiteral("\nName=Envio Tessivo\n")));
    EXPECT_TRUE(leer(escritorio).contains(QStringLiteral("\nCategories=Office;")));

    // The metadata is validated with --no-net, so the check does not need a network.
    const Resultado a = ejecutar(QStringLiteral("appstreamcli"),
                                 {QStringLiteral("validate"), QStringLiteral("--no-net"),
                                  en_raiz(QStringLiteral("usr/share/metainfo/mx.quorvex.Tessivo.metainfo.xml"))});
    EXPECT_EQ(a.codigo, 0) << a.salida.toStdString() << a.errores.toStdString();

    // Each installed file is checked on its own, and the path is printed when it is missing.
    for (const char* archivo :
         {"usr/bin/tessivo", "usr/bin/tessivo-cli", "usr/share/icons/hicolor/scalable/apps/tessivo.svg",
          "usr/share/icons/hicolor/48x48/apps/tessivo.png", "usr/share/icons/hicolor/256x256/apps/tessivo.png",
          "usr/share/man/man1/tessivo-cli.1.gz", "usr/share/bash-completion/completions/tessivo-cli",
          "usr/share/doc/tessivo/copyright", "usr/share/tessivo/resources/fuentes/Montserrat-Regular.ttf",
          "usr/share/tessivo/resources/firma/pie_de_pagina.jpg",
          "usr/share/tessivo/resources/certificados/autoridades_actualizacion.pem"})
        EXPECT_TRUE(QFile::exists(en_raiz(QString::fromLatin1(archivo)))) << archivo;

    // The completion script loads in bash and offers the subcommands.
    const Resultado c = ejecutar(
        QStringLiteral("bash"),
        {QStringLiteral("-c"),
         QStringLiteral("source \"$1\"; COMP_WORDS=(tessivo-cli bo); COMP_CWORD=1; "
                        "_tessivo_cli; echo \"${COMPREPLY[*]}\""),
         QStringLiteral("completado"), en_raiz(QStringLiteral("usr/share/bash-completion/completions/tessivo-cli"))});
    // bash gets "completado" as $0 and the script path as $1. COMP_WORDS and COMP_CWORD simulate
    // typing the prefix "bo" after the program name, and the completion function fills COMPREPLY,
    // which must hold exactly the one matching subcommand.
    EXPECT_EQ(c.salida.trimmed(), QStringLiteral("boveda")) << c.errores.toStdString();

    // The package's own dependencies were worked out from the binaries.
    const Resultado campos =
        ejecutar(QStringLiteral("dpkg-deb"), {QStringLiteral("-f"), s_deb, QStringLiteral("Depends")});
    // The Depends field is read from the built package, and the library names must appear in it.
    EXPECT_TRUE(campos.salida.contains(QStringLiteral("libqt6widgets6"))) << campos.salida.toStdString();
    EXPECT_TRUE(campos.salida.contains(QStringLiteral("libpoppler-qt6"))) << campos.salida.toStdString();
}

// Lintian runs with --tag-display-limit 0 so that every occurrence is shown. Only lines starting
// with "E: " count, so warnings are allowed.
TEST_F(Paquete, LintianNoEncuentraErrores) {
    const Resultado l =
        largo(QStringLiteral("lintian"), {QStringLiteral("--tag-display-limit"), QStringLiteral("0"), s_deb});
    QStringList errores;
    for (const QString& linea : l.salida.split(QLatin1Char('\n')))
        if (linea.startsWith(QLatin1String("E: "))) errores << linea;
    EXPECT_TRUE(errores.isEmpty()) << errores.join(QLatin1Char('\n')).toStdString();
    // Lintian's exit code itself is not checked, but -1 means largo saw the process crash.
    EXPECT_NE(l.codigo, -1) << l.errores.toStdString();
}

TEST_F(Paquete, LosProgramasDesempacadosArrancanConSusRecursos) {
    const QString cli = en_raiz(QStringLiteral("usr/bin/tessivo-cli"));
    const QString programa = en_raiz(QStringLiteral("usr/bin/tessivo"));
    const QString version = QString::fromLatin1(VERSION);
    // Both programs run straight from the unpacked tree and must print their name followed by
    // VERSION.
    EXPECT_EQ(ejecutar(cli, {QStringLiteral("--version")}).salida.trimmed(), QStringLiteral("tessivo-cli ") + version);
    const Resultado v = ejecutar(programa, {QStringLiteral("--version")});
    EXPECT_EQ(v.codigo, 0);
    EXPECT_EQ(v.salida.trimmed(), QStringLiteral("Envio Tessivo ") + version);

    QTemporaryDir datos;
    ASSERT_TRUE(datos.isValid());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // TESSIVO_HOME points at the temporary directory, where the log files are looked for further
    // down.
    env.insert(QStringLiteral("TESSIVO_HOME"), datos.path());
    const QString pdf = datos.filePath(QStringLiteral("csf.pdf"));
    escribir_csf(pdf, QStringLiteral("AAA010101AAA"), QDate(2026, 11, 3));
    const Resultado leido = ejecutar(cli, {QStringLiteral("leer"), pdf}, {}, env);
    EXPECT_EQ(leido.codigo, 0) << leido.errores.toStdString();
    EXPECT_TRUE(leido.salida.contains(QStringLiteral("AAA010101AAA"))) << leido.salida.toStdString();

    // The window opens on the resources of the unpacked tree and closes by itself.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The offscreen platform lets the window open without a display, and this variable makes the
    // program close on its own after 1500 ms.
    env.insert(QStringLiteral("TESSIVO_CIERRE_AUTOMATICO_MS"), QStringLiteral("1500"));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(programa, {});
    ASSERT_TRUE(p.waitForStarted(10000));
    const bool termino = p.waitForFinished(60000);
    // A hang of more than a minute kills the process. Its exit code then means nothing, but
    // EXPECT_TRUE(termino) already fails the test.
    if (!termino) p.kill();
    EXPECT_TRUE(termino);
    EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
    QString registro;
    // Every .log file under logs is concatenated. A startup line must appear, and no line may
    // contain ERROR.
    QDirIterator logs(datos.filePath(QStringLiteral("logs")), {QStringLiteral("*.log")}, QDir::Files);
    while (logs.hasNext()) registro += leer(logs.next());
    EXPECT_TRUE(registro.contains(QStringLiteral("Aplicacion iniciada"))) << registro.toStdString();
    EXPECT_FALSE(registro.contains(QStringLiteral("ERROR"))) << registro.toStdString();
}

}  // namespace

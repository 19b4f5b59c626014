// 200 messages with two small attachments over one STARTTLS session with
// login, to the local test server: our client (which also builds every
// message) against Python's smtplib sending the same messages, already
// built, over one session to the same server. Target: ratio >= 1.
#include "app/mailer/smtp.h"
#include "tests/support/entorno.h"
#include "tests/support/servidor_smtp.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>

using namespace tessivo;
using namespace tessivo::correo;
using pruebas::ServidorSMTP;

namespace {

// There are this many messages per session. Both rates divide this count by the seconds measured.
constexpr int N_MENSAJES = 200;

// The fixture holds the running test server, the temporary folder holding the two attachment
// files, and the prebuilt messages. Every message's attachments point at paths inside dir, which
// lives as long as the fixture.
struct Entorno {
    std::unique_ptr<ServidorSMTP> servidor;
    QTemporaryDir dir;
    std::vector<Mensaje> mensajes;
};

Entorno& entorno() {
    // The fixture is built on its first call. main makes that call to check the server before any
    // benchmark, so server startup and message building are never timed.
    static Entorno e = [] {
        Entorno e;
        e.servidor = std::make_unique<ServidorSMTP>();
        const auto escribir = [&](const QString& n, const QByteArray& b) {
            QFile f(e.dir.filePath(n));
            f.open(QIODevice::WriteOnly);
            f.write(b);
            return f.fileName();
        };
        // Each attachment is a PDF header plus 12,000 or 8,000 filler bytes, about 20 kB per
        // message before encoding.
        const QString pdf1 = escribir(QStringLiteral("constancia.pdf"), "%PDF-1.4\n" + QByteArray(12000, 'a'));
        const QString pdf2 = escribir(QStringLiteral("opinion.pdf"), "%PDF-1.4\n" + QByteArray(8000, 'b'));
        for (int i = 0; i < N_MENSAJES; ++i) {
            Mensaje m;
            m.para = {QStringLiteral("cliente%1@ejemplo.mx").arg(i)};
            m.asunto = QStringLiteral("Documentos de julio — cliente %1").arg(i);
            m.cuerpo_html = QStringLiteral(
                                "<p>Estimado cliente %1:</p><p>Le enviamos sus documentos del "
                                "mes.</p><p>Saludos cordiales.</p>")
                                .arg(i);
            // Every message reuses the same two files but gives them names unique to that
            // recipient.
            m.adjuntos = {Adjunto(pdf1, QStringLiteral("Constancia_%1.pdf").arg(i)),
                          Adjunto(pdf2, QStringLiteral("Opinion_%1.pdf").arg(i))};
            e.mensajes.push_back(std::move(m));
        }
        return e;
    }();
    return e;
}

double g_nuestro = 0, g_python = 0;

void BM_ClienteTessivo(benchmark::State& estado) {
    auto& e = entorno();
    for (auto _ : estado) {
        SMTPClient cliente(e.servidor->config(ServidorSMTP::Modo::STARTTLS, 30), e.servidor->opciones().password);
        // The client is limited to the test server's own CA certificates for the STARTTLS
        // handshake.
        cliente.confiar_solo_en(e.servidor->certificados_ca());
        QElapsedTimer t;
        t.start();
        int enviados = 0;
        {
            // The session's scope closes before the clock is read, so opening and closing the
            // connection are timed along with the 200 sends.
            SesionSMTP sesion(cliente);
            for (const Mensaje& m : e.mensajes) enviados += cliente.enviar(m).exito ? 1 : 0;
        }
        const double s = double(t.nsecsElapsed()) / 1e9;
        // A failed send marks the run as errored, but the rate below is still stored.
        if (enviados != N_MENSAJES) estado.SkipWithError("no se enviaron todos los mensajes");
        // For example, 200 messages in 4 s give 50 messages/s.
        g_nuestro = N_MENSAJES / s;
        estado.counters["mensajes_por_s"] = g_nuestro;
    }
}

void BM_SmtplibPython(benchmark::State& estado) {
    auto& e = entorno();
    // The same messages, built once beforehand: Python only sends them.
    QTemporaryDir carpeta;
    for (int i = 0; i < N_MENSAJES; ++i) {
        Mensaje m = e.mensajes[size_t(i)];
        m.remitente = QStringLiteral("envios@orlesa.mx");
        // The files are named 0000.eml to 0199.eml, so they sort by name in send order.
        QFile f(carpeta.filePath(QStringLiteral("%1.eml").arg(i, 4, 10, QLatin1Char('0'))));
        f.open(QIODevice::WriteOnly);
        f.write(construir(m).datos);
    }
    const ConfigSMTP c = e.servidor->config(ServidorSMTP::Modo::STARTTLS, 30);
    for (auto _ : estado) {
        QProcess p;
        p.start(pruebas::python_del_sistema(),
                {pruebas::dir_fuente() + QStringLiteral("/bench/smtp_base.py"), QStringLiteral("--host"), c.host,
                 QStringLiteral("--puerto"), QString::number(c.puerto), QStringLiteral("--ca"), e.servidor->ruta_ca(),
                 QStringLiteral("--usuario"), c.usuario, QStringLiteral("--password"), e.servidor->opciones().password,
                 QStringLiteral("--remitente"), c.remitente, QStringLiteral("--destinatario"),
                 QStringLiteral("cliente@ejemplo.mx"), QStringLiteral("--carpeta"), carpeta.path()});
        // The script gets up to two minutes. A timeout or a nonzero exit skips the iteration and
        // leaves g_python at 0, so main prints no ratio.
        if (!p.waitForFinished(120000) || p.exitCode() != 0) {
            estado.SkipWithError("fallo el script de Python");
            continue;
        }
        const QJsonObject o = QJsonDocument::fromJson(p.readAllStandardOutput()).object();
        // The rate comes from the "mensajes" and "segundos" the script prints as JSON, not from
        // this process's wall time.
        g_python = o.value(QStringLiteral("mensajes")).toDouble() / o.value(QStringLiteral("segundos")).toDouble();
        estado.counters["mensajes_por_s"] = g_python;
    }
}

// Each benchmark runs once, since one iteration is already a whole 200-message session.
BENCHMARK(BM_SmtplibPython)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClienteTessivo)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pruebas::CarpetaDatosTemporal datos;
    // If the server failed to start, its error is printed and the program exits with 1 before any
    // benchmark runs.
    if (!entorno().servidor->iniciado()) {
        std::fprintf(stderr, "%s\n", entorno().servidor->error().toUtf8().constData());
        return 1;
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // The ratio is printed only when both benchmarks produced a rate. Above 1 means our client
    // sent faster than smtplib.
    if (g_nuestro > 0 && g_python > 0)
        std::printf("mensajes/s: tessivo %.1f, smtplib %.1f; razon %.2f (meta >= 1)\n", g_nuestro, g_python,
                    g_nuestro / g_python);
    return 0;
}

// A batch of 500 messages with no pause to the local aiosmtpd peer (plain
// port, one session): messages per second of SendService::enviar_lote with
// its history recording, against the same 500 messages handed straight to
// SMTPClient in the same process (no history), and the time of recording the
// same 500 items alone (one unit of work each). The share of recording in the
// batch is reported as counters.
#include "app/core/envio.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/mailer/smtp.h"
#include "tests/support/entorno.h"
#include "tests/support/servidor_smtp.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <cstdio>

using namespace tessivo;
using tessivo::pruebas::ServidorSMTP;

namespace {

// Used in three roles: the per-batch cap in the settings, the count every run must deliver
// successfully, and the divisor in every messages-per-second figure.
constexpr int N = 500;

// Set in main before any benchmark runs; ajustes() dereferences it, so no benchmark may run before
// main has started the server.
ServidorSMTP* g_srv = nullptr;
// Seconds of the last run of each benchmark. A benchmark that was filtered out leaves its value at
// zero, and main then prints no ratios.
double g_lote_s = 0, g_directo_s = 0, g_registro_s = 0;

// Zero pause and zero retries keep the measured time down to sending alone. A cap equal to N keeps
// the batch from being cut short.
Ajustes ajustes() {
    Ajustes a;
    a.smtp = g_srv->config(ServidorSMTP::Modo::LLANO, 10);
    a.limites.pausa_segundos = 0;
    a.limites.reintentos = 0;
    a.limites.tope_por_lote = N;
    return a;
}

// Builds N distinct messages. The RFC is padded to nine digits, so i = 7 gives ABC000000007.
std::vector<PreparadoEnvio> preparados() {
    std::vector<PreparadoEnvio> r;
    for (int i = 1; i <= N; ++i) {
        PreparadoEnvio p;
        p.fila.rfc = QStringLiteral("ABC%1").arg(i, 9, 10, QLatin1Char('0'));
        p.fila.razon_social = QStringLiteral("Cliente %1 SA de CV").arg(i);
        p.fila.correos = {QStringLiteral("cliente%1@ejemplo.mx").arg(i)};
        p.asunto = QStringLiteral("Documentos fiscales de julio 2026 - Cliente %1").arg(i);
        // arg(i) is applied before repeated(4), so all four copies of the paragraph carry the same
        // client number.
        p.cuerpo = QStringLiteral(
                       "<p>Estimado cliente %1:</p><p>Le compartimos sus documentos fiscales "
                       "correspondientes a julio 2026.</p>")
                       .arg(i)
                       .repeated(4);
        r.push_back(std::move(p));
    }
    return r;
}

void BM_LoteConHistorial(benchmark::State& state) {
    const auto lote = preparados();
    for (auto _ : state) {
        // A fresh service is built on every run, with settings read again from the live server.
        SendService s(ajustes(), TemplateService());
        QElapsedTimer t;
        t.start();
        const ResumenEnvio r = s.enviar_lote(lote, std::nullopt, TipoEnvio::MASIVO, std::nullopt, QString());
        g_lote_s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(g_lote_s);
        // Every message must succeed; one failure marks the whole run as an error.
        if (r.exitosos != N) state.SkipWithError("mensajes fallidos");
    }
    // Only the last run's time is used; with Iterations(1) there is no other.
    state.counters["msg_por_s"] = N / g_lote_s;
}

void BM_ClienteSinHistorial(benchmark::State& state) {
    const auto lote = preparados();
    const Ajustes a = ajustes();
    for (auto _ : state) {
        // A single client carries all N messages through one session.
        correo::SMTPClient c(a.smtp, QString());
        QElapsedTimer t;
        t.start();
        for (const PreparadoEnvio& p : lote) {
            correo::Mensaje m;
            m.para = p.fila.correos;
            m.asunto = p.asunto;
            m.cuerpo_html = p.cuerpo;
            m.remitente = a.smtp.remitente;
            if (!c.enviar(m, 0, 0).exito) state.SkipWithError("mensaje fallido");
        }
        // The close is inside the timed span, so the direct path also pays for ending its session.
        c.cerrar();
        g_directo_s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(g_directo_s);
    }
    state.counters["msg_por_s"] = N / g_directo_s;
}

// The same writes the batch makes: one unit of work per item, with the batch's totals.
void BM_SoloRegistro(benchmark::State& state) {
    const auto lote = preparados();
    for (auto _ : state) {
        // The batch header is written before the timer starts, so only the item writes are timed.
        const qint64 id = session_scope([](Sesion& s) {
            return EnvioRepo(s)
                .crear(static_cast<const Plantilla*>(nullptr), QStringLiteral("MASIVO"), std::nullopt,
                       QStringLiteral("envios@orlesa.mx"))
                .id;
        });
        QElapsedTimer t;
        t.start();
        for (const PreparadoEnvio& p : lote) {
            EnvioItem it;
            it.envio_id = id;
            it.rfc = p.fila.rfc;
            it.razon_social = p.fila.razon_social;
            it.destinatarios = p.fila.correos.join(QStringLiteral(", "));
            it.asunto_final = p.asunto;
            it.cuerpo_final = p.cuerpo;
            it.estado = QStringLiteral("ENVIADO");
            it.message_id = QStringLiteral("<x@orlesa.mx>");
            it.enviado_en = QDateTime::currentDateTime();
            it.intentos = 1;
            // Each item gets its own session_scope, with the totals updated right after it. That
            // gives N units of work, each with two writes.
            session_scope([&](Sesion& s) {
                EnvioRepo repo(s);
                repo.agregar_item(it);
                repo.actualizar_totales(id);
            });
        }
        g_registro_s = t.nsecsElapsed() / 1e9;
        state.SetIterationTime(g_registro_s);
    }
    state.counters["items_por_s"] = N / g_registro_s;
}

// UseManualTime makes the reported time the value passed to SetIterationTime. Building the
// messages and the settings is therefore left out.
BENCHMARK(BM_LoteConHistorial)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ClienteSinHistorial)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SoloRegistro)->UseManualTime()->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pruebas::CarpetaDatosTemporal datos;
    init_db();
    ServidorSMTP srv;
    // Without the local server every benchmark would fail, so the program stops with exit code 1.
    if (!srv.iniciado()) {
        std::fprintf(stderr, "No arranco el servidor SMTP de prueba: %s\n", qPrintable(srv.error()));
        return 1;
    }
    g_srv = &srv;
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_lote_s > 0 && g_registro_s > 0 && g_directo_s > 0) {
        std::printf("\nLote con historial: %.1f msg/s; cliente solo: %.1f msg/s\n", N / g_lote_s, N / g_directo_s);
        // Recording's share is its own time over the batch time. For example, 0.2 s of recording
        // in a 2 s batch prints 10 %.
        std::printf("Registro medido aparte: %.1f %% del lote (objetivo <= 20 %%)\n", 100.0 * g_registro_s / g_lote_s);
        // This is the batch's overhead over the bare client, measured directly rather than
        // estimated from recording alone.
        std::printf("Diferencia lote - cliente solo: %.1f %% del lote\n", 100.0 * (g_lote_s - g_directo_s) / g_lote_s);
    }
    return 0;
}

// Rendering speed of the template engine on a real batch: subject and body
// of the factory template with the four documents, for 10,000 recipients.
// Baseline in the same process: QString::replace of every "{{ name }}" with
// its value, which is all a template without statements needs.
//
//   build-*/bin/bench_plantillas
// prints renders per second for each and the ratio engine / replace.
#include "app/core/plantillas_service.h"
#include "app/data/semillas.h"
#include "app/motor/motor.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <cstdio>
#include <map>
#include <string>

using namespace tessivo;

namespace {

constexpr int CONTEXTOS = 10000;

const Plantilla& plantilla_seis() {
    // The sixth seed template (index 5) is copied once into a function-local static, so the check
    // in main and all three benchmarks render the same subject and body; at() throws if there are
    // fewer than six seeds.
    static const Plantilla p = semillas::PLANTILLAS().at(5);
    return p;
}

const std::vector<ContextoPlantilla>& contextos() {
    // The contexts are built once, on the first call, and shared. main's equality check makes that
    // first call, so building 10,000 contexts is never inside a timed loop.
    static const std::vector<ContextoPlantilla> c = [] {
        const TemplateService s;
        std::vector<ContextoPlantilla> r;
        r.reserve(CONTEXTOS);
        for (int i = 0; i < CONTEXTOS; ++i) {
            DocumentoParseado sat;
            sat.tipo = TipoDoc::OPINION_SAT;
            // The day cycles through 1 to 28, so every date is valid in July; for example, i = 30
            // gives July 3.
            sat.fecha_emision = QDate(2026, 7, 1 + i % 28);
            // When i % 7 is zero (i = 0, 7, 14, …), the opinion is negative; every other recipient
            // gets a positive one.
            sat.sentido = i % 7 ? Sentido::POSITIVO : Sentido::NEGATIVO;
            // The folio is zero-padded to seven digits; for example, i = 42 gives "25QB0000042".
            // The RFC below uses the same padding.
            sat.folio = QStringLiteral("25QB%1").arg(i, 7, 10, QLatin1Char('0'));
            DocumentoParseado csf;
            csf.tipo = TipoDoc::CSF;
            csf.fecha_emision = QDate(2026, 7, 2);
            r.push_back(s.construir_contexto(QStringLiteral("ORL%1K2").arg(i, 7, 10, QLatin1Char('0')),
                                             QStringLiteral("Cliente numero %1 S.A. de C.V.").arg(i), {},
                                             QDate(2026, 7, 1), {{TipoDoc::CSF, csf}, {TipoDoc::OPINION_SAT, sat}},
                                             std::nullopt, QStringLiteral("Contabilidad Orlesa")));
        }
        return r;
    }();
    return c;
}

void BM_Motor(benchmark::State& state) {
    // Both templates are compiled outside the timed loop, so BM_Motor measures rendering alone.
    const motor::PlantillaCompilada asunto = motor::Motor::compilar(plantilla_seis().asunto);
    const motor::PlantillaCompilada cuerpo = motor::Motor::compilar(plantilla_seis().cuerpo_html);
    const auto& ctx = contextos();
    for (auto _ : state) {
        for (const auto& c : ctx) {
            benchmark::DoNotOptimize(motor::Motor::renderizar(asunto, c));
            benchmark::DoNotOptimize(motor::Motor::renderizar(cuerpo, c));
        }
    }
    // Each iteration renders a subject and a body for each context: 2 × 10,000 = 20,000 renders.
    // kIsIterationInvariantRate multiplies this by the iterations and divides by the elapsed time,
    // which gives renders per second.
    state.counters["renders/s"] = benchmark::Counter(2.0 * CONTEXTOS, benchmark::Counter::kIsIterationInvariantRate);
}

// Through the service, as the batch does it: cached compilation, subject folded.
void BM_Servicio(benchmark::State& state) {
    const TemplateService s;
    const auto& ctx = contextos();
    for (auto _ : state) {
        // One call renders both subject and body, as main's destructuring into [asunto, cuerpo]
        // shows, so the count of 20,000 renders still holds.
        for (const auto& c : ctx) benchmark::DoNotOptimize(s.renderizar_plantilla(plantilla_seis(), c));
    }
    state.counters["renders/s"] = benchmark::Counter(2.0 * CONTEXTOS, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Replace(benchmark::State& state) {
    const auto& ctx = contextos();
    std::vector<QString> marcas;
    // The "{{ name }}" markers are built once, in the first context's iteration order. The inner
    // loop pairs marcas[i] with the i-th entry of every context, so all contexts must list the
    // same names in the same order.
    for (const auto& [nombre, valor] : ctx.front()) marcas.push_back(QStringLiteral("{{ %1 }}").arg(nombre));
    for (auto _ : state) {
        for (const auto& c : ctx) {
            // Fresh copies are needed for each recipient because replace edits the string in
            // place.
            QString asunto = plantilla_seis().asunto;
            QString cuerpo = plantilla_seis().cuerpo_html;
            size_t i = 0;
            for (const auto& [nombre, valor] : c) {
                asunto.replace(marcas[i], valor);
                cuerpo.replace(marcas[i], valor);
                ++i;
            }
            benchmark::DoNotOptimize(asunto);
            benchmark::DoNotOptimize(cuerpo);
        }
    }
    state.counters["renders/s"] = benchmark::Counter(2.0 * CONTEXTOS, benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_Motor)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Servicio)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_Replace)->Unit(benchmark::kMillisecond)->MinTime(1.0);

// Keeps the time per iteration of each benchmark to print the ratios.
class Registro : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const auto& r : runs) {
            const std::string nombre = r.benchmark_name();
            // Everything from the first '/' is dropped, so "BM_Motor/min_time:1.000" is stored as
            // "BM_Motor" and main can look it up. The adjusted time is in milliseconds, but the
            // printed ratios have no unit.
            tiempos[nombre.substr(0, nombre.find('/'))] = r.GetAdjustedCPUTime();
        }
        // The runs are still forwarded, so the usual console table prints.
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> tiempos;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Same output as the engine: make sure the baseline is a fair stand-in.
    {
        const auto& c = contextos().front();
        const TemplateService s;
        const auto [asunto, cuerpo] = s.renderizar_plantilla(plantilla_seis(), c);
        QString b = plantilla_seis().cuerpo_html;
        for (const auto& [nombre, valor] : c) b.replace(QStringLiteral("{{ %1 }}").arg(nombre), valor);
        // Only the body is compared, and only for the first context. A mismatch exits with 1
        // before any benchmark runs.
        if (b != cuerpo) {
            std::fprintf(stderr, "El reemplazo simple no da el mismo cuerpo que el motor.\n");
            return 1;
        }
    }
    benchmark::Initialize(&argc, argv);
    Registro registro;
    benchmark::RunSpecifiedBenchmarks(&registro);
    const auto& t = registro.tiempos;
    // If a filter leaves out any of the three benchmarks, no ratios are printed.
    if (t.count("BM_Motor") && t.count("BM_Replace") && t.count("BM_Servicio")) {
        std::printf("\nmotor / replace    = %.2f (objetivo <= 5)\n", t.at("BM_Motor") / t.at("BM_Replace"));
        std::printf("servicio / replace = %.2f\n", t.at("BM_Servicio") / t.at("BM_Replace"));
    }
    benchmark::Shutdown();
    return 0;
}

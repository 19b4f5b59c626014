// Importing template packages whose names all collide: every template of the
// package is called "Aviso", so each is stored as the next free "Aviso (n)".
// Baseline in the same process: the same number of templates with distinct
// names. The cost per template must not grow with the number already taken:
// the ratio repeated / distinct stays about the same from 500 to 2,000.
//
//   build/bin/bench_paquetes
#include "app/data/db.h"
#include "app/io/paquete_plantillas.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <map>

using namespace tessivo;

namespace {

std::map<std::pair<bool, int>, double> g_ms;

std::vector<PlantillaImportada> paquete(int n, bool repetidos) {
    std::vector<PlantillaImportada> r;
    r.reserve(size_t(n));
    for (int i = 0; i < n; ++i) {
        PlantillaImportada p;
        p.nombre = repetidos ? QStringLiteral("Aviso") : QStringLiteral("Aviso %1").arg(i);
        p.asunto = QStringLiteral("Documentos de {{ periodo }}");
        p.cuerpo_html = QStringLiteral("<p>Estimado {{ razon_social }}, RFC {{ rfc }}.</p>");
        r.push_back(std::move(p));
    }
    return r;
}

void importar(benchmark::State& estado, bool repetidos) {
    const int n = int(estado.range(0));
    const auto plantillas = paquete(n, repetidos);
    QTemporaryDir dir;
    int corrida = 0;
    double total = 0;
    for (auto _ : estado) {
        estado.PauseTiming();
        init_db(dir.filePath(QStringLiteral("p%1.db").arg(corrida++)));
        estado.ResumeTiming();
        const auto t0 = std::chrono::steady_clock::now();
        const auto r = paquete_plantillas::aplicar(plantillas);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        benchmark::DoNotOptimize(r.creadas);
    }
    g_ms[{repetidos, n}] = total / double(estado.iterations());
    estado.counters["ms/plantilla"] = g_ms[{repetidos, n}] / n;
}

void BM_NombresRepetidos(benchmark::State& e) { importar(e, true); }
void BM_NombresDistintos(benchmark::State& e) { importar(e, false); }

}  // namespace

BENCHMARK(BM_NombresRepetidos)->Arg(500)->Arg(1000)->Arg(2000)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NombresDistintos)->Arg(500)->Arg(1000)->Arg(2000)->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    for (int n : {500, 1000, 2000})
        if (g_ms.count({true, n}) && g_ms.count({false, n}) && g_ms[{false, n}] > 0)
            std::printf(
                "%5d plantillas: repetidos %8.1f ms, distintos %8.1f ms, razon %.2f (meta: casi igual para "
                "todo n)\n",
                n, g_ms[{true, n}], g_ms[{false, n}], g_ms[{true, n}] / g_ms[{false, n}]);
    return 0;
}

// Matching 1,000 fixture PDFs: with an empty parse cache, with a warm one,
// against two baselines measured in the same process on the same files:
// SHA-256 of every file alone, and reading every PDF alone (no database).
// The warm run should cost little more than hashing; the cold run about one
// read per document.
#include "app/core/matching.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/parsing/clasificador.h"
#include "app/parsing/texto.h"
#include "tests/support/entorno.h"
#include "tests/support/pdf_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>

using namespace tessivo;

namespace {

constexpr int N_DOCUMENTOS = 1000;

struct Corpus {
    QTemporaryDir dir;
    QStringList rutas;
};

Corpus& corpus() {
    static Corpus c = [] {
        Corpus c;
        const char* prefijos[] = {"ORL", "MOV", "ABC", "DEF", "GHI", "JKL", "MNO", "PQR", "STU", "VWX"};
        for (int i = 0; i < N_DOCUMENTOS; ++i) {
            const QString rfc = QStringLiteral("%1050505X%2")
                                    .arg(QString::fromLatin1(prefijos[(i / 100) % 10]))
                                    .arg(i % 100, 2, 10, QLatin1Char('0'));
            const TipoDoc tipo = TIPOS_ADJUNTABLES[size_t(i % 4)];
            const QString ruta = c.dir.filePath(QStringLiteral("doc_%1.pdf").arg(i, 4, 10, QLatin1Char('0')));
            pruebas::escribir_documento(ruta, tipo, rfc, QDate(2026, 1 + i % 12, 1 + i % 28));
            c.rutas << ruta;
        }
        return c;
    }();
    return c;
}

std::map<std::string, double> g_segundos;

void registrar(benchmark::State& estado, const char* nombre, qint64 ns) {
    const double s = double(ns) / 1e9;
    g_segundos[nombre] = s;
    estado.counters["docs_por_s"] = double(N_DOCUMENTOS) / s;
}

void BM_Sha256Solo(benchmark::State& estado) {
    const auto& c = corpus();
    for (auto _ : estado) {
        QElapsedTimer t;
        t.start();
        for (const QString& r : c.rutas) benchmark::DoNotOptimize(hash_archivo(r));
        registrar(estado, "sha256", t.nsecsElapsed());
    }
}

void BM_LecturaSola(benchmark::State& estado) {
    const auto& c = corpus();
    for (auto _ : estado) {
        QElapsedTimer t;
        t.start();
        for (const QString& r : c.rutas) benchmark::DoNotOptimize(parsear_pdf(r));
        registrar(estado, "lectura", t.nsecsElapsed());
    }
}

// Pieces of the warm run, to see where its time beyond hashing goes.
void BM_ListarSolo(benchmark::State& estado) {
    const auto& c = corpus();
    for (auto _ : estado) benchmark::DoNotOptimize(MatchingService::listar_pdfs({c.dir.path()}));
}

void BM_BuscarEnCacheSolo(benchmark::State& estado) {
    const auto& c = corpus();
    QStringList hashes;
    for (const QString& r : c.rutas) hashes << hash_archivo(r);
    for (auto _ : estado) {
        session_lectura([&](Sesion& s) {
            DocumentoRepo repo(s);
            for (qsizetype i = 0; i < hashes.size(); ++i) {
                auto fila = repo.por_hash(hashes[i]);
                if (fila) benchmark::DoNotOptimize(fila->a_parseado(c.rutas[i]));
            }
        });
    }
}

void BM_EmparejarCacheVacia(benchmark::State& estado) {
    const auto& c = corpus();
    for (auto _ : estado) {
        estado.PauseTiming();
        session_scope([](Sesion& s) { DocumentoRepo(s).limpiar(); });
        estado.ResumeTiming();
        QElapsedTimer t;
        t.start();
        const auto r = MatchingService().emparejar({c.dir.path()});
        registrar(estado, "fria", t.nsecsElapsed());
        if (r.todos.size() != N_DOCUMENTOS || r.leidos_de_cache != 0)
            estado.SkipWithError("resultado inesperado");
    }
}

void BM_EmparejarCacheCaliente(benchmark::State& estado) {
    const auto& c = corpus();
    for (auto _ : estado) {
        QElapsedTimer t;
        t.start();
        const auto r = MatchingService().emparejar({c.dir.path()});
        registrar(estado, "caliente", t.nsecsElapsed());
        if (r.leidos_de_cache != N_DOCUMENTOS) estado.SkipWithError("la cache no estaba caliente");
    }
}

// Order matters: the baselines first (they also bring the files into the
// page cache), then the cold run that fills the cache for the warm one.
BENCHMARK(BM_Sha256Solo)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LecturaSola)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmparejarCacheVacia)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_EmparejarCacheCaliente)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListarSolo)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuscarEnCacheSolo)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pruebas::CarpetaDatosTemporal datos;
    init_db();
    corpus();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto seg = [](const char* k) {
        auto it = g_segundos.find(k);
        return it == g_segundos.end() ? 0.0 : it->second;
    };
    if (seg("sha256") > 0 && seg("caliente") > 0)
        std::printf("cache caliente / solo SHA-256: %.2f (meta <= 1.5)\n", seg("caliente") / seg("sha256"));
    if (seg("lectura") > 0 && seg("fria") > 0)
        std::printf("cache vacia / solo lectura:    %.2f (meta: cerca de 1)\n", seg("fria") / seg("lectura"));
    return 0;
}

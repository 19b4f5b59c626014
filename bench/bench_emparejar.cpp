// Matching 1,000 fixture PDFs: with an empty parse cache, with a warm one,
// against two baselines measured in the same process on the same files:
// SHA-256 of every file alone, and reading every PDF alone (no database).
// The warm run should cost little more than hashing; the cold run about one
// read per document. The warm run and hashing alone are then measured again
// in interleaved rounds (see rondas.h), which give the reported ratio; and
// the cold run with two workers against the same with one.
#include "app/core/matching.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/parsing/clasificador.h"
#include "app/texto/texto.h"
#include "bench/rondas.h"
#include "tests/support/entorno.h"
#include "tests/support/pdf_fixture.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <cstdio>
#include <ctime>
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

// Wall time and process CPU time of one measured run: on a busy machine the
// CPU ratio is the steadier of the two.
std::map<std::string, std::pair<double, double>> g_segundos;

double cpu_segundos() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

class Medida {
public:
    Medida() : m_cpu(cpu_segundos()) { m_reloj.start(); }
    void registrar(benchmark::State& estado, const char* nombre) const {
        const double s = double(m_reloj.nsecsElapsed()) / 1e9;
        g_segundos[nombre] = {s, cpu_segundos() - m_cpu};
        estado.counters["docs_por_s"] = double(N_DOCUMENTOS) / s;
    }

private:
    QElapsedTimer m_reloj;
    double m_cpu;
};

void BM_Sha256Solo(benchmark::State& estado) {
    const auto& c = corpus();
    for (auto _ : estado) {
        const Medida t;
        for (const QString& r : c.rutas) benchmark::DoNotOptimize(hash_archivo(r));
        t.registrar(estado, "sha256");
    }
}

void BM_LecturaSola(benchmark::State& estado) {
    const auto& c = corpus();
    for (auto _ : estado) {
        const Medida t;
        for (const QString& r : c.rutas) benchmark::DoNotOptimize(parsear_pdf(r));
        t.registrar(estado, "lectura");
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

// The same lookups through one statement prepared once: how much of the
// lookup cost is compiling the statement on every call.
void BM_BuscarSentenciaPreparada(benchmark::State& estado) {
    const auto& c = corpus();
    std::vector<std::string> hashes;
    for (const QString& r : c.rutas) hashes.push_back(hash_archivo(r).toStdString());
    for (auto _ : estado) {
        session_lectura([&](Sesion& s) {
            SQLite::Statement q(s.conexion(), "SELECT * FROM documento WHERE hash_sha256 = ?");
            for (const auto& h : hashes) {
                q.reset();
                q.bind(1, h);
                if (q.executeStep()) benchmark::DoNotOptimize(q.getColumn(0).getString());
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
        const Medida t;
        const auto r = MatchingService().emparejar({c.dir.path()});
        t.registrar(estado, "fria");
        if (r.todos.size() != N_DOCUMENTOS || r.leidos_de_cache != 0) estado.SkipWithError("resultado inesperado");
    }
}

void BM_EmparejarCacheCaliente(benchmark::State& estado) {
    const auto& c = corpus();
    for (auto _ : estado) {
        const Medida t;
        const auto r = MatchingService().emparejar({c.dir.path()});
        t.registrar(estado, "caliente");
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
BENCHMARK(BM_BuscarSentenciaPreparada)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pruebas::CarpetaDatosTemporal datos;
    init_db();
    corpus();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    auto razon = [](const char* a, const char* b, const char* texto) {
        if (!g_segundos.count(a) || !g_segundos.count(b)) return;
        const auto [ra, ca] = g_segundos[a];
        const auto [rb, cb] = g_segundos[b];
        std::printf("%s: %.2f reloj, %.2f CPU\n", texto, ra / rb, ca / cb);
    };
    razon("fria", "lectura", "cache vacia / solo lectura (meta: cerca de 1)");

    // The warm run against hashing alone, alternating which goes first.
    const auto& c = corpus();
    if (MatchingService().emparejar({c.dir.path()}).leidos_de_cache != N_DOCUMENTOS)
        (void)MatchingService().emparejar({c.dir.path()});  // the cache was empty: now it is warm
    std::vector<double> sha_ms, caliente_ms, razon_reloj, razon_cpu;
    for (int r = 0; r < bench::RONDAS; ++r) {
        double reloj[2], cpu[2];
        for (int k = 0; k < 2; ++k) {
            const int cual = (r + k) % 2;
            const double t0 = bench::reloj_segundos(), c0 = bench::cpu_segundos();
            if (cual == 0)
                for (const QString& ruta : c.rutas) benchmark::DoNotOptimize(hash_archivo(ruta));
            else
                benchmark::DoNotOptimize(MatchingService().emparejar({c.dir.path()}));
            reloj[cual] = bench::reloj_segundos() - t0;
            cpu[cual] = bench::cpu_segundos() - c0;
        }
        sha_ms.push_back(reloj[0] * 1000);
        caliente_ms.push_back(reloj[1] * 1000);
        razon_reloj.push_back(reloj[1] / reloj[0]);
        razon_cpu.push_back(cpu[1] / cpu[0]);
    }
    std::printf("%d PDF, %d rondas intercaladas:\n", N_DOCUMENTOS, bench::RONDAS);
    bench::imprimir("solo SHA-256", sha_ms, "ms");
    bench::imprimir("emparejar con cache caliente", caliente_ms, "ms");
    bench::imprimir("caliente / SHA-256, reloj (meta <= 1.3)", razon_reloj, "x");
    bench::imprimir("caliente / SHA-256, CPU", razon_cpu, "x");

    // Cold runs, one worker against two, alternating which goes first.
    std::printf("carga antes: %s", bench::carga().c_str());
    std::vector<double> uno_ms, dos_ms, razon_hilos;
    for (int r = 0; r < bench::RONDAS; ++r) {
        double reloj[2];
        for (int k = 0; k < 2; ++k) {
            const int cual = (r + k) % 2;
            session_scope([](Sesion& s) { DocumentoRepo(s).limpiar(); });
            MatchingService m;
            m.fijar_hilos(cual + 1);
            const double t0 = bench::reloj_segundos();
            const auto res = m.emparejar({c.dir.path()});
            reloj[cual] = bench::reloj_segundos() - t0;
            if (res.todos.size() != N_DOCUMENTOS || res.leidos_de_cache != 0) std::printf("resultado inesperado\n");
        }
        uno_ms.push_back(reloj[0] * 1000);
        dos_ms.push_back(reloj[1] * 1000);
        razon_hilos.push_back(reloj[1] / reloj[0]);
    }
    std::printf("%d PDF con cache vacia, %d rondas intercaladas:\n", N_DOCUMENTOS, bench::RONDAS);
    bench::imprimir("1 hilo", uno_ms, "ms");
    bench::imprimir("2 hilos", dos_ms, "ms");
    bench::imprimir("2 hilos / 1 hilo, reloj (meta <= 0.6)", razon_hilos, "x");
    std::printf("carga despues: %s", bench::carga().c_str());
    return 0;
}

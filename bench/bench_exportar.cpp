// Exporting a large history to XLSX, against writing the same rows as CSV in
// the same process: wall time and peak resident memory of each.
//   bench_exportar            (2,000 batches, 100,000 items)
#include "app/config.h"
#include "app/core/historial.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/io/exportaciones_excel.h"
#include "tests/support/entorno.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <malloc.h>
#include <memory>

using namespace tessivo;

namespace {

constexpr int LOTES = 2000;
constexpr int ITEMS_POR_LOTE = 50;

std::unique_ptr<pruebas::CarpetaDatosTemporal> g_datos;
double g_ms_xlsx = 0, g_ms_csv = 0, g_mb_xlsx = 0, g_mb_csv = 0;

// Resets the process's peak RSS so each run measures its own high-water mark.
void reiniciar_pico() {
    malloc_trim(0);  // give back what earlier runs freed, so it does not count here
    std::ofstream f("/proc/self/clear_refs");
    f << "5";
}

double estado_mb(const char* campo) {
    std::ifstream f("/proc/self/status");
    std::string linea;
    const std::string clave = std::string(campo) + ":";
    while (std::getline(f, linea))
        if (linea.rfind(clave, 0) == 0) return std::stod(linea.substr(clave.size())) / 1024.0;
    return 0;
}
double pico_mb() { return estado_mb("VmHWM"); }

void poblar() {
    g_datos = std::make_unique<pruebas::CarpetaDatosTemporal>();
    init_db(db_path());
    const QString cuerpo = QStringLiteral("<p>Estimado cliente, le compartimos sus documentos del periodo.</p>").repeated(12);
    session_scope([&](Sesion& s) {
        EnvioRepo r(s);
        const QDateTime base(QDate(2024, 1, 1), QTime(9, 0));
        for (int l = 0; l < LOTES; ++l) {
            Envio e = r.crear(nullptr, QStringLiteral("MASIVO"), QStringLiteral("julio 2026"),
                              QStringLiteral("despacho@ejemplo.mx"));
            e.iniciado_en = base.addSecs(qint64(l) * 3600);
            r.actualizar(e);
            for (int i = 0; i < ITEMS_POR_LOTE; ++i) {
                EnvioItem it;
                it.envio_id = e.id;
                it.rfc = QStringLiteral("XAXX0101%1").arg(i, 5, 10, QLatin1Char('0'));
                it.razon_social = QStringLiteral("Contribuyente %1 SA de CV").arg(i);
                it.destinatarios = QStringLiteral("contabilidad%1@cliente.mx, direccion@cliente.mx").arg(i);
                it.asunto_final = QStringLiteral("Documentos fiscales de julio 2026");
                it.cuerpo_final = cuerpo;
                it.estado = i % 10 == 0 ? QStringLiteral("ERROR") : QStringLiteral("ENVIADO");
                if (i % 10 == 0) it.error = QStringLiteral("550 5.1.1 buzon inexistente");
                else it.enviado_en = e.iniciado_en.addSecs(i * 3);
                EnvioAdjunto a;
                a.nombre_archivo = QStringLiteral("CSF_%1.pdf").arg(*it.rfc);
                a.ruta = QStringLiteral("/boveda/") + a.nombre_archivo;
                a.tipo_doc = QStringLiteral("CSF");
                EnvioAdjunto b = a;
                b.nombre_archivo = QStringLiteral("Opinion_SAT_%1.pdf").arg(*it.rfc);
                b.tipo_doc = QStringLiteral("OPINION_SAT");
                it.adjuntos = {a, b};
                r.agregar_item(it);
                e.items.push_back(it);
            }
            r.recalcular_totales(e);
        }
    });
}

QString csv(const QString& s) {
    QString t = s;
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

// The same two tables written as CSV, read through the same service.
void exportar_csv(const QString& ruta) {
    const std::vector<LoteCompleto> lotes = HistoryService(Ajustes{}).todo();
    QFile f(ruta);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    QTextStream o(&f);
    o << "ID,Fecha,Plantilla,Tipo,Periodo,Total,Enviados,Fallidos,Omitidos\n";
    for (const LoteCompleto& l : lotes) {
        const ResumenLote& r = l.resumen;
        o << r.id << ',' << csv(r.fecha) << ',' << csv(r.plantilla) << ',' << csv(r.tipo) << ',' << csv(r.periodo) << ','
          << r.total << ',' << r.exitosos << ',' << r.fallidos << ',' << r.omitidos << '\n';
    }
    o << "Lote,RFC,Razon social,Destinatarios,Asunto,Estado,Enviado,Adjuntos,Error\n";
    for (const LoteCompleto& l : lotes)
        for (const DetalleItem& d : l.items)
            o << l.resumen.id << ',' << csv(d.rfc) << ',' << csv(d.razon_social) << ',' << csv(d.destinatarios) << ','
              << csv(d.asunto) << ',' << csv(texto(d.estado)) << ',' << csv(d.enviado_en) << ','
              << csv(d.adjuntos.join(QStringLiteral(", "))) << ',' << csv(d.error) << '\n';
}

template <typename F>
void medir(benchmark::State& state, F&& trabajo, double& ms, double& mb) {
    for (auto _ : state) {
        reiniciar_pico();
        state.counters["inicio_MB"] = estado_mb("VmRSS");
        const auto t0 = std::chrono::steady_clock::now();
        trabajo();
        ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        mb = pico_mb();
    }
    state.counters["pico_MB"] = mb;
    state.counters["filas"] = LOTES * (ITEMS_POR_LOTE + 1);
}

void BM_HistorialXlsx(benchmark::State& state) {
    medir(state, [] { excel::exportar_historial(g_datos->ruta(QStringLiteral("historial.xlsx"))); }, g_ms_xlsx, g_mb_xlsx);
}

void BM_HistorialCsv(benchmark::State& state) {
    medir(state, [] { exportar_csv(g_datos->ruta(QStringLiteral("historial.csv"))); }, g_ms_csv, g_mb_csv);
}

BENCHMARK(BM_HistorialCsv)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HistorialXlsx)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::fprintf(stderr, "Preparando %d lotes y %d envios...\n", LOTES, LOTES * ITEMS_POR_LOTE);
    poblar();
    // One read beforehand, so neither run pays for a cold database file.
    (void)HistoryService(Ajustes{}).todo();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_ms_csv > 0 && g_mb_csv > 0)
        std::printf("XLSX/CSV: tiempo %.2fx (%.0f ms / %.0f ms), memoria pico %.2fx (%.0f MB / %.0f MB); "
                    "XLSX %lld bytes, CSV %lld bytes\n",
                    g_ms_xlsx / g_ms_csv, g_ms_xlsx, g_ms_csv, g_mb_xlsx / g_mb_csv, g_mb_xlsx, g_mb_csv,
                    QFileInfo(g_datos->ruta(QStringLiteral("historial.xlsx"))).size(),
                    QFileInfo(g_datos->ruta(QStringLiteral("historial.csv"))).size());
    g_datos.reset();
    return 0;
}

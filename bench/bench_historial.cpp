// History reads on a large file: 2,000 batches, 100,000 items (one attachment
// each). Times EnvioRepo::listar (500 newest, with their items) and por_id of
// a 1,000-item batch against the same SQL run by the sqlite3 program on the
// same file, and recording 1,000 items in one unit of work each.
#include "app/data/db.h"
#include "app/data/repos.h"
#include "bench/historial_grande.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <benchmark/benchmark.h>
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <cstdio>
#include <map>

using namespace tessivo;

namespace {

using bench::item_de;
using bench::ITEMS_LOTE_GRANDE;
using bench::LOTE_GRANDE;

// The database file lives inside the temporary directory and is deleted along with it.
struct Archivo {
    QTemporaryDir dir;
    QString ruta;
};

// The large history is filled on the first call only. Each benchmark calls this before its timed
// loop, so filling never counts as measured time.
Archivo& archivo() {
    static Archivo a = [] {
        Archivo a;
        a.ruta = a.dir.filePath(QStringLiteral("historial.db"));
        bench::llenar_historial_grande(a.ruta);
        return a;
    }();
    return a;
}

// The statements EnvioRepo issues, for the sqlite3 program.
QString sql_listar() {
    const char* envio =
        "id, plantilla_id, plantilla_nombre, tipo, periodo, remitente, iniciado_en, terminado_en, "
        "total, exitosos, fallidos, omitidos, cancelado";
    const char* item =
        "id, envio_id, cliente_id, rfc, razon_social, destinatarios, cc, cco, asunto_final, "
        "cuerpo_final, estado, error, message_id, enviado_en, intentos";
    const char* adj =
        "a.id, a.envio_item_id, a.nombre_archivo, a.ruta, a.hash_sha256, a.tipo_doc, a.fecha_doc, "
        "a.origen, a.tamano_bytes";
    // The ids of the 500 newest batches are looked up through a separate connection. That
    // connection closes at the end of the block, before sqlite3 opens the file. The id list
    // becomes the IN clause, so the item and attachment queries cover the same batches as the
    // first query.
    QStringList ids;
    {
        SQLite::Database db(archivo().ruta.toStdString());
        SQLite::Statement q(db, "SELECT id FROM envio ORDER BY iniciado_en DESC, id DESC LIMIT 500");
        while (q.executeStep()) ids << QString::number(q.getColumn(0).getInt64());
    }
    const QString lista = ids.join(QStringLiteral(", "));
    // %4 appears twice and is filled by the fourth argument in both places.
    return QStringLiteral(
               "SELECT %1 FROM envio WHERE 1 ORDER BY iniciado_en DESC, id DESC LIMIT "
               "500;\nSELECT %2 FROM envio_item WHERE envio_id IN (%4) ORDER BY id;\n"
               "SELECT %3 FROM envio_adjunto a JOIN envio_item i ON a.envio_item_id = "
               "i.id WHERE i.envio_id IN (%4) ORDER BY a.id;\n")
        .arg(QLatin1String(envio), QLatin1String(item), QLatin1String(adj), lista);
}

QString sql_por_id() {
    return QStringLiteral(
               "SELECT * FROM envio WHERE id = %1;\nSELECT * FROM envio_item WHERE envio_id IN "
               "(%1) ORDER BY id;\nSELECT a.* FROM envio_adjunto a JOIN envio_item i ON "
               "a.envio_item_id = i.id WHERE i.envio_id IN (%1) ORDER BY a.id;\n")
        .arg(LOTE_GRANDE);
}

// The measured time includes starting sqlite3. Closing its input makes it exit after the last
// statement.
qint64 correr_sqlite3(const QString& sql) {
    QElapsedTimer t;
    t.start();
    QProcess p;
    p.start(QStringLiteral("sqlite3"), {QStringLiteral("-batch"), archivo().ruta});
    p.write(sql.toUtf8());
    p.closeWriteChannel();
    QByteArray salida;
    // Output is drained while the program runs so a full pipe cannot stall it. The one-second wait
    // bounds each check of its state.
    while (p.state() != QProcess::NotRunning) {
        p.waitForReadyRead(1000);
        salida += p.readAllStandardOutput();
    }
    // Picks up whatever the program printed just before it exited.
    salida += p.readAllStandardOutput();
    benchmark::DoNotOptimize(salida);
    return t.nsecsElapsed();
}

// Best time in milliseconds for each name, across the iterations of that benchmark.
std::map<std::string, double> g_ms;

void anotar(benchmark::State& estado, const char* nombre, qint64 ns) {
    estado.SetIterationTime(double(ns) / 1e9);
    double& v = g_ms[nombre];
    // Zero means unset, so the first run is stored and later runs keep only the minimum. Runs of
    // 12.0, 10.5 and 11.0 ms leave 10.5.
    v = v == 0 ? double(ns) / 1e6 : std::min(v, double(ns) / 1e6);  // best run
}

void BM_ListarRepo(benchmark::State& estado) {
    archivo();
    for (auto _ : estado) {
        QElapsedTimer t;
        t.start();
        auto v = session_lectura([](Sesion& s) { return EnvioRepo(s).listar(); });
        benchmark::DoNotOptimize(v);
        anotar(estado, "listar", t.nsecsElapsed());
    }
}

void BM_ListarSqlite3(benchmark::State& estado) {
    const QString sql = sql_listar();
    for (auto _ : estado) anotar(estado, "listar_sqlite3", correr_sqlite3(sql));
}

void BM_PorIdRepo(benchmark::State& estado) {
    archivo();
    for (auto _ : estado) {
        QElapsedTimer t;
        t.start();
        auto e = session_lectura([](Sesion& s) { return EnvioRepo(s).por_id(LOTE_GRANDE); });
        // The check guards against timing a lookup that did not load the whole large batch.
        if (!e || e->items.size() != size_t(ITEMS_LOTE_GRANDE)) estado.SkipWithError("lote");
        anotar(estado, "por_id", t.nsecsElapsed());
    }
}

void BM_PorIdSqlite3(benchmark::State& estado) {
    const QString sql = sql_por_id();
    for (auto _ : estado) anotar(estado, "por_id_sqlite3", correr_sqlite3(sql));
}

void BM_Grabar1000Items(benchmark::State& estado) {
    archivo();
    for (auto _ : estado) {
        QElapsedTimer t;
        t.start();
        // 1,000 separate units of work, one per item. Both iterations add their items to the same
        // file.
        for (int i = 0; i < 1000; ++i)
            session_scope([&](Sesion& s) {
                EnvioItem it = item_de(LOTE_GRANDE + 1, i);
                EnvioRepo(s).agregar_item(it);
            });
        anotar(estado, "grabar_1000", t.nsecsElapsed());
    }
}

}  // namespace

// Each benchmark reports its best run; more iterations give more chances at a quiet run.
BENCHMARK(BM_ListarRepo)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListarSqlite3)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PorIdRepo)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PorIdSqlite3)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Grabar1000Items)->UseManualTime()->Iterations(2)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    auto razon = [](const char* a, const char* b) {
        // A ratio is printed only when both sides ran and the sqlite3 time is above zero.
        if (g_ms.count(a) && g_ms.count(b) && g_ms[b] > 0)
            std::printf("%-8s %8.1f ms  sqlite3 %8.1f ms  razon %.2f (meta <= 2)\n", a, g_ms[a], g_ms[b],
                        g_ms[a] / g_ms[b]);
    };
    razon("listar", "listar_sqlite3");
    razon("por_id", "por_id_sqlite3");
    if (g_ms.count("grabar_1000"))
        std::printf("grabar 1000 items, una unidad cada uno: %.1f ms (%.2f ms por item)\n", g_ms["grabar_1000"],
                    g_ms["grabar_1000"] / 1000.0);
    return 0;
}

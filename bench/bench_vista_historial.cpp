// Opening the history screen on a large history (2,000 batches, 100,000
// items) and showing the newest batch's detail, against the query the screen
// is built on: HistoryService::listar with the screen's default filter. Also
// shown, for reference: the same 500 batches read with their items, as the
// batch list was read before it kept to the batches' own columns.
//
// Each measurement runs in a child process of its own (this program with
// "--medir"), so that the peak memory of one does not hide the other's: the
// child resets its peak resident size just before its first (cold) run and
// reports the growth of the peak over what it held before; then the best
// wall and processor times of warm runs. The processor time is the steadier
// figure on a machine shared with other work.
// Targets: the screen at most 1.5 times the query's time, and under 100 MB
// of extra memory.
#include "app/core/historial.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/ui/tema.h"
#include "app/ui/vista_historial.h"
#include "bench/historial_grande.h"

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>

using namespace tessivo;

namespace {

constexpr int REPETICIONES = 7;

// A field of /proc/self/status in kB ("VmRSS", "VmHWM").
long kb_de(const char* campo) {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    const QByteArray prefijo = QByteArray(campo) + ':';
    for (const QByteArray& linea : f.readAll().split('\n'))
        if (linea.startsWith(prefijo)) return linea.mid(prefijo.size()).trimmed().split(' ').first().toLong();
    return -1;
}

// Starts the peak resident size afresh from the current one (Linux: "5").
void reiniciar_pico() {
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    if (f.open(QIODevice::WriteOnly)) f.write("5");
}

void una_vez(const QString& modo) {
    const QDate hoy = QDate::currentDate();
    if (modo == QLatin1String("listar")) {
        auto v = HistoryService().listar(hoy.addMonths(-6), hoy);
        if (v.size() != 500) std::fprintf(stderr, "listar dio %zu lotes\n", v.size());
    } else if (modo == QLatin1String("con_items")) {
        auto v = session_lectura([&](Sesion& s) { return EnvioRepo(s).listar(hoy.addMonths(-6), hoy); });
        std::vector<ResumenLote> r;
        for (const Envio& e : v) r.push_back(resumen_de(e));
    } else {
        ui::VistaHistorial vista;
        vista.resize(1150, 860);
        vista.show();
        QApplication::processEvents();  // layout and first paint
        if (vista.tabla_lotes()->model()->rowCount() != 500 || vista.items().empty())
            std::fprintf(stderr, "la pantalla no mostro el lote mas reciente\n");
    }
}

double ms_de_procesador() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

// Child: a cold run for the memory, then warm runs; prints
// "best_wall_ms best_cpu_ms peak_extra_kb".
int medir(int argc, char** argv, const QString& modo, const QString& ruta) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ui::tema::aplicar(app);
    init_db(ruta);

    const long antes = kb_de("VmRSS");
    reiniciar_pico();
    una_vez(modo);
    const long extra = kb_de("VmHWM") - antes;

    double pared = 1e18, procesador = 1e18;
    for (int i = 0; i < REPETICIONES; ++i) {
        QElapsedTimer t;
        t.start();
        const double cpu = ms_de_procesador();
        una_vez(modo);
        procesador = std::min(procesador, ms_de_procesador() - cpu);
        pared = std::min(pared, double(t.nsecsElapsed()) / 1e6);
    }
    std::printf("%.2f %.2f %ld\n", pared, procesador, extra);
    return 0;
}

struct Medida {
    double ms = 0;
    double cpu = 0;
    long kb = 0;
};

Medida correr(const QString& modo, const QString& ruta) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--medir"), modo, ruta});
    p.waitForFinished(-1);
    const QList<QByteArray> partes = p.readAllStandardOutput().trimmed().split(' ');
    Medida m;
    if (partes.size() == 3) {
        m.ms = partes[0].toDouble();
        m.cpu = partes[1].toDouble();
        m.kb = partes[2].toLong();
    }
    return m;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--medir") == 0)
        return medir(argc, argv, QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));

    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    qputenv("TESSIVO_HOME", dir.path().toLocal8Bit());
    const QString ruta = dir.filePath(QStringLiteral("tessivo.db"));
    std::printf("Creando historial de %d lotes y %d items...\n", bench::N_LOTES, bench::N_ITEMS);
    std::fflush(stdout);
    bench::llenar_historial_grande(ruta);

    const Medida consulta = correr(QStringLiteral("listar"), ruta);
    const Medida pantalla = correr(QStringLiteral("pantalla"), ruta);
    const Medida con_items = correr(QStringLiteral("con_items"), ruta);
    auto linea = [](const char* que, const Medida& m) {
        std::printf("%-42s %8.2f ms  (procesador %8.2f ms)  pico +%6.1f MB\n", que, m.ms, m.cpu, m.kb / 1024.0);
    };
    linea("HistoryService::listar (500 lotes)", consulta);
    linea("Pantalla abierta + lote mas reciente", pantalla);
    linea("Referencia: los 500 lotes con sus items", con_items);
    if (consulta.ms > 0 && consulta.cpu > 0 && con_items.ms > 0)
        std::printf(
            "razon pantalla/listar: %.2f en tiempo, %.2f en procesador (meta <= 1.5)\n"
            "razon pantalla/lista con items: %.2f\n"
            "memoria extra de la pantalla: %.1f MB (meta < 100)\n",
            pantalla.ms / consulta.ms, pantalla.cpu / consulta.cpu, pantalla.ms / con_items.ms,
            (pantalla.kb - consulta.kb) / 1024.0);
    return 0;
}

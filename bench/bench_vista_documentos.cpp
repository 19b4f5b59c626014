// Step 4 of the send wizard reading a folder of 1,000 PDFs: how long the
// interface thread is ever kept from its event loop while the worker reads
// (a 5 ms timer records the longest gap between its ticks), how many progress
// reports the page painted, and how long a cancel takes to end the run,
// against the time one file takes to read.
// Targets: no gap of the event loop above 100 ms; a cancel ends the run
// within the reading of about one file.
#include "app/ui/trabajadores/worker_emparejamiento.h"
#include "app/ui/wizard/paso_documentos.h"
#include "bench/pantalla_bench.h"
#include "tests/support/pdf_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace tessivo;

namespace {

constexpr int ARCHIVOS = 1000;

QString rfc(int i) { return bench::rfc_bench(i); }
struct Corrida {
    double total_ms = 0;
    double hueco_max_ms = 0;  // the longest the event loop went without running the timer
    int pintados = 0;         // progress reports the page showed
    int leidos = 0;
    double cancelar_ms = -1;  // from the cancel to the end of the run
};

// One run; with `cancelar_en` > 0 the cancel button is pressed once the page
// shows that file.
Corrida correr(ui::PasoDocumentos& p, int cancelar_en) {
    Corrida c;
    QElapsedTimer reloj, tic, desde_cancelar;
    QTimer timer;
    timer.setInterval(5);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        c.hueco_max_ms = std::max(c.hueco_max_ms, double(tic.nsecsElapsed()) / 1e6);
        tic.restart();
    });
    QString ultimo;
    p.procesar();
    QObject::connect(p.worker(), &ui::WorkerEmparejamiento::progreso, &p, [&](int actual, int, const QString&) {
        if (p.detalle()->text() != ultimo) {
            ultimo = p.detalle()->text();
            ++c.pintados;
        }
        if (cancelar_en > 0 && actual >= cancelar_en && !desde_cancelar.isValid()) {
            desde_cancelar.start();
            p.boton_cancelar()->click();
        }
    });
    reloj.start();
    tic.start();
    timer.start();
    while (p.procesando()) QApplication::processEvents(QEventLoop::AllEvents, 5);
    QApplication::processEvents();
    c.total_ms = double(reloj.nsecsElapsed()) / 1e6;
    if (desde_cancelar.isValid()) c.cancelar_ms = double(desde_cancelar.nsecsElapsed()) / 1e6;
    c.leidos = p.resultado() ? int(p.resultado()->todos.size()) : 0;
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    bench::EntornoPantalla entorno(argc, argv);

    const QString carpeta = entorno.ruta(QStringLiteral("descargas"));
    QDir().mkpath(carpeta);
    std::printf("Escribiendo %d PDFs...\n", ARCHIVOS);
    std::fflush(stdout);
    for (int i = 0; i < ARCHIVOS; ++i)
        pruebas::escribir_documento(
            QDir(carpeta).filePath(QStringLiteral("doc_%1.pdf").arg(i, 4, 10, QLatin1Char('0'))),
            TIPOS_ADJUNTABLES[size_t(i % 4)], rfc(i / 4), QDate::currentDate().addDays(-(i % 40)), 1);

    ui::PasoDocumentos p;
    p.resize(1180, 800);
    p.show();
    p.preparar({TipoDoc::CSF}, {}, {}, false);
    p.agregar_origenes({carpeta});
    p.casilla_reprocesar()->setChecked(true);  // every run reads every file

    const Corrida completa = correr(p, 0);
    const double por_archivo = completa.total_ms / std::max(1, completa.leidos);
    const Corrida cancelada = correr(p, ARCHIVOS / 2);

    std::printf(
        "Corrida completa: %d PDFs en %.0f ms (%.2f ms por archivo), %d avances pintados, "
        "hueco maximo del bucle de eventos %.1f ms (meta <= 100)\n",
        completa.leidos, completa.total_ms, por_archivo, completa.pintados, completa.hueco_max_ms);
    std::printf(
        "Cancelada a la mitad: %d PDFs leidos, fin %.1f ms despues de pulsar Cancelar (%.1f archivos), "
        "hueco maximo %.1f ms\n",
        cancelada.leidos, cancelada.cancelar_ms, cancelada.cancelar_ms / por_archivo, cancelada.hueco_max_ms);
    return 0;
}

// Building step 5 of the send wizard for 500 clients with four required
// kinds each, against building the same rows with ValidationService alone
// (with the settings loaded from the database, as the page does).
//
// Both run in this process, interleaved, on the same matching result; the
// best of several warm runs is kept, in wall and processor time. The page's
// figure is its `construir` (rows, extra files, model, column widths, side
// lists, metrics); the first paint of the visible rows is shown apart.
// Target: the page at most 2 times the service.
#include "app/core/destinatarios.h"
#include "app/core/matching.h"
#include "app/core/settings.h"
#include "app/core/validacion.h"
#include "app/ui/wizard/paso_validacion.h"
#include "bench/pantalla_bench.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTableView>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <functional>

using namespace tessivo;

namespace {

constexpr int CLIENTES = 500;
constexpr int REPETICIONES = 30;

double ms_de_procesador() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

struct Medida {
    double ms = 1e18;
    double cpu = 1e18;
};

void medir(Medida& m, const std::function<void()>& f) {
    QElapsedTimer t;
    t.start();
    const double cpu = ms_de_procesador();
    f();
    m.cpu = std::min(m.cpu, ms_de_procesador() - cpu);
    m.ms = std::min(m.ms, double(t.nsecsElapsed()) / 1e6);
}

QString rfc(int i) { return bench::rfc_bench(i); }
// A month's matching as the worker leaves it: every client with its four
// documents, of mixed ages and verdicts, some carrying warnings.
ResultadoEmparejamiento emparejamiento() {
    ResultadoEmparejamiento r;
    const QDate hoy = QDate::currentDate();
    for (int i = 0; i < CLIENTES; ++i) {
        for (TipoDoc t : TIPOS_ADJUNTABLES) {
            DocumentoParseado d;
            d.tipo = t;
            d.rfc = rfc(i);
            d.razon_social = QStringLiteral("CLIENTE %1 SA DE CV").arg(i);
            d.ruta = QStringLiteral("/descargas/julio/%1_%2.pdf").arg(texto(t), rfc(i));
            d.hash_sha256 = QString(64, QLatin1Char('a'));
            d.fecha_emision = hoy.addDays(-(i * 7 + int(t) * 11) % 120);
            if (t == TipoDoc::OPINION_INFONAVIT) d.fecha_vigencia = d.fecha_emision->addDays(30);
            d.sentido = i % 9 == 0 ? Sentido::NEGATIVO : Sentido::POSITIVO;
            d.origen_rfc = OrigenRFC::TEXTO;
            d.paginas = 3;
            if (i % 5 == 0)
                d.avisos << QStringLiteral("Habia 2 documentos de este tipo para el RFC; se tomo el mas reciente.");
            r.por_rfc[rfc(i)][t] = d;
            r.todos << d;
        }
    }
    return r;
}

}  // namespace

int main(int argc, char** argv) {
    bench::EntornoPantalla entorno(argc, argv);

    std::vector<Destinatario> destinatarios;
    for (int i = 0; i < CLIENTES; ++i) {
        Destinatario d;
        d.rfc = rfc(i);
        d.razon_social = QStringLiteral("Cliente %1 SA de CV").arg(i);
        if (i % 37 != 0) d.correos = {QStringLiteral("contabilidad%1@cliente.mx").arg(i)};
        destinatarios.push_back(d);
    }
    const std::optional<ResultadoEmparejamiento> resultado = emparejamiento();
    const std::vector<TipoDoc> tipos(TIPOS_ADJUNTABLES.begin(), TIPOS_ADJUNTABLES.end());

    ui::PasoValidacion pagina;
    pagina.resize(1180, 640);
    pagina.show();
    QApplication::processEvents();

    Medida servicio, construir, pintar;
    size_t filas = 0;
    for (int i = 0; i < REPETICIONES; ++i) {
        medir(servicio, [&] {
            filas =
                ValidationService(SettingsService().cargar()).construir_filas(destinatarios, resultado, tipos).size();
        });
        medir(construir, [&] { pagina.construir(destinatarios, resultado, tipos, std::nullopt); });
        medir(pintar, [&] { pagina.tabla()->viewport()->repaint(); });
    }
    if (filas != size_t(CLIENTES) || pagina.tabla()->model()->rowCount() != CLIENTES)
        std::fprintf(stderr, "faltan filas: %zu y %d\n", filas, pagina.tabla()->model()->rowCount());

    auto linea = [](const char* que, const Medida& m) {
        std::printf("%-52s %8.2f ms  (procesador %8.2f ms)\n", que, m.ms, m.cpu);
    };
    std::printf("%d clientes x %zu tipos, mejor de %d\n", CLIENTES, tipos.size(), REPETICIONES);
    linea("ValidationService (ajustes + construir_filas)", servicio);
    linea("PasoValidacion::construir", construir);
    linea("Referencia: primer pintado de las filas visibles", pintar);
    std::printf("razon paso/servicio: %.2f en tiempo, %.2f en procesador (meta <= 2)\n", construir.ms / servicio.ms,
                construir.cpu / servicio.cpu);
    return 0;
}

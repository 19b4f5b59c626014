// The clients screen on a catalogue of 5,000 clients (each with a To and a
// Cc address), against the query it is built on (ClienteRepo::listar of the
// whole catalogue):
//   - opening: the screen built, shown and painted once;
//   - typing: one more letter in the search box and the table repainted;
//   - scrolling: a page down and the table repainted, from top to bottom;
// both against repainting the table as it stands, which any change costs.
// Opening is the best of several runs; typing and scrolling are medians, in
// one process. Targets: opening at most 2 times the query; a letter typed
// and a page scrolled each at most 1.5 times a plain repaint, so that the
// catalogue's size adds no stall of its own.
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/ui/tema.h"
#include "app/ui/vista_clientes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <vector>

using namespace tessivo;

namespace {

constexpr int N_CLIENTES = 5000;
constexpr int REPETICIONES = 7;

void llenar() {
    session_scope([](Sesion& s) {
        ClienteRepo r(s);
        for (int i = 0; i < N_CLIENTES; ++i) {
            const QString rfc = QStringLiteral("B%1%2").arg(QChar(u'A' + i % 26)).arg(QChar(u'A' + (i / 26) % 26)) +
                                QStringLiteral("%1").arg(i, 6, 10, QLatin1Char('0')) + QStringLiteral("XY1");
            r.crear_o_actualizar(rfc, QStringLiteral("CLIENTE NUMERO %1 SA DE CV").arg(i),
                                 {QStringLiteral("pagos%1@cliente.mx").arg(i)},
                                 {QStringLiteral("conta%1@cliente.mx").arg(i)});
        }
    });
}

double mejor_ms(const std::function<void()>& f) {
    double mejor = 1e18;
    for (int i = 0; i < REPETICIONES; ++i) {
        QElapsedTimer t;
        t.start();
        f();
        mejor = std::min(mejor, double(t.nsecsElapsed()) / 1e6);
    }
    return mejor;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir dir;
    qputenv("TESSIVO_HOME", dir.path().toLocal8Bit());
    QApplication app(argc, argv);
    ui::tema::aplicar(app);
    init_db(dir.filePath(QStringLiteral("tessivo.db")));
    std::printf("Creando un catalogo de %d clientes...\n", N_CLIENTES);
    std::fflush(stdout);
    llenar();

    const double consulta = mejor_ms([] {
        auto v = session_lectura([](Sesion& s) { return ClienteRepo(s).listar(); });
        if (v.size() != size_t(N_CLIENTES)) std::fprintf(stderr, "listar dio %zu\n", v.size());
    });
    const double abrir = mejor_ms([] {
        ui::VistaClientes vista;
        vista.resize(1150, 820);
        vista.show();
        QApplication::processEvents();
        if (vista.tabla()->model()->rowCount() != N_CLIENTES) std::fprintf(stderr, "la tabla no tiene todo\n");
    });

    ui::VistaClientes vista;
    vista.resize(1150, 820);
    vista.show();
    QApplication::processEvents();
    auto medir = [](const std::function<void()>& f) {
        QElapsedTimer t;
        t.start();
        f();
        return double(t.nsecsElapsed()) / 1e6;
    };
    // Baseline: the table repainted as it stands (what any change costs at least).
    std::vector<double> repintados, letras, paginas;
    for (int i = 0; i < 40; ++i) repintados.push_back(medir([&] { vista.tabla()->viewport()->repaint(); }));
    // "numero 12" typed letter by letter, then erased: one measurement per key.
    const QString texto = QStringLiteral("numero 12");
    for (int r = 0; r < 3; ++r) {
        for (int n = 1; n <= texto.size(); ++n)
            letras.push_back(medir([&] {
                vista.buscar()->setText(texto.left(n));
                vista.tabla()->viewport()->repaint();
            }));
        vista.buscar()->clear();
        QApplication::processEvents();
    }
    QScrollBar* barra = vista.tabla()->verticalScrollBar();
    barra->setValue(0);
    while (barra->value() < barra->maximum() && paginas.size() < 400)
        paginas.push_back(medir([&] {
            barra->setValue(barra->value() + barra->pageStep());
            vista.tabla()->viewport()->repaint();
        }));
    auto mediana = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0.0 : v[v.size() / 2];
    };
    const double repintado = mediana(repintados), letra = mediana(letras), pagina = mediana(paginas);

    std::printf("%-46s %8.2f ms\n", "ClienteRepo::listar (todo el catalogo)", consulta);
    std::printf("%-46s %8.2f ms\n", "Pantalla abierta y pintada", abrir);
    std::printf("%-46s %8.2f ms (mediana)\n", "Tabla repintada tal como esta", repintado);
    std::printf("%-46s %8.2f ms (mediana; peor %.2f ms)\n", "Una letra en el buscador y repintado", letra,
                *std::max_element(letras.begin(), letras.end()));
    std::printf("%-46s %8.2f ms (mediana de %zu paginas)\n", "Una pagina al desplazar y repintado", pagina,
                paginas.size());
    if (consulta > 0 && repintado > 0)
        std::printf(
            "razon abrir/listar: %.2f (meta <= 2)\n"
            "razon letra/repintado: %.2f (meta <= 1.5)\n"
            "razon pagina/repintado: %.2f (meta <= 1.5)\n",
            abrir / consulta, letra / repintado, pagina / repintado);
    return 0;
}

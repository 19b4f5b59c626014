// The clients screen on a catalogue of 5,000 clients (each with a To and a
// Cc address), against the query it is built on (ClienteRepo::listar of the
// whole catalogue):
//   - opening: the screen built, shown and painted once;
//   - typing: one more letter in the search box, the table repainted, against
//     asking the database for the same text (what filtering by query costs);
//   - scrolling: a page down and a repaint, from the top to the bottom.
// Best wall time of several runs, in one process. Targets: opening at most
// 2 times the query; a letter typed and a page scrolled each under the query
// with the text, so that neither stalls where the query alone would not.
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
                                 {QStringLiteral("pagos%1@cliente.mx").arg(i)}, {QStringLiteral("conta%1@cliente.mx").arg(i)});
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

} // namespace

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
    const double consulta_texto = mejor_ms([] {
        auto v = session_lectura([](Sesion& s) { return ClienteRepo(s).listar(QStringLiteral("numero 12")); });
        if (v.empty()) std::fprintf(stderr, "la busqueda no encontro nada\n");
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
    // "numero 12" typed letter by letter, then erased: one measurement per key.
    const QString texto = QStringLiteral("numero 12");
    double tecla = 1e18, peor_tecla = 0;
    for (int r = 0; r < 3; ++r) {
        for (int n = 1; n <= texto.size(); ++n) {
            QElapsedTimer t;
            t.start();
            vista.buscar()->setText(texto.left(n));
            vista.tabla()->viewport()->repaint();
            const double ms = double(t.nsecsElapsed()) / 1e6;
            tecla = std::min(tecla, ms);
            peor_tecla = std::max(peor_tecla, ms);
        }
        vista.buscar()->clear();
        QApplication::processEvents();
    }
    QScrollBar* barra = vista.tabla()->verticalScrollBar();
    double pagina = 0;
    int paginas = 0;
    barra->setValue(0);
    while (barra->value() < barra->maximum() && paginas < 400) {
        QElapsedTimer t;
        t.start();
        barra->setValue(barra->value() + barra->pageStep());
        vista.tabla()->viewport()->repaint();
        pagina = std::max(pagina, double(t.nsecsElapsed()) / 1e6);
        ++paginas;
    }

    std::printf("%-46s %8.2f ms\n", "ClienteRepo::listar (todo el catalogo)", consulta);
    std::printf("%-46s %8.2f ms\n", "ClienteRepo::listar con texto", consulta_texto);
    std::printf("%-46s %8.2f ms\n", "Pantalla abierta y pintada", abrir);
    std::printf("%-46s %8.2f ms (peor %.2f ms)\n", "Una letra en el buscador y repintado", tecla, peor_tecla);
    std::printf("%-46s %8.2f ms (%d paginas)\n", "Peor pagina al desplazar", pagina, paginas);
    if (consulta > 0 && consulta_texto > 0)
        std::printf("razon abrir/listar: %.2f (meta <= 2)\n"
                    "razon peor letra/listar con texto: %.2f (meta < 1)\n"
                    "razon peor pagina/listar con texto: %.2f (meta < 1)\n",
                    abrir / consulta, peor_tecla / consulta_texto, pagina / consulta_texto);
    return 0;
}

// Filing the real public documents into a fresh vault with two workers
// against one, in interleaved rounds (see rondas.h). Their reading is most of
// the work; the filing itself stays in the order of the list on one thread.
// Without the real documents at hand the same fixture corpus as the vault
// tests is used, with one large document among small ones.
#include "app/core/boveda.h"
#include "app/data/db.h"
#include "bench/rondas.h"
#include "tests/support/entorno.h"
#include "tests/support/pdf_fixture.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdio>

using namespace tessivo;

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pruebas::CarpetaDatosTemporal datos;
    init_db();

    QTemporaryDir propios;
    QString origen = pruebas::dir_fixtures_reales();
    if (origen.isEmpty()) {
        origen = propios.path();
        for (int i = 0; i < 23; ++i)
            pruebas::escribir_documento(QDir(origen).filePath(QStringLiteral("doc_%1.pdf").arg(i)),
                                        TIPOS_ADJUNTABLES[size_t(i % 4)], QStringLiteral("ORL0505057K2"),
                                        QDate(2026, 1 + i % 12, 1 + i));
        pruebas::escribir_documento(QDir(origen).filePath(QStringLiteral("grande.pdf")), TipoDoc::DESCONOCIDO,
                                    QStringLiteral("ORL0505057K2"), QDate(2026, 7, 1), 141);
        std::printf("sin documentos reales: 24 PDF de prueba, uno de 141 paginas\n");
    }
    const int archivos = int(QDir(origen).entryList({QStringLiteral("*.pdf")}, QDir::Files).size());

    std::printf("carga antes: %s", bench::carga().c_str());
    std::vector<double> uno_ms, dos_ms, razon;
    int guardados[2] = {-1, -1};
    for (int r = 0; r < bench::RONDAS; ++r) {
        double reloj[2];
        for (int k = 0; k < 2; ++k) {
            const int cual = (r + k) % 2;
            QTemporaryDir raiz;
            BovedaService b(raiz.path());
            b.fijar_hilos(cual + 1);
            const double t0 = bench::reloj_segundos();
            const ResultadoBoveda res = b.importar({origen});
            reloj[cual] = bench::reloj_segundos() - t0;
            guardados[cual] = res.guardados;
        }
        uno_ms.push_back(reloj[0] * 1000);
        dos_ms.push_back(reloj[1] * 1000);
        razon.push_back(reloj[1] / reloj[0]);
    }
    std::printf("importar %d PDF a una boveda nueva (%d guardados con 1 hilo, %d con 2), %d rondas intercaladas:\n",
                archivos, guardados[0], guardados[1], bench::RONDAS);
    bench::imprimir("1 hilo", uno_ms, "ms");
    bench::imprimir("2 hilos", dos_ms, "ms");
    bench::imprimir("2 hilos / 1 hilo, reloj", razon, "x");
    std::printf("carga despues: %s", bench::carga().c_str());
    return 0;
}

// The table reader's worker: the file is read on the worker's own thread and
// each run ends with exactly one terminal signal.
#include "app/ui/trabajadores/worker_tabla.h"
#include "tests/support/entorno.h"
#include "tests/ui/ayudas_ui.h"

#include <QFile>
#include <QSignalSpy>

#include <gtest/gtest.h>

using namespace tessivo;
using namespace tessivo::pruebas;
using namespace tessivo::ui;

namespace {

class WorkerTablaPrueba : public ConDatos {};

TEST_F(WorkerTablaPrueba, LeeEnSuHiloYEntregaLaTablaUnaVez) {
    const QString ruta = m_datos.ruta(QStringLiteral("c.csv"));
    QFile f(ruta);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("RFC,Correo\nORL0505057K2,a@b.mx\n");
    f.close();

    WorkerTabla w(ruta);
    QThread* hilo_lector = nullptr;
    // Direct: runs where the signal is emitted, which is where the file was read.
    QObject::connect(
        &w, &WorkerTabla::terminado, &w, [&] { hilo_lector = QThread::currentThread(); }, Qt::DirectConnection);
    QSignalSpy terminado(&w, &WorkerTabla::terminado);
    QSignalSpy fallo(&w, &WorkerTabla::fallo);
    w.start();
    ASSERT_TRUE(esperar_hasta([&] { return terminado.size() + fallo.size() > 0; }));
    asentar_hilo(w);
    EXPECT_EQ(terminado.size(), 1);
    EXPECT_EQ(fallo.size(), 0);
    EXPECT_NE(hilo_lector, nullptr);
    EXPECT_NE(hilo_lector, QThread::currentThread());
    const auto tabla = terminado.first().first().value<std::shared_ptr<TablaImportada>>();
    ASSERT_TRUE(tabla);
    EXPECT_EQ(tabla->encabezados, (QStringList{QStringLiteral("RFC"), QStringLiteral("Correo")}));
    EXPECT_EQ(tabla->ruta, ruta);
}

TEST_F(WorkerTablaPrueba, UnArchivoIlegibleTerminaEnFallo) {
    WorkerTabla w(m_datos.ruta(QStringLiteral("falta.xlsx")));
    QSignalSpy terminado(&w, &WorkerTabla::terminado);
    QSignalSpy fallo(&w, &WorkerTabla::fallo);
    w.start();
    ASSERT_TRUE(esperar_hasta([&] { return fallo.size() > 0; }));
    asentar_hilo(w);
    EXPECT_EQ(terminado.size(), 0);
    EXPECT_EQ(fallo.size(), 1);
    EXPECT_FALSE(fallo.first().first().toString().isEmpty());
}

}  // namespace

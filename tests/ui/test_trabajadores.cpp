// The background workers: each run ends with exactly one terminal signal,
// cancellation returns what was done, and an error becomes `fallo` only.
// Real services, real PDFs, a real database and the local SMTP peer.
#include "app/core/boveda.h"
#include "app/core/envio.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/ui/trabajadores/worker_boveda.h"
#include "app/ui/trabajadores/worker_emparejamiento.h"
#include "app/ui/trabajadores/worker_envio.h"
#include "tests/support/datos_prueba.h"
#include "tests/support/servidor_smtp.h"
#include "tests/ui/ayudas_ui.h"

#include <QElapsedTimer>
#include <QFile>

#include <gtest/gtest.h>

using namespace tessivo;
using namespace tessivo::pruebas;
using ui::WorkerBoveda;
using ui::WorkerEmparejamiento;
using ui::WorkerEnvio;

namespace {

// Connects a worker's terminal signals (queued: the receiver lives in this
// thread) to a record.
template <class W, class R>
void registrar_fin(W& w, Senales& s, QObject* receptor, R* resultado) {
    QObject::connect(&w, &W::terminado, receptor, [&s, resultado](const R& r) {
        ++s.terminados;
        *resultado = r;
    });
    QObject::connect(&w, &W::fallo, receptor, [&s](const QString& e) {
        ++s.fallos;
        s.error = e;
    });
}

template <class W, class R>
void registrar(W& w, Senales& s, QObject* receptor, R* resultado) {
    QObject::connect(&w, &W::progreso, receptor, [&s](int actual, int total, const QString& archivo) {
        s.progresos << QStringLiteral("%1/%2 %3").arg(actual).arg(total).arg(archivo);
    });
    registrar_fin(w, s, receptor, resultado);
}

void registrar(WorkerEnvio& w, Senales& s, QObject* receptor, ResumenEnvio* resultado) {
    QObject::connect(&w, &WorkerEnvio::progreso, receptor,
                     [&s](const ProgresoEnvio& p) { s.progresos << p.destinatario; });
    registrar_fin(w, s, receptor, resultado);
}

// Starts the worker, waits for its terminal signal and lets everything queued
// arrive, so that a second terminal signal would be counted.
template <class W, class R>
void correr(W& w, Senales& s, R& resultado, QObject* receptor) {
    registrar(w, s, receptor, &resultado);
    w.start();
    ASSERT_TRUE(esperar_hasta([&] { return s.terminados + s.fallos > 0; }));
    asentar_hilo(w);
}

// Cancels from the worker's own thread when file `n` is announced, so the
// run stops exactly after that file.
template <class W>
void cancelar_al_anunciar(W& w, int n) {
    QObject::connect(
        &w, &W::progreso, &w,
        [&w, n](int actual, int, const QString&) {
            if (actual == n) w.cancelar();
        },
        Qt::DirectConnection);
}

class Trabajadores : public ConBase {
protected:
    QObject m_receptor;
};

}  // namespace

TEST_F(Trabajadores, EmparejamientoCompletoUsaElFiltroYLaCache) {
    const QString carpeta = m_datos.ruta(QStringLiteral("pdfs"));
    escribir_pdfs(carpeta, 4);
    for (bool usar_cache : {true, false}) {
        WorkerEmparejamiento w({carpeta}, true, {rfc_prueba(1), rfc_prueba(2)}, usar_cache);
        Senales s;
        ResultadoEmparejamiento r;
        correr(w, s, r, &m_receptor);
        EXPECT_EQ(s.terminados, 1);
        EXPECT_EQ(s.fallos, 0);
        // Counted in order as files finish; with several readers the names
        // may come in another order.
        ASSERT_EQ(s.progresos.size(), 4);
        QStringList nombres;
        for (int i = 0; i < 4; ++i) {
            EXPECT_TRUE(s.progresos[i].startsWith(QStringLiteral("%1/4 ").arg(i + 1))) << s.progresos[i].toStdString();
            nombres << s.progresos[i].section(QLatin1Char(' '), 1);
        }
        nombres.sort();
        EXPECT_EQ(nombres, (QStringList{"doc_01.pdf", "doc_02.pdf", "doc_03.pdf", "doc_04.pdf"}));
        EXPECT_EQ(r.todos.size(), 4);
        EXPECT_EQ(r.rfcs(), (std::set<QString>{rfc_prueba(1), rfc_prueba(2)}));
        EXPECT_EQ(r.no_emparejados.size(), 2);  // outside the expected RFCs
        // The first pass read every file; the second, told not to use the
        // cache, read them again.
        EXPECT_EQ(r.leidos_de_cache, 0) << "usar_cache " << usar_cache;
    }
    WorkerEmparejamiento con_cache({carpeta});
    Senales s;
    ResultadoEmparejamiento r;
    correr(con_cache, s, r, &m_receptor);
    EXPECT_EQ(r.leidos_de_cache, 4);
    EXPECT_EQ(r.no_emparejados.size(), 0);  // no filter
}

TEST_F(Trabajadores, CancelarTrasElTerceroDeDiezTerminaConLoLeido) {
    const UnSoloHilo uno_a_la_vez;  // the cancel lands after an exact file
    const QString carpeta = m_datos.ruta(QStringLiteral("pdfs"));
    escribir_pdfs(carpeta, 10);
    {
        WorkerEmparejamiento w({carpeta});
        cancelar_al_anunciar(w, 3);
        Senales s;
        ResultadoEmparejamiento r;
        correr(w, s, r, &m_receptor);
        EXPECT_EQ(s.terminados, 1);
        EXPECT_EQ(s.fallos, 0);
        EXPECT_EQ(s.progresos.size(), 3);
        ASSERT_EQ(r.todos.size(), 3);
        EXPECT_EQ(r.todos[2].rfc, rfc_prueba(3));
    }
    {
        auto boveda = std::make_shared<BovedaService>(m_datos.ruta(QStringLiteral("boveda")));
        WorkerBoveda w(boveda, QStringList{carpeta});
        cancelar_al_anunciar(w, 3);
        Senales s;
        ResultadoBoveda r;
        correr(w, s, r, &m_receptor);
        EXPECT_EQ(s.terminados, 1);
        EXPECT_EQ(s.fallos, 0);
        EXPECT_TRUE(r.cancelado);
        EXPECT_EQ(r.leidos, 3);
        EXPECT_EQ(r.guardados, 3);
        // The originals stay where they were: imports from the screens copy.
        for (const QString& nombre : {QStringLiteral("doc_01.pdf"), QStringLiteral("doc_10.pdf")})
            EXPECT_TRUE(QFile::exists(carpeta + QLatin1Char('/') + nombre));
    }
}

TEST_F(Trabajadores, UnErrorEnElPrimerPasoDaSoloFallo) {
    const QString carpeta = m_datos.ruta(QStringLiteral("pdfs"));
    escribir_pdfs(carpeta, 3);

    // A vault root below a regular file cannot be prepared.
    QFile estorbo(m_datos.ruta(QStringLiteral("archivo")));
    ASSERT_TRUE(estorbo.open(QIODevice::WriteOnly));
    estorbo.close();
    {
        auto boveda = std::make_shared<BovedaService>(m_datos.ruta(QStringLiteral("archivo/boveda")));
        WorkerBoveda w(boveda, std::nullopt);  // re-filing
        Senales s;
        ResultadoBoveda r;
        correr(w, s, r, &m_receptor);
        EXPECT_EQ(s.fallos, 1);
        EXPECT_EQ(s.terminados, 0);
        EXPECT_TRUE(s.progresos.isEmpty());
        EXPECT_FALSE(s.error.isEmpty());
    }

    // From here on a worker thread cannot open the database: matching fails
    // before its first file and a batch before its first message.
    Ajustes ajustes;
    ajustes.smtp.host = QStringLiteral("127.0.0.1");
    ajustes.smtp.remitente = QStringLiteral("envios@orlesa.mx");
    auto envio = std::make_shared<SendService>(ajustes);
    impedir_nuevas_conexiones();
    {
        WorkerEmparejamiento w({carpeta});
        Senales s;
        ResultadoEmparejamiento r;
        correr(w, s, r, &m_receptor);
        EXPECT_EQ(s.fallos, 1);
        EXPECT_EQ(s.terminados, 0);
        EXPECT_TRUE(s.progresos.isEmpty());
        EXPECT_FALSE(s.error.isEmpty());
    }
    {
        std::vector<PreparadoEnvio> preparados(2);
        preparados[0].fila = filas_prueba(1)[0];
        WorkerEnvio w(envio, preparados, plantilla_prueba(), TipoEnvio::MASIVO, QStringLiteral("julio 2026"),
                      QString());
        Senales s;
        ResumenEnvio r;
        correr(w, s, r, &m_receptor);
        EXPECT_EQ(s.fallos, 1);
        EXPECT_EQ(s.terminados, 0);
        EXPECT_TRUE(s.progresos.isEmpty());
        EXPECT_FALSE(s.error.isEmpty());
    }
}

TEST_F(Trabajadores, EnvioCanceladoAntesDeEmpezarNoMandaNadaYQuedaRegistradoComoCancelado) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    Ajustes a;
    a.smtp = srv.config(ServidorSMTP::Modo::LLANO);
    a.limites.pausa_segundos = 0;
    auto servicio = std::make_shared<SendService>(a);
    const auto preparados = servicio->preparar(filas_prueba(3), plantilla_prueba());
    std::vector<FilaValidacion> omitidas = filas_prueba(5);
    omitidas.erase(omitidas.begin(), omitidas.begin() + 3);

    WorkerEnvio w(servicio, preparados, plantilla_prueba(), TipoEnvio::MASIVO, std::nullopt, QString(), omitidas);
    w.cancelar();
    Senales s;
    ResumenEnvio r;
    correr(w, s, r, &m_receptor);
    EXPECT_EQ(s.terminados, 1);
    EXPECT_EQ(s.fallos, 0);
    EXPECT_TRUE(r.cancelado);
    EXPECT_EQ(r.total, 3);
    EXPECT_EQ(r.exitosos, 0);
    EXPECT_EQ(r.omitidos, 2);
    EXPECT_TRUE(srv.mensajes().empty());
    EXPECT_TRUE(s.progresos.isEmpty());
    ASSERT_TRUE(r.envio_id.has_value());
    const auto lote = session_lectura([&](Sesion& ses) { return EnvioRepo(ses).por_id(*r.envio_id); });
    ASSERT_TRUE(lote.has_value());
    EXPECT_TRUE(lote->cancelado);
    EXPECT_EQ(lote->exitosos, 0);

    // The same service sends again with a fresh worker: the earlier cancel
    // belonged to the earlier run.
    WorkerEnvio otra(servicio, preparados, plantilla_prueba(), TipoEnvio::MASIVO, std::nullopt, QString());
    Senales s2;
    ResumenEnvio r2;
    correr(otra, s2, r2, &m_receptor);
    EXPECT_EQ(s2.terminados, 1);
    EXPECT_FALSE(r2.cancelado);
    EXPECT_EQ(r2.exitosos, 3);
    EXPECT_EQ(s2.progresos.size(), 3);
    EXPECT_TRUE(r2.envio_id.has_value());
}

TEST_F(Trabajadores, CancelarUnLoteEnLaPausaLoTerminaEnseguida) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    Ajustes a;
    a.smtp = srv.config(ServidorSMTP::Modo::LLANO);
    a.limites.pausa_segundos = 30;
    auto servicio = std::make_shared<SendService>(a);
    WorkerEnvio w(servicio, servicio->preparar(filas_prueba(4), plantilla_prueba()), plantilla_prueba(),
                  TipoEnvio::MASIVO, QStringLiteral("julio 2026"), QString());
    Senales s;
    ResumenEnvio r;
    registrar(w, s, &m_receptor, &r);
    w.start();
    ASSERT_TRUE(esperar_hasta([&] { return !s.progresos.isEmpty(); }));
    QElapsedTimer reloj;
    reloj.start();
    w.cancelar();
    ASSERT_TRUE(esperar_hasta([&] { return s.terminados + s.fallos > 0; }, 10000));
    EXPECT_LT(reloj.elapsed(), 5000);
    asentar_hilo(w);
    EXPECT_EQ(s.terminados, 1);
    EXPECT_EQ(s.fallos, 0);
    EXPECT_EQ(s.progresos, QStringList{QStringLiteral("Cliente 1 <cliente1@ejemplo.mx>")});
    EXPECT_TRUE(r.cancelado);
    EXPECT_EQ(r.exitosos, 1);
    ASSERT_TRUE(r.envio_id.has_value());
    EXPECT_EQ(srv.mensajes().size(), 1u);
}

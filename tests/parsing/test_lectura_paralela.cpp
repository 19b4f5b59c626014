// The pool that reads files on several threads: results delivered in the
// order of the list, a cancel that lets each worker finish only the item in
// hand, and a failure carried back to the calling thread at its turn.
#include "app/parsing/lectura_paralela.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <chrono>
#include <thread>
#include <vector>

using namespace tessivo;

TEST(LecturaParalela, HilosSegunArchivosYProcesadores) {
    EXPECT_EQ(hilos_para(0), 1);
    EXPECT_EQ(hilos_para(1), 1);
    EXPECT_EQ(hilos_para(3, 8), 3);
    EXPECT_EQ(hilos_para(100, 2), 2);
    EXPECT_GE(hilos_para(100), 1);
}

TEST(LecturaParalela, EntregaEnOrdenYAvisaCadaTerminado) {
    for (int hilos : {1, 2, 5}) {
        constexpr int N = 300;
        std::vector<int> resultado(N, -1);
        std::vector<int> entregados, terminados;
        TareasEnOrden t;
        t.total = N;
        t.hilos = hilos;
        // Uneven work, so items finish out of order.
        t.leer = [&](int i) {
            if (i % 7 == 0) std::this_thread::yield();
            resultado[size_t(i)] = i * i;
        };
        t.terminado = [&](int i) { terminados.push_back(i); };
        t.entregar = [&](int i) {
            EXPECT_EQ(resultado[size_t(i)], i * i);
            entregados.push_back(i);
        };
        const ResultadoTareas r = ejecutar_en_orden(t);
        EXPECT_FALSE(r.cancelado);
        EXPECT_EQ(r.entregados, N);
        ASSERT_EQ(entregados.size(), size_t(N)) << hilos;
        for (int i = 0; i < N; ++i) EXPECT_EQ(entregados[size_t(i)], i);
        std::vector<int> vistos = terminados;
        std::sort(vistos.begin(), vistos.end());
        EXPECT_EQ(vistos, entregados) << hilos;
    }
}

// Items from the fourth on wait until the cancel is asked: at that moment
// each worker has one in hand, and no item is begun after the cancel.
TEST(LecturaParalela, CancelarTerminaSoloLoQueCadaHiloTieneEnLaMano) {
    constexpr int N = 40;
    constexpr int HILOS = 4;
    std::atomic<bool> pedido{false};
    std::atomic<int> iniciados{0};
    int iniciados_al_cancelar = -1;
    int terminados = 0;
    std::vector<int> entregados;
    TareasEnOrden t;
    t.total = N;
    t.hilos = HILOS;
    t.leer = [&](int i) {
        ++iniciados;
        if (i < 3) return;
        while (!pedido) std::this_thread::yield();
        // The cancel releases the items in hand; like a real reading they
        // still take a moment, in which the calling thread stops the pool.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    };
    t.terminado = [&](int) { ++terminados; };
    t.entregar = [&](int i) { entregados.push_back(i); };
    const ResultadoTareas r = ejecutar_en_orden(t, [&] {
        if (terminados >= 3 && !pedido) {
            iniciados_al_cancelar = iniciados;
            pedido = true;
        }
        return bool(pedido);
    });
    EXPECT_TRUE(r.cancelado);
    ASSERT_GE(iniciados_al_cancelar, 3);
    EXPECT_LE(iniciados_al_cancelar, 3 + HILOS);
    // A worker freed by the cancel may have begun one more item before it stopped.
    EXPECT_LE(iniciados.load(), iniciados_al_cancelar + HILOS);
    // Everything begun was finished and delivered, in order.
    EXPECT_EQ(r.entregados, iniciados.load());
    EXPECT_EQ(terminados, iniciados.load());
    for (size_t k = 0; k < entregados.size(); ++k) EXPECT_EQ(entregados[k], int(k));
}

TEST(LecturaParalela, UnFalloLlegaEnSuTurno) {
    for (int hilos : {1, 3}) {
        std::vector<int> entregados;
        TareasEnOrden t;
        t.total = 50;
        t.hilos = hilos;
        t.leer = [&](int i) {
            if (i == 7) throw std::runtime_error("ilegible");
        };
        t.entregar = [&](int i) { entregados.push_back(i); };
        EXPECT_THROW(ejecutar_en_orden(t), std::runtime_error);
        EXPECT_EQ(entregados, (std::vector<int>{0, 1, 2, 3, 4, 5, 6})) << hilos;
    }
}

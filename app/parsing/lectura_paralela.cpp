#include "app/parsing/lectura_paralela.h"

#include <QThread>
#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

namespace tessivo {

namespace {

// How far the workers may get ahead of the item awaiting delivery: the
// results held meanwhile are small records, and a large document being read
// by one worker does not stop the others until they are this far ahead.
constexpr int VENTANA = 256;
// How often the calling thread asks whether to cancel while it waits.
constexpr auto SONDEO = std::chrono::milliseconds(20);

struct Estado {
    std::mutex m;
    std::condition_variable trabajo;  // workers wait for an item they may take
    std::condition_variable avisos;   // the calling thread waits for finished items
    int siguiente = 0;                // next item to hand out
    int limite = 0;                   // items below this may be handed out
    bool parar = false;
    std::vector<std::exception_ptr> error;
    std::vector<int> terminados;  // finished and not yet reported
};

// Stops and joins the workers however the calling thread leaves.
class Equipo {
public:
    explicit Equipo(Estado& e) : m_e(e) {}
    ~Equipo() { detener(); }
    Equipo(const Equipo&) = delete;
    Equipo& operator=(const Equipo&) = delete;

    template <typename F>
    void lanzar(int n, F&& f) {
        m_hilos.reserve(size_t(n));
        for (int k = 0; k < n; ++k) m_hilos.emplace_back(f);
    }
    void detener() {
        {
            std::lock_guard l(m_e.m);
            m_e.parar = true;
        }
        m_e.trabajo.notify_all();
        for (std::thread& h : m_hilos)
            if (h.joinable()) h.join();
        m_hilos.clear();
    }

private:
    Estado& m_e;
    std::vector<std::thread> m_hilos;
};

}  // namespace

int hilos_para(int archivos, int pedidos) {
    // TESSIVO_HILOS, when set to a positive number, stands in for the
    // processor count (support, and tests that need one file at a time).
    int n = pedidos;
    if (n <= 0) {
        bool ok = false;
        const int del_entorno = qEnvironmentVariableIntValue("TESSIVO_HILOS", &ok);
        n = ok && del_entorno > 0 ? del_entorno : QThread::idealThreadCount();
    }
    return std::max(1, std::min(n, archivos));
}

ResultadoTareas ejecutar_en_orden(const TareasEnOrden& t, const Cancelado& cancelado) {
    ResultadoTareas r;
    const int total = std::max(0, t.total);
    const int hilos = std::max(1, std::min(t.hilos, total));
    if (hilos == 1) {
        for (int i = 0; i < total; ++i) {
            if (cancelado && cancelado()) {
                r.cancelado = true;
                return r;
            }
            if (t.leer) t.leer(i);
            if (t.terminado) t.terminado(i);
            if (t.entregar) t.entregar(i);
            r.entregados = i + 1;
        }
        return r;
    }
    if (cancelado && cancelado()) {
        r.cancelado = true;
        return r;
    }

    Estado e;
    e.error.resize(size_t(total));
    e.limite = std::min(total, VENTANA);

    Equipo equipo(e);
    equipo.lanzar(hilos, [&e, &t, total] {
        for (;;) {
            int i = 0;
            {
                std::unique_lock l(e.m);
                e.trabajo.wait(l, [&] { return e.parar || e.siguiente >= total || e.siguiente < e.limite; });
                if (e.parar || e.siguiente >= total) return;
                i = e.siguiente++;
            }
            std::exception_ptr fallo;
            try {
                if (t.leer) t.leer(i);
            } catch (...) {
                fallo = std::current_exception();
            }
            {
                std::lock_guard l(e.m);
                e.error[size_t(i)] = fallo;
                e.terminados.push_back(i);
            }
            e.avisos.notify_one();
        }
    });

    std::vector<int> listos;
    // Items reported as finished; only those are delivered, so the progress
    // of an item is always told before its delivery.
    std::vector<char> avisado(size_t(total), 0);
    // Reports what finished, then delivers in order what can be delivered.
    const auto atender = [&] {
        {
            std::unique_lock l(e.m);
            listos.swap(e.terminados);
        }
        for (int i : listos) {
            avisado[size_t(i)] = 1;
            if (t.terminado) t.terminado(i);
        }
        listos.clear();
        const int antes = r.entregados;
        // An item's result and error were stored before it was listed as
        // finished, under the lock taken above.
        for (; r.entregados < total && avisado[size_t(r.entregados)]; ++r.entregados) {
            if (e.error[size_t(r.entregados)]) std::rethrow_exception(e.error[size_t(r.entregados)]);
            if (t.entregar) t.entregar(r.entregados);
        }
        if (r.entregados != antes) {
            {
                std::lock_guard l(e.m);
                e.limite = std::min(total, r.entregados + VENTANA);
            }
            e.trabajo.notify_all();
        }
    };

    while (r.entregados < total) {
        {
            std::unique_lock l(e.m);
            e.avisos.wait_for(l, SONDEO, [&] { return !e.terminados.empty(); });
        }
        atender();
        if (r.entregados < total && cancelado && cancelado()) {
            // Each worker finishes the item in hand; what is done in order is kept.
            equipo.detener();
            atender();
            r.cancelado = r.entregados < total;
            break;
        }
    }
    return r;
}

}  // namespace tessivo

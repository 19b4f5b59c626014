#pragma once
// Reading many files on a bounded pool of threads while everything that has
// an order (the cache written, the list returned, the files filed, the
// progress shown) stays on the calling thread. Each worker reads one file at
// a time with objects of its own, so no more documents are open than there
// are workers.
#include "app/domain.h"

#include <functional>

namespace tessivo {

// Workers for `archivos` files: `pedidos` when positive, else one per
// processor; never more than the files, never fewer than one.
int hilos_para(int archivos, int pedidos = 0);

struct TareasEnOrden {
    int total = 0;
    int hilos = 1;
    // On a worker: item i, into storage the caller set aside for it. It must
    // not touch what other items use. An exception is carried to the calling
    // thread and thrown there when item i's turn to be delivered comes.
    std::function<void(int)> leer;
    // On the calling thread, as items finish: the order of completion.
    std::function<void(int)> terminado;
    // On the calling thread, in the order of the items, each after its leer.
    std::function<void(int)> entregar;
};

struct ResultadoTareas {
    int entregados = 0;  // items 0 .. entregados-1 were delivered
    bool cancelado = false;
};

// Runs the items; with one worker everything happens on the calling thread,
// one item after the other. A cancel (asked on the calling thread between
// items) lets each worker finish the item in hand, delivers the items done
// before the first unfinished one, and stops. Workers never run far ahead of
// the item awaiting delivery, so one large file does not make the others pile up.
ResultadoTareas ejecutar_en_orden(const TareasEnOrden& tareas, const Cancelado& cancelado = {});

}  // namespace tessivo

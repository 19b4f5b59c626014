#pragma once
// Helpers shared by the interface tests: fixture PDFs, a database that new
// threads can no longer open, and a record of a worker's signals.
#include "app/core/validacion.h"
#include "app/data/modelos.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QThread>

#include <optional>

class QWidget;

namespace tessivo::pruebas {

// RFC number i (from 1) of a family of valid, distinct RFCs.
QString rfc_prueba(int i);

// Rows 1..n: RFC rfc_prueba(i), "Cliente i", one address cliente<i>@ejemplo.mx.
std::vector<FilaValidacion> filas_prueba(int n);
// A small template that renders for any row.
Plantilla plantilla_prueba();

// Writes `n` one-page PDFs into `carpeta` (created), cycling through the four
// kinds, each for its own RFC; returns their paths in name order.
QStringList escribir_pdfs(const QString& carpeta, int n);

// Replaces the current database file with a folder of the same name: the
// connection already open keeps working, but every thread that opens its own
// from now on fails, on its first statement.
void impedir_nuevas_conexiones();

// Counts a worker's signals, received in the interface thread.
struct Senales {
    QStringList progresos;  // "actual/total archivo" or the recipient
    int terminados = 0;
    int fallos = 0;
    QString error;
};

// While it lives, PDFs are read one at a time (TESSIVO_HILOS=1), for tests
// that cancel after a given file and expect exactly what came before it.
struct UnSoloHilo {
    UnSoloHilo() { qputenv("TESSIVO_HILOS", "1"); }
    ~UnSoloHilo() { qunsetenv("TESSIVO_HILOS"); }
    UnSoloHilo(const UnSoloHilo&) = delete;
    UnSoloHilo& operator=(const UnSoloHilo&) = delete;
};

// Processes events until `condicion` holds or `ms` pass; returns the condition.
template <class F>
bool esperar_hasta(F condicion, int ms = 30000) {
    QDeadlineTimer plazo(ms);
    while (!condicion()) {
        if (plazo.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return true;
}

// Drags `direcciones` from the file manager onto `ventana` and drops them at
// `punto` (its centre by default), as Qt delivers a drop: to the widget under
// the point that takes drops, or the nearest of its parents that does. Paths
// travel as file addresses, anything with "://" as it is. A DragEnter, a
// DragMove and the Drop; returns whether the widget took the drag. A window
// not yet shown is shown first (and its events run); show it beforehand when
// a timer must wait for a dialog that the drop opens.
bool soltar_en(QWidget* ventana, const QStringList& direcciones, std::optional<QPoint> punto = std::nullopt);

// After the terminal signal: lets the thread end and every queued signal
// arrive, so that a second terminal signal would be counted.
void asentar_hilo(QThread& hilo);

}  // namespace tessivo::pruebas

/*
 * Helpers for the interface tests: deterministic fixture data (RFCs, rows, a template, PDF files),
 * a way to make new database connections fail, a drag-and-drop that goes through Qt's own event
 * delivery, and a wait for a worker thread's last queued signals.
 */
#include "tests/ui/ayudas_ui.h"

#include "app/data/db.h"
#include "tests/support/pdf_fixture.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFile>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace tessivo::pruebas {

// e.g. i = 1 gives "PRU260701K01" and i = 100 gives "PRU260800K00": 3 letters, 6 digits, "K" and 2
// digits, 12 characters in all; the 6 digits differ for each i, which keeps the RFCs distinct.
QString rfc_prueba(int i) { return QStringLiteral("PRU%1K%2").arg(260700 + i).arg(i % 100, 2, 10, QLatin1Char('0')); }

std::vector<FilaValidacion> filas_prueba(int n) {
    std::vector<FilaValidacion> r;
    for (int i = 1; i <= n; ++i) {
        FilaValidacion f;
        f.rfc = rfc_prueba(i);
        f.razon_social = QStringLiteral("Cliente %1").arg(i);
        f.correos = {QStringLiteral("cliente%1@ejemplo.mx").arg(i)};
        r.push_back(f);
    }
    return r;
}

Plantilla plantilla_prueba() {
    Plantilla p;
    p.nombre = QStringLiteral("Mensual");
    p.asunto = QStringLiteral("Documentos {{ razon_social }}");
    p.cuerpo_html = QStringLiteral("<p>Hola</p>");
    return p;
}

QStringList escribir_pdfs(const QString& carpeta, int n) {
    QDir().mkpath(carpeta);
    static const TipoDoc TIPOS[] = {TipoDoc::CSF, TipoDoc::OPINION_SAT, TipoDoc::OPINION_IMSS,
                                    TipoDoc::OPINION_INFONAVIT};
    QStringList rutas;
    for (int i = 1; i <= n; ++i) {
        // Two-digit padding makes name order match number order up to 99 files, e.g. doc_02 before
        // doc_10.
        const QString ruta = QDir(carpeta).filePath(QStringLiteral("doc_%1.pdf").arg(i, 2, 10, QLatin1Char('0')));
        // Kinds repeat every 4 files; the day is 1 + i % 20, so i = 1 is 2 July and i = 20 is 1
        // July.
        escribir_documento(ruta, TIPOS[(i - 1) % 4], rfc_prueba(i), QDate(2026, 7, 1 + (i % 20)), 1);
        rutas << ruta;
    }
    return rutas;
}

void impedir_nuevas_conexiones() {
    const QString ruta = get_engine()->ruta();
    // The file is removed first because mkpath cannot create a folder where a file of that name
    // exists.
    QFile::remove(ruta);
    QDir().mkpath(ruta);
}

bool soltar_en(QWidget* ventana, const QStringList& direcciones, std::optional<QPoint> punto) {
    // Drops land where the window lays its children out. Events are run only
    // to show it: a test may have a timer waiting for the dialog the drop opens.
    if (!ventana->isVisible()) {
        ventana->show();
        QCoreApplication::processEvents();
    }
    const QPoint p = punto.value_or(ventana->rect().center());
    // childAt returns null when the point falls on the window itself; the loop then walks up from
    // the deepest widget to the first one that takes drops, stopping at the window.
    QWidget* destino = ventana->childAt(p);
    if (!destino) destino = ventana;
    while (destino != ventana && !destino->acceptDrops()) destino = destino->parentWidget();
    if (!destino->acceptDrops()) return false;
    const QPoint local = destino->mapFrom(ventana, p);

    QList<QUrl> urls;
    // Local paths become file addresses, so a path with spaces or non-ASCII letters arrives as a
    // file would from a file manager.
    for (const QString& d : direcciones) urls << (d.contains(QLatin1String("://")) ? QUrl(d) : QUrl::fromLocalFile(d));
    QMimeData datos;
    datos.setUrls(urls);
    const auto acciones = Qt::CopyAction | Qt::MoveAction | Qt::LinkAction;
    QDragEnterEvent entrar(local, acciones, &datos, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(destino, &entrar);
    // Each stage must be accepted before the next is sent, as in a real drag; a refused enter or
    // move means no drop.
    if (!entrar.isAccepted()) return false;
    QDragMoveEvent mover(local, acciones, &datos, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(destino, &mover);
    if (!mover.isAccepted()) return false;
    QDropEvent soltar(QPointF(local), acciones, &datos, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(destino, &soltar);
    return soltar.isAccepted();
}

void asentar_hilo(QThread& hilo) {
    // Waits up to 30 s for the thread to end, then runs five 20 ms rounds of events so that
    // signals queued to this thread are delivered.
    hilo.wait(30000);
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

}  // namespace tessivo::pruebas

/*
 * Records each modal box a test triggers in vistos and answers it from queues the test fills
 * beforehand, and swaps this recorder in for the program's boxes for one scope. Questions and
 * confirmations draw from one shared answer queue, and every file, folder and save box draws from
 * the one archivos queue, so a test must enqueue its answers in the order the boxes will appear.
 */
#include "tests/support/gui/dialogos_prueba.h"

namespace tessivo::prueba {

namespace {
// Each call consumes one queued list even when only its first path is used; an empty list answers
// like an empty queue, with an empty path.
QString primero(QQueue<QStringList>& cola) {
    if (cola.isEmpty()) return {};
    const QStringList lista = cola.dequeue();
    return lista.isEmpty() ? QString() : lista.first();
}
}  // namespace

bool DialogosPrueba::preguntar(QWidget*, const QString& titulo, const QString& texto, const ui::Botones& botones) {
    vistos.append({QStringLiteral("preguntar"), titulo, texto, botones});
    return respuestas.isEmpty() ? false : respuestas.dequeue();
}

bool DialogosPrueba::confirmar(QWidget*, const QString& titulo, const QString& texto, const ui::Botones& botones) {
    vistos.append({QStringLiteral("confirmar"), titulo, texto, botones});
    return respuestas.isEmpty() ? false : respuestas.dequeue();
}

// The options and default index are not recorded; with no queued choice the answer is -1.
int DialogosPrueba::elegir(QWidget*, const QString& titulo, const QString& texto, const QStringList&, int) {
    vistos.append({QStringLiteral("elegir"), titulo, texto});
    return elecciones.isEmpty() ? -1 : elecciones.dequeue();
}

void DialogosPrueba::informar(QWidget*, const QString& titulo, const QString& texto) {
    vistos.append({QStringLiteral("informar"), titulo, texto});
}

void DialogosPrueba::advertir(QWidget*, const QString& titulo, const QString& texto) {
    vistos.append({QStringLiteral("advertir"), titulo, texto});
}

void DialogosPrueba::error(QWidget*, const QString& titulo, const QString& texto) {
    vistos.append({QStringLiteral("error"), titulo, texto});
}

QString DialogosPrueba::abrir_archivo(QWidget*, const QString& titulo, const QString&, const QString&) {
    vistos.append({QStringLiteral("abrir_archivo"), titulo, {}});
    return primero(archivos);
}

QStringList DialogosPrueba::abrir_archivos(QWidget*, const QString& titulo, const QString&, const QString&) {
    vistos.append({QStringLiteral("abrir_archivos"), titulo, {}});
    // Unlike the single-path boxes, the whole queued list is returned.
    return archivos.isEmpty() ? QStringList() : archivos.dequeue();
}

QString DialogosPrueba::elegir_carpeta(QWidget*, const QString& titulo, const QString&) {
    vistos.append({QStringLiteral("elegir_carpeta"), titulo, {}});
    return primero(archivos);
}

QString DialogosPrueba::guardar_archivo(QWidget*, const QString& titulo, const QString& propuesta, const QString&) {
    vistos.append({QStringLiteral("guardar_archivo"), titulo, propuesta});
    return primero(archivos);
}

// Searches newest first; an empty clase matches any box, so ultimo() gives the most recent box of
// all, and no match gives a default record.
DialogoVisto DialogosPrueba::ultimo(const QString& clase) const {
    for (auto it = vistos.crbegin(); it != vistos.crend(); ++it)
        if (clase.isEmpty() || it->clase == clase) return *it;
    return {};
}

DialogosInstalados::DialogosInstalados() {
    auto prueba = std::make_unique<DialogosPrueba>();
    // The raw pointer must be taken before the move, which leaves prueba empty; ownership of the
    // recorder passes to instalar_dialogos.
    m_prueba = prueba.get();
    m_previo = ui::instalar_dialogos(std::move(prueba));
}

// Reinstalls the boxes that were active before this object was built.
DialogosInstalados::~DialogosInstalados() { ui::instalar_dialogos(std::move(m_previo)); }

}  // namespace tessivo::prueba

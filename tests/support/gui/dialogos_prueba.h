#pragma once
// Stand-in for the modal boxes in interface tests: records every box that was
// asked for and answers from queues the test fills (a question with no queued
// answer gets No, a file choice gets "cancelled").
#include "app/ui/dialogos.h"

#include <QList>
#include <QQueue>
#include <QString>
#include <QStringList>

namespace tessivo::prueba {

struct DialogoVisto {
    QString clase;  // "preguntar", "confirmar", "elegir", "informar", "advertir", "error", "abrir_archivo", ...
    QString titulo;
    QString texto;          // the proposed path for guardar_archivo
    ui::Botones botones{};  // the verbs of a question's buttons, when it named them
};

class DialogosPrueba : public ui::Dialogos {
public:
    QList<DialogoVisto> vistos;
    QQueue<bool> respuestas;       // preguntar, confirmar
    QQueue<int> elecciones;        // elegir
    QQueue<QStringList> archivos;  // abrir_archivo (first item), abrir_archivos,
                                   // elegir_carpeta (first item), guardar_archivo (first item)

    bool preguntar(QWidget*, const QString& titulo, const QString& texto, const ui::Botones& botones = {}) override;
    bool confirmar(QWidget*, const QString& titulo, const QString& texto, const ui::Botones& botones = {}) override;
    int elegir(QWidget*, const QString& titulo, const QString& texto, const QStringList& opciones,
               int por_defecto) override;
    void informar(QWidget*, const QString& titulo, const QString& texto) override;
    void advertir(QWidget*, const QString& titulo, const QString& texto) override;
    void error(QWidget*, const QString& titulo, const QString& texto) override;
    QString abrir_archivo(QWidget*, const QString& titulo, const QString&, const QString&) override;
    QStringList abrir_archivos(QWidget*, const QString& titulo, const QString&, const QString&) override;
    QString elegir_carpeta(QWidget*, const QString& titulo, const QString&) override;
    QString guardar_archivo(QWidget*, const QString& titulo, const QString&, const QString&) override;

    // The last box of a class, or an empty record.
    DialogoVisto ultimo(const QString& clase = {}) const;
};

// Installs a DialogosPrueba for the lifetime of this object and restores the
// previous boxes afterwards.
class DialogosInstalados {
public:
    DialogosInstalados();
    ~DialogosInstalados();
    DialogosPrueba& operator*() { return *m_prueba; }
    DialogosPrueba* operator->() { return m_prueba; }

private:
    DialogosPrueba* m_prueba;
    std::unique_ptr<ui::Dialogos> m_previo;
};

}  // namespace tessivo::prueba

#pragma once
// Every modal question, notice and file choice of the screens goes through one
// object, so that the interface tests can answer them without a person and
// without a modal loop blocking the test. Production shows the Qt boxes and
// non-native file dialogs are never forced: the platform's are fine for people.
#include <QString>
#include <QStringList>

#include <memory>

class QWidget;

namespace tessivo::ui {

// The two buttons of a question, named by what they do ("Enviar",
// "Cancelar"); an empty text leaves Qt's own "Sí" or "No".
struct Botones {
    QString si;
    QString no;
};

class Dialogos {
public:
    virtual ~Dialogos() = default;

    // Yes/No question whose default is No; true only for Yes.
    virtual bool preguntar(QWidget* padre, const QString& titulo, const QString& texto, const Botones& botones = {});
    // Yes/No question whose default is Yes (a harmless step the user asked for).
    virtual bool confirmar(QWidget* padre, const QString& titulo, const QString& texto, const Botones& botones = {});
    // Choice among several buttons (in order); returns the index pressed, or -1 when
    // the box was closed. `por_defecto` is the button Enter presses.
    virtual int elegir(QWidget* padre, const QString& titulo, const QString& texto, const QStringList& opciones,
                       int por_defecto = 0);
    virtual void informar(QWidget* padre, const QString& titulo, const QString& texto);
    virtual void advertir(QWidget* padre, const QString& titulo, const QString& texto);
    virtual void error(QWidget* padre, const QString& titulo, const QString& texto);

    // File choices; an empty result (or list) means the user cancelled.
    virtual QString abrir_archivo(QWidget* padre, const QString& titulo, const QString& carpeta, const QString& filtro);
    virtual QStringList abrir_archivos(QWidget* padre, const QString& titulo, const QString& carpeta,
                                       const QString& filtro);
    virtual QString elegir_carpeta(QWidget* padre, const QString& titulo, const QString& carpeta);
    virtual QString guardar_archivo(QWidget* padre, const QString& titulo, const QString& propuesta,
                                    const QString& filtro);
};

// The object in use (the Qt boxes unless something else was installed).
Dialogos& dialogos();
// Installs another object and returns the previous one; null restores the Qt boxes.
std::unique_ptr<Dialogos> instalar_dialogos(std::unique_ptr<Dialogos> nuevo);

}  // namespace tessivo::ui

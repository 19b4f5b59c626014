#pragma once
// Stand-in for the send wizard until the real seven steps arrive: it offers
// what the main window uses (the two signals, the close guard, step 1's
// template list and step 3's pasted list) and can host a batch worker so that
// the close guard and the window's batch handling are exercised for real.
#include "app/data/modelos.h"

#include <QWidget>
#include <optional>

class QListWidget;
class QPlainTextEdit;
class QTabWidget;

namespace tessivo::ui {

class EncabezadoVista;
class WorkerEnvio;

// Step 1: the templates, each list item holding its id under Qt::UserRole.
class PasoPlantilla : public QWidget {
    Q_OBJECT
public:
    explicit PasoPlantilla(QWidget* parent = nullptr);

    QListWidget* lista() const { return m_lista; }
    // The selected template, read again from the database; absent when none.
    std::optional<Plantilla> plantilla() const;

public Q_SLOTS:
    void recargar();

private:
    QListWidget* m_lista;
};

// Step 3: where the recipients come from; the third tab is "Pegar lista".
class PasoDestinatarios : public QWidget {
    Q_OBJECT
public:
    explicit PasoDestinatarios(QWidget* parent = nullptr);

    QTabWidget* pestanas() const { return m_pestanas; }
    QPlainTextEdit* pegado() const { return m_pegado; }

private:
    QTabWidget* m_pestanas;
    QPlainTextEdit* m_pegado;
};

class AsistenteEnvio : public QWidget {
    Q_OBJECT
public:
    explicit AsistenteEnvio(QWidget* parent = nullptr);

    PasoPlantilla* paso_plantilla() const { return m_paso_plantilla; }
    PasoDestinatarios* paso_destinatarios() const { return m_paso_destinatarios; }

    // True while a batch worker exists and its thread runs.
    bool enviando() const;
    // Whether the application may close: asks first while a batch runs and,
    // on Yes, cancels it and waits up to 15 s for the current message.
    bool cerrar_seguro();

    // Takes a batch worker built by the caller, connects it and starts it.
    void iniciar_envio(WorkerEnvio* worker);
    WorkerEnvio* worker() const { return m_worker; }

public Q_SLOTS:
    // "Empezar de nuevo": refused while a batch runs.
    void reiniciar();

Q_SIGNALS:
    void envio_terminado(qint64 envio_id);
    void reinicio_solicitado();

private:
    void lote_terminado(std::optional<qint64> envio_id);

    EncabezadoVista* m_encabezado;
    PasoPlantilla* m_paso_plantilla;
    PasoDestinatarios* m_paso_destinatarios;
    WorkerEnvio* m_worker = nullptr;
};

} // namespace tessivo::ui

#pragma once
// The column-mapping dialog: the user picks a spreadsheet or CSV file, sees
// its first rows and says which column holds the RFC, the name, the To, Cc
// and Bcc addresses (the columns with the usual headers come chosen). What
// is done with the mapped table is left to a subclass (`procesar`), so any
// screen that loads rows from a file can use it; the clients screen's
// loading dialog is one.
#include "app/core/destinatarios.h"

#include <QDialog>
#include <QString>

#include <memory>
#include <utility>
#include <vector>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QPushButton;
class QTableWidget;

namespace tessivo::ui {

class Mensaje;
class WorkerTabla;

class DialogoColumnas : public QDialog {
    Q_OBJECT
public:
    // The five fields in their order, with the label of each selector.
    static const std::vector<std::pair<QString, QString>>& campos();

    explicit DialogoColumnas(QWidget* parent = nullptr);
    // A read still going on is left to end on its own (its result unused):
    // closing never waits for a file.
    ~DialogoColumnas() override;

    // Asks for a file (through dialogos()) and reads it.
    void elegir_archivo();
    // Starts reading the file in a worker thread; the dialog stays
    // responsive and shows that it is busy. When the read ends: file label,
    // selectors (suggested columns chosen) and preview; a file that cannot be
    // read keeps what was shown and says why. Ignored (false) while another
    // read or the dialog's own work runs.
    bool cargar(const QString& ruta);

    // True while a file is being read or the mapped table processed.
    bool ocupado() const { return m_lector || m_procesando; }
    bool leyendo() const { return m_lector != nullptr; }

    // The table read, or null before a file was read.
    const TablaImportada* tabla() const { return m_tabla.get(); }
    // The fields whose selector has a column chosen.
    MapeoColumnas mapeo() const;

    QComboBox* selector(const QString& campo) const;
    QPushButton* boton_elegir() const { return m_elegir; }
    QLabel* etiqueta_archivo() const { return m_archivo; }
    QTableWidget* vista_previa() const { return m_vista; }
    Mensaje* mensaje() const { return m_mensaje; }
    QDialogButtonBox* botones() const { return m_botones; }

    // Rows shown in the preview.
    static constexpr int FILAS_VISTA_PREVIA = 10;

    // Closing is refused while the mapped table is being processed (what it
    // writes would otherwise end unreported).
    void reject() override;

Q_SIGNALS:
    // A read started by `cargar` ended: with the table shown, or not.
    void lectura_terminada(bool exito);

protected:
    // OK with a table read and the RFC column chosen: does the work and
    // returns whether the dialog may close as accepted now. The default
    // accepts. Work that runs in the background calls `empezar_proceso`,
    // returns false and ends with `terminar_proceso`.
    virtual bool procesar(std::shared_ptr<const TablaImportada> tabla, const MapeoColumnas& mapeo);

    // Busy state while the subclass processes the table: no new file, no OK,
    // no closing; `texto` in the strip.
    void empezar_proceso(const QString& texto);
    void terminar_proceso();

private:
    void aceptar();
    void mostrar(std::shared_ptr<TablaImportada> tabla, const QString& ruta);
    void actualizar_ocupado();

    std::shared_ptr<const TablaImportada> m_tabla;
    WorkerTabla* m_lector = nullptr;
    bool m_procesando = false;
    std::vector<QComboBox*> m_selectores;  // in the order of campos()
    QPushButton* m_elegir;
    QLabel* m_archivo;
    QTableWidget* m_vista;
    Mensaje* m_mensaje;
    QDialogButtonBox* m_botones;
};

// "Importar clientes": registers the RFCs the catalogue lacks, with the
// row's name and its To, Cc and Bcc addresses; clients already there are
// left as they are. Rows that could not be taken (a bad RFC, an address that
// is not one) are listed in a notice and kept in `problemas`.
class DialogoImportar : public DialogoColumnas {
    Q_OBJECT
public:
    explicit DialogoImportar(QWidget* parent = nullptr);

    // Clients created by the last run.
    int creados() const { return m_creados; }
    // Rows of the last run that were not taken, one line each.
    const QStringList& problemas() const { return m_problemas; }

    // Problems listed in the notice after a run.
    static constexpr int PROBLEMAS_MOSTRADOS = 20;

protected:
    bool procesar(std::shared_ptr<const TablaImportada> tabla, const MapeoColumnas& mapeo) override;

private:
    int m_creados = 0;
    QStringList m_problemas;
};

}  // namespace tessivo::ui

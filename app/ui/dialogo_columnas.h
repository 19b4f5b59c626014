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

#include <optional>
#include <utility>
#include <vector>

class QComboBox;
class QDialogButtonBox;
class QLabel;
class QTableWidget;

namespace tessivo::ui {

class Mensaje;

class DialogoColumnas : public QDialog {
    Q_OBJECT
public:
    // The five fields in their order, with the label of each selector.
    static const std::vector<std::pair<QString, QString>>& campos();

    explicit DialogoColumnas(QWidget* parent = nullptr);

    // Asks for a file (through dialogos()) and reads it.
    void elegir_archivo();
    // Reads the file: file label, selectors (suggested columns chosen) and
    // preview; a file that cannot be read keeps what was shown and says why.
    bool cargar(const QString& ruta);

    // The table read, or absent before a file was read.
    const std::optional<TablaImportada>& tabla() const { return m_tabla; }
    // The fields whose selector has a column chosen.
    MapeoColumnas mapeo() const;

    QComboBox* selector(const QString& campo) const;
    QLabel* etiqueta_archivo() const { return m_archivo; }
    QTableWidget* vista_previa() const { return m_vista; }
    Mensaje* mensaje() const { return m_mensaje; }
    QDialogButtonBox* botones() const { return m_botones; }

    // Rows shown in the preview.
    static constexpr int FILAS_VISTA_PREVIA = 10;

protected:
    // OK with a table read and the RFC column chosen: does the work and
    // returns whether the dialog may close as accepted. The default accepts.
    virtual bool procesar(const TablaImportada& tabla, const MapeoColumnas& mapeo);

private:
    void aceptar();

    std::optional<TablaImportada> m_tabla;
    std::vector<QComboBox*> m_selectores;  // in the order of campos()
    QLabel* m_archivo;
    QTableWidget* m_vista;
    Mensaje* m_mensaje;
    QDialogButtonBox* m_botones;
};

// "Importar clientes": registers the RFCs the catalogue lacks, with the
// row's name and its To, Cc and Bcc addresses; clients already there are
// left as they are.
class DialogoImportar : public DialogoColumnas {
    Q_OBJECT
public:
    explicit DialogoImportar(QWidget* parent = nullptr);

    // Clients created by the last run.
    int creados() const { return m_creados; }

    // Problems listed in the notice after a run.
    static constexpr int PROBLEMAS_MOSTRADOS = 20;

protected:
    bool procesar(const TablaImportada& tabla, const MapeoColumnas& mapeo) override;

private:
    int m_creados = 0;
};

}  // namespace tessivo::ui

#pragma once
// The clients screen: the catalogue of taxpayers the firm writes to (RFC,
// legal name, alias, active flag, notes and their To, Cc and Bcc addresses),
// created and edited in a dialog, deleted, registered in bulk from a
// spreadsheet and exported to one.
//
// The catalogue is read once per `recargar` into a table model; the search
// box and "Solo activos" filter inside that model, so typing over thousands
// of clients neither queries the database nor builds a widget per cell.
#include <QDialog>
#include <QStringList>
#include <QWidget>

#include <optional>

class QCheckBox;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QTableView;

namespace tessivo::ui {

class EncabezadoVista;
class Mensaje;
class ModeloClientes;

class VistaClientes : public QWidget {
    Q_OBJECT
public:
    explicit VistaClientes(QWidget* parent = nullptr);

    // The actions behind the buttons. `importar` with a file opens the
    // loading dialog with that file already read (a dropped workbook); it
    // returns whether the dialog ran its import.
    void nuevo();
    void editar();
    void eliminar();
    bool importar(const QString& archivo = {});
    void exportar();

    // What the loading dialog takes, as dropped files are told apart.
    static const QStringList& extensiones_importables();

    // Ids of the selected rows, in table order.
    QList<qint64> seleccionados() const;
    // True while the catalogue is being written to a workbook.
    bool exportando() const { return m_exportando; }

    EncabezadoVista* encabezado() const { return m_encabezado; }
    QLineEdit* buscar() const { return m_buscar; }
    QCheckBox* solo_activos() const { return m_solo_activos; }
    QTableView* tabla() const { return m_tabla; }
    QPushButton* boton_nuevo() const { return m_nuevo; }
    QPushButton* boton_importar() const { return m_importar; }
    QPushButton* boton_exportar() const { return m_exportar; }
    QPushButton* boton_editar() const { return m_editar; }
    QPushButton* boton_eliminar() const { return m_eliminar; }
    Mensaje* mensaje() const { return m_mensaje; }
    Mensaje* vacio() const { return m_vacio; }

    // Role of the RFC cell that holds the client's id.
    static constexpr int ROL_ID = Qt::UserRole;

public Q_SLOTS:
    // Reads the catalogue again and applies the search and the check box.
    void recargar();

protected:
    // A workbook dropped on the screen goes through "Importar..." as if chosen there.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void construir();
    void filtrar();
    void contar();

    ModeloClientes* m_modelo = nullptr;
    EncabezadoVista* m_encabezado = nullptr;
    QLineEdit* m_buscar = nullptr;
    QCheckBox* m_solo_activos = nullptr;
    QTableView* m_tabla = nullptr;
    QPushButton* m_nuevo = nullptr;
    QPushButton* m_importar = nullptr;
    QPushButton* m_exportar = nullptr;
    QPushButton* m_editar = nullptr;
    QPushButton* m_eliminar = nullptr;
    Mensaje* m_vacio = nullptr;  // the empty catalogue, or a search that finds nothing
    bool m_catalogo_vacio = false;
    Mensaje* m_mensaje = nullptr;
    bool m_exportando = false;
};

// Creates a client or edits one; closes as accepted only after a save.
class DialogoCliente : public QDialog {
    Q_OBJECT
public:
    explicit DialogoCliente(std::optional<qint64> cliente_id = std::nullopt, QWidget* parent = nullptr);

    // Checks and writes the client; on success the dialog is accepted,
    // otherwise the strip says why and nothing was stored.
    void guardar();

    QLineEdit* rfc() const { return m_rfc; }
    QLineEdit* razon_social() const { return m_razon; }
    QLineEdit* alias() const { return m_alias; }
    QCheckBox* activo() const { return m_activo; }
    QPlainTextEdit* para() const { return m_para; }
    QPlainTextEdit* cc() const { return m_cc; }
    QPlainTextEdit* cco() const { return m_cco; }
    QPlainTextEdit* notas() const { return m_notas; }
    Mensaje* mensaje() const { return m_mensaje; }

private:
    void llenar();

    std::optional<qint64> m_id;
    QLineEdit* m_rfc;
    QLineEdit* m_razon;
    QLineEdit* m_alias;
    QCheckBox* m_activo;
    QPlainTextEdit* m_para;
    QPlainTextEdit* m_cc;
    QPlainTextEdit* m_cco;
    QPlainTextEdit* m_notas;
    Mensaje* m_mensaje;
};

}  // namespace tessivo::ui

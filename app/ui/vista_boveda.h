#pragma once
// The vault screen: where the vault lives and what it holds (metrics and a
// tree by RFC and month with the kinds each month lacks), imports of files or
// folders and the re-filing of what is already inside, each run in a
// WorkerBoveda on the screen's own service, and the report of the last run.
//
// The root never changes under a running worker: "Cambiar..." is disabled for
// the whole run, and the vault is read again (tree, metrics, hint) only once
// the run has ended; typing in the filter meanwhile only hides and shows the
// RFCs already painted.
#include "app/domain.h"
#include "app/ui/trabajo_en_curso.h"

#include <QStringList>
#include <QWidget>

#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QLabel;
class QSplitter;
class QTreeWidget;
class QTreeWidgetItem;

namespace tessivo {
class BovedaService;
struct ResultadoBoveda;
}  // namespace tessivo

namespace tessivo::ui {

class Mensaje;
class Metrica;
class WorkerBoveda;

class VistaBoveda : public QWidget, public TrabajoEnCurso {
    Q_OBJECT
public:
    explicit VistaBoveda(QWidget* parent = nullptr);
    ~VistaBoveda() override;

    // Starts an import of `origenes` (sub-folders included; copied unless
    // `mover`), or a re-filing when absent. Ignored while a run goes on. The
    // screen's buttons always copy.
    void iniciar(std::optional<QStringList> origenes, bool mover = false);
    // The running worker, or null; kept until its terminal signal arrives.
    WorkerBoveda* worker() const { return m_worker; }

    // Close guard and the "Cancelar" button.
    bool hay_trabajo_en_curso() const override;
    void cancelar_trabajo() override;
    bool esperar_trabajo(int ms) override;

    // The actions behind the buttons (the file choices go through dialogos()).
    void cambiar_ruta();
    void abrir_carpeta();
    void importar_archivos();
    void importar_carpeta();
    void clasificar();
    // Opens an item's folder or file with the system's program.
    void abrir_item(QTreeWidgetItem* item);

    QLineEdit* ubicacion() const { return m_ubicacion; }
    QPushButton* boton_cambiar() const { return m_cambiar; }
    QPushButton* boton_abrir() const { return m_abrir; }
    QPushButton* boton_importar_archivos() const { return m_importar_archivos; }
    QPushButton* boton_importar_carpeta() const { return m_importar_carpeta; }
    QPushButton* boton_clasificar() const { return m_clasificar; }
    QPushButton* boton_cancelar() const { return m_cancelar; }
    QProgressBar* barra() const { return m_barra; }
    QLabel* detalle() const { return m_detalle; }
    QLineEdit* filtro() const { return m_filtro; }
    QTreeWidget* arbol() const { return m_arbol; }
    QTreeWidget* reporte() const { return m_reporte; }
    Metrica* metrica_clientes() const { return m_m_clientes; }
    Metrica* metrica_periodos() const { return m_m_periodos; }
    Metrica* metrica_documentos() const { return m_m_documentos; }
    Metrica* metrica_espacio() const { return m_m_espacio; }
    Mensaje* mensaje() const { return m_mensaje; }

    // Role of the tree items that holds the folder's or the file's path.
    static constexpr int ROL_RUTA = Qt::UserRole;
    // On an RFC's row: the RFC and the client's name, for the filter.
    static constexpr int ROL_RFC = Qt::UserRole + 1;
    static constexpr int ROL_NOMBRE = Qt::UserRole + 2;

public Q_SLOTS:
    // Location, metrics, tree and hint read again from disk; nothing while a
    // run goes on (its end reloads).
    void recargar();

protected:
    // PDFs and folders dropped on the screen are imported as if chosen with
    // "Importar archivos..." or "Importar carpeta...".
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void construir();
    void pintar_arbol();
    void aplicar_filtro();
    void pintar_reporte(const ResultadoBoveda& r);
    void fijar_ocupada(bool ocupada);
    void run_terminado(const ResultadoBoveda& r);
    void run_fallido(const QString& error);
    void soltar_worker();

    std::shared_ptr<BovedaService> m_servicio;
    WorkerBoveda* m_worker = nullptr;
    // What the drop that started the run left out, told again with its result.
    QString m_nota_soltado;

    QLineEdit* m_ubicacion = nullptr;
    QPushButton* m_cambiar = nullptr;
    QPushButton* m_abrir = nullptr;
    Metrica* m_m_clientes = nullptr;
    Metrica* m_m_periodos = nullptr;
    Metrica* m_m_documentos = nullptr;
    Metrica* m_m_espacio = nullptr;
    QPushButton* m_importar_archivos = nullptr;
    QPushButton* m_importar_carpeta = nullptr;
    QPushButton* m_clasificar = nullptr;
    QPushButton* m_cancelar = nullptr;
    QProgressBar* m_barra = nullptr;
    QLabel* m_detalle = nullptr;
    QLineEdit* m_filtro = nullptr;
    QPushButton* m_expandir = nullptr;
    QPushButton* m_contraer = nullptr;
    QTreeWidget* m_arbol = nullptr;
    QTreeWidget* m_reporte = nullptr;
    Mensaje* m_mensaje = nullptr;
};

}  // namespace tessivo::ui

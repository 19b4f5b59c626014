#pragma once
// Step 5 of the send wizard: one row per recipient with the traffic light of
// every required document, the extra files, whether the row is sent and why
// not. Here the user loads a document by hand, adds or removes extra files,
// leaves rows out or takes them back, and exports the table.
//
// The table is a model over the page's rows (no widget per cell), so a batch
// of hundreds of clients fills at once.
#include "app/core/destinatarios.h"
#include "app/core/matching.h"
#include "app/core/reparto.h"
#include "app/core/validacion.h"

#include <QString>
#include <QWidget>

#include <optional>
#include <vector>

class QComboBox;
class QListWidget;
class QMenu;
class QPushButton;
class QSortFilterProxyModel;
class QTableView;
class QTabWidget;

namespace tessivo::ui {

class Mensaje;
class Metrica;
class ModeloValidacion;

class PasoValidacion : public QWidget {
    Q_OBJECT
public:
    // What the table answers besides its texts: the row's position in the
    // row list (first column) and the traffic light's value text ("VERDE",
    // "AMBAR", "ROJO", "GRIS") of the status and document cells.
    static constexpr int ROL_FILA = Qt::UserRole;
    static constexpr int ROL_SEMAFORO = Qt::UserRole + 1;

    explicit PasoValidacion(QWidget* parent = nullptr);
    ~PasoValidacion() override;

    // Shows rows built elsewhere as they are (a resend from the history).
    void mostrar_filas(std::vector<FilaValidacion> filas, const std::vector<TipoDoc>& tipos);
    // Builds the rows from scratch (manual changes are dropped) and shows them.
    void construir(const std::vector<Destinatario>& destinatarios,
                   const std::optional<ResultadoEmparejamiento>& emparejamiento, const std::vector<TipoDoc>& tipos,
                   const std::optional<Reparto>& reparto);

    std::vector<FilaValidacion> enviables() const;
    std::vector<FilaValidacion> omitidas() const;
    // At least one row will be sent.
    bool completo() const;

    const std::vector<FilaValidacion>& filas() const { return m_filas; }
    const std::vector<TipoDoc>& tipos() const { return m_tipos; }

    // Filter keys: "todos", "problema", "enviables", "omitidos".
    void fijar_filtro(const QString& clave);
    // Row positions (in the row list) of the selected table rows, in order.
    std::vector<int> seleccionadas() const;
    // Selects the table row showing row `fila`; false when it is filtered out.
    bool seleccionar(int fila);

    // The context menu of a row (the caller owns it).
    QMenu* crear_menu(int fila);
    // Asks for a PDF and reads it for the row's slot of that kind without
    // holding up the window; `cargando` is true meanwhile.
    void cargar_manual(int fila, TipoDoc tipo);
    // Asks whether the row's document of another taxpayer, of that kind, is
    // to go to this recipient (both RFCs and names in the question); the row
    // stays blocked unless the answer is yes.
    bool confirmar_ajeno(int fila, TipoDoc tipo);
    void agregar_extra(int fila);
    void quitar_extra(int fila, const QString& ruta);
    // Leaves the rows out (true) or takes them back (false), then repaints.
    void omitir(const std::vector<int>& filas, bool omitir);
    // "Exportar a Excel": the workbook is written in its own thread.
    void exportar();
    bool cargando() const { return m_cargando; }
    bool exportando() const { return m_exportando; }

    QTableView* tabla() const { return m_tabla; }
    QComboBox* filtro() const { return m_filtro; }
    Metrica* metrica_destinatarios() const { return m_m_total; }
    Metrica* metrica_enviables() const { return m_m_enviables; }
    // Sendable rows with a light other than green: a part of `metrica_enviables`.
    Metrica* metrica_advertencia() const { return m_m_advertencia; }
    // Rows that are not sendable; with `metrica_enviables` they add up to all rows.
    Metrica* metrica_no_enviables() const { return m_m_no_enviables; }
    // The view over the identifying columns that stays put when the table
    // scrolls sideways.
    QTableView* columnas_fijas() const { return m_fijas; }
    QListWidget* lista_sin_emparejar() const { return m_sin_emparejar; }
    QListWidget* lista_sin_documento() const { return m_sin_documento; }
    QListWidget* lista_avisos() const { return m_avisos; }
    QPushButton* boton_omitir() const { return m_omitir; }
    QPushButton* boton_incluir() const { return m_incluir; }
    QPushButton* boton_exportar() const { return m_exportar; }
    Mensaje* mensaje() const { return m_mensaje; }

Q_SIGNALS:
    // After every repaint of the table.
    void cambio();
    // A manual load or an export has ended (its outcome is in the strip).
    void trabajo_terminado();

private:
    void armar();
    void poner_filas(std::vector<FilaValidacion> filas, std::vector<TipoDoc> tipos);
    void repartir_flexibles();
    void mostrar_celda(int fila, TipoDoc tipo);
    // The table row (after filter and sort) showing row `fila`, or -1.
    int fila_en_tabla(int fila) const;
    void pintar();
    void llenar_paneles();
    void mostrar_detalle();
    void menu_contextual(const QPoint& pos);
    void poner_ocupada(bool ocupada);
    void resumir();

    std::vector<FilaValidacion> m_filas;
    std::vector<TipoDoc> m_tipos;
    QList<DocumentoParseado> m_no_emparejados;  // of the matching result
    std::optional<Reparto> m_reparto;
    std::optional<ValidationService> m_servicio;
    // Bumped by every construir, so that a manual load that was still being
    // read for the previous rows is dropped.
    int m_generacion = 0;
    bool m_cargando = false;
    bool m_exportando = false;

    ModeloValidacion* m_modelo = nullptr;
    QSortFilterProxyModel* m_orden = nullptr;
    QTableView* m_tabla = nullptr;
    QTableView* m_fijas = nullptr;
    QComboBox* m_filtro = nullptr;
    Metrica* m_m_total = nullptr;
    Metrica* m_m_enviables = nullptr;
    Metrica* m_m_advertencia = nullptr;
    Metrica* m_m_no_enviables = nullptr;
    QTabWidget* m_pestanas = nullptr;
    QListWidget* m_sin_emparejar = nullptr;
    QListWidget* m_sin_documento = nullptr;
    QListWidget* m_avisos = nullptr;
    QPushButton* m_omitir = nullptr;
    QPushButton* m_incluir = nullptr;
    QPushButton* m_exportar = nullptr;
    Mensaje* m_mensaje = nullptr;
};

// "Archivos (*.pdf *.xlsx ...)": the extensions extra files may have, for the
// file dialogs of steps 4 and 5.
QString filtro_archivos_adicionales();

}  // namespace tessivo::ui

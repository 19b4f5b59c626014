#pragma once
// Step 3 of the send wizard: the recipients, from the client catalogue, from a
// spreadsheet or CSV whose columns the user maps, or from a pasted list, with
// a summary strip kept up to date after every change.
#include "app/core/destinatarios.h"
#include "app/core/ultimo_envio.h"

#include <QWidget>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMimeData;
class QPlainTextEdit;
class QTabWidget;
class QTableWidget;

namespace tessivo::ui {

class Mensaje;
enum class TipoMensaje;

class PasoDestinatarios : public QWidget {
    Q_OBJECT
public:
    enum Pestana { PESTANA_CATALOGO = 0, PESTANA_ARCHIVO = 1, PESTANA_PEGADO = 2 };
    // The mapped fields, in the order of their selectors.
    static const QStringList CAMPOS;

    explicit PasoDestinatarios(QWidget* parent = nullptr);

    bool completo() const { return !m_leyendo && !m_destinatarios.empty(); }
    // A spreadsheet is being read (in its own thread).
    bool leyendo() const { return m_leyendo; }
    std::vector<Destinatario> destinatarios() const { return m_destinatarios; }
    // One recipient only: the catalogue selects one row at a time and only
    // the first recipient of any source is kept.
    void fijar_modo_individual(bool individual);
    // Reads the file (the open-file dialog when no path is given) in its own
    // thread; leyendo() is true until it has been taken in.
    void elegir_archivo(const QString& ruta = {});
    // With "Dar de alta" ticked on the spreadsheet tab, registers the RFCs
    // missing from the catalogue with the mapped columns. Called once the
    // batch is confirmed, never before: until then nothing is stored. Returns
    // the sentence to show (empty when nothing was registered).
    QString dar_de_alta_confirmado();
    // Clients ticked in the catalogue, kept across searches and filters.
    const std::vector<qint64>& marcados() const { return m_marcados; }

    // What marcar_rfcs could not tick, as the note of the wizard names it.
    struct Marcado {
        QStringList ausentes;   // RFCs no longer in the catalogue
        QStringList inactivos;  // "Razón social (RFC)" of clients no longer active
    };
    // Shows the catalogue tab with exactly these clients ticked; RFCs that
    // are not active clients are left out and returned.
    Marcado marcar_rfcs(const QStringList& rfcs);
    // The tab the recipients come from.
    FuenteDestinatarios fuente() const;
    // The spreadsheet last read on the file tab (empty before one).
    QString ruta_archivo() const { return m_ruta_archivo; }
    // The one spreadsheet (.xlsx, .xlsm, .csv) a drag carries, or empty.
    static QString hoja_arrastrada(const QMimeData* datos);

    QTabWidget* pestanas() const { return m_pestanas; }
    QPlainTextEdit* pegado() const { return m_pegado; }
    QTableWidget* tabla_catalogo() const { return m_catalogo; }
    Mensaje* catalogo_vacio() const { return m_catalogo_vacio; }
    QLineEdit* buscador() const { return m_buscador; }
    QCheckBox* solo_activos() const { return m_solo_activos; }
    QLabel* archivo() const { return m_archivo; }
    // The selector of a field of CAMPOS.
    QComboBox* selector(const QString& campo) const;
    QCheckBox* dar_de_alta() const { return m_dar_de_alta; }
    QTableWidget* tabla_archivo() const { return m_vista_archivo; }
    Mensaje* resumen() const { return m_resumen; }

public Q_SLOTS:
    // Lists the clients again; the ticks stay with their clients.
    void recargar_catalogo();
    void seleccionar_todo();
    void seleccionar_ninguno();
    void recalcular();

Q_SIGNALS:
    void cambio();

protected:
    // A workbook dropped anywhere on the step is read as on the file tab.
    void dragEnterEvent(QDragEnterEvent* evento) override;
    void dragMoveEvent(QDragMoveEvent* evento) override;
    void dropEvent(QDropEvent* evento) override;

private:
    QWidget* crear_pestana_catalogo();
    QWidget* crear_pestana_archivo();
    QWidget* crear_pestana_pegado();
    void marcar_todos(bool marcado);
    void mostrar_tabla();
    void vaciar(const QString& texto, TipoMensaje tipo);
    std::optional<MapeoColumnas> mapeo() const;
    void tabla_leida(const QString& ruta);

    QTabWidget* m_pestanas;
    QLineEdit* m_buscador;
    QCheckBox* m_solo_activos;
    QTableWidget* m_catalogo;
    Mensaje* m_catalogo_vacio = nullptr;
    QLabel* m_archivo;
    std::vector<QComboBox*> m_selectores;
    QCheckBox* m_dar_de_alta;
    QWidget* m_pestana_archivo = nullptr;
    bool m_leyendo = false;
    QTableWidget* m_vista_archivo;
    QPlainTextEdit* m_pegado;
    Mensaje* m_resumen;

    std::vector<Destinatario> m_destinatarios;
    std::vector<qint64> m_marcados;  // in the order they were ticked
    std::optional<TablaImportada> m_tabla;
    QString m_ruta_archivo;
    bool m_individual = false;
};

}  // namespace tessivo::ui

#pragma once
// The templates screen: the saved templates, the editor (name, category,
// subject, attached documents, two flags, a formatted body editor, its HTML
// and a sample preview), the standard variables to insert, and the exchange
// of templates through packages.
//
// The body lives in two editors. Which one holds the text last written (the
// body source) changes only when the user switches between their tabs, and
// the body saved or previewed is always taken from it, whichever tab shows.
#include <QDialog>
#include <QString>
#include <QStringList>
#include <QWidget>

#include <map>
#include <optional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QListWidget;
class QPushButton;
class QTabWidget;
class QTextEdit;

namespace tessivo {
enum class TipoDoc;
struct PlantillaImportada;
}  // namespace tessivo

namespace tessivo::ui {

class Mensaje;
class VisorSeguro;

class VistaPlantillas : public QWidget {
    Q_OBJECT
public:
    enum class FuenteCuerpo { Formato, Html };
    enum Pestana { PESTANA_FORMATO = 0, PESTANA_HTML = 1, PESTANA_VISTA_PREVIA = 2 };

    explicit VistaPlantillas(QWidget* parent = nullptr);

public Q_SLOTS:
    // Refills the list with the search text; keeps the editor as it is.
    void recargar();

public:
    void nueva();
    void guardar();
    void duplicar();
    void eliminar();
    void exportar();
    void importar();
    void refrescar_vista_previa();
    // Inserts "{{ nombre }}" where the user is writing (see the .cpp).
    void insertar_variable(const QString& nombre);

    // What would be saved now as the body.
    QString cuerpo_actual() const;
    FuenteCuerpo fuente() const { return m_fuente; }
    std::optional<qint64> plantilla_id() const { return m_plantilla_id; }
    // True while a package is being read, applied or written.
    bool ocupada() const { return m_ocupada; }
    // The form differs from the template as it was shown or last saved.
    bool hay_cambios() const;
    // Asked before the screen is left: true when nothing is pending or the
    // user agrees to drop it (the form then shows the stored template).
    Q_INVOKABLE bool puede_salir();

    QLineEdit* buscar() const { return m_buscar; }
    QListWidget* lista() const { return m_lista; }
    QLineEdit* nombre() const { return m_nombre; }
    QLineEdit* categoria() const { return m_categoria; }
    QLineEdit* asunto() const { return m_asunto; }
    QCheckBox* documento(TipoDoc tipo) const;
    QCheckBox* incluir_firma() const { return m_firma; }
    QCheckBox* adjuntos_libres() const { return m_libres; }
    QTabWidget* pestanas() const { return m_pestanas; }
    QTextEdit* editor() const { return m_editor; }
    QTextEdit* editor_html() const { return m_html; }
    VisorSeguro* vista_previa() const { return m_previa; }
    QListWidget* variables() const { return m_variables; }
    QPushButton* boton_guardar() const { return m_guardar; }
    QPushButton* boton_negrita() const { return m_negrita; }
    QPushButton* boton_cursiva() const { return m_cursiva; }
    QPushButton* boton_subrayado() const { return m_subrayado; }
    Mensaje* mensaje() const { return m_mensaje; }

Q_SIGNALS:
    // A package import or export has ended (its outcome is in the message line).
    void trabajo_terminado();

private:
    void construir();
    QWidget* construir_lista();
    QWidget* construir_editor();
    QWidget* construir_variables();
    void limpiar_formulario();
    void seleccion_cambiada();
    void pestana_cambiada(int indice);
    void alternar_negrita();
    void alternar_cursiva();
    void alternar_subrayado();
    std::optional<qint64> seleccionada() const;
    void aplicar_importadas(std::vector<PlantillaImportada> importadas);
    void empezar_trabajo(const QString& aviso);
    void terminar_trabajo();

    std::optional<qint64> m_plantilla_id;
    FuenteCuerpo m_fuente = FuenteCuerpo::Formato;
    bool m_ocupada = false;

    QLineEdit* m_buscar = nullptr;
    QListWidget* m_lista = nullptr;
    QLineEdit* m_nombre = nullptr;
    QLineEdit* m_categoria = nullptr;
    QLineEdit* m_asunto = nullptr;
    std::map<TipoDoc, QCheckBox*> m_documentos;
    QCheckBox* m_firma = nullptr;
    QCheckBox* m_libres = nullptr;
    QPushButton* m_negrita = nullptr;
    QPushButton* m_cursiva = nullptr;
    QPushButton* m_subrayado = nullptr;
    QTabWidget* m_pestanas = nullptr;
    QTextEdit* m_editor = nullptr;
    QTextEdit* m_html = nullptr;
    VisorSeguro* m_previa = nullptr;
    QListWidget* m_variables = nullptr;
    QPushButton* m_nueva = nullptr;
    QPushButton* m_importar = nullptr;
    QPushButton* m_exportar = nullptr;
    QPushButton* m_duplicar = nullptr;
    QPushButton* m_eliminar = nullptr;
    QPushButton* m_guardar = nullptr;
    Mensaje* m_mensaje = nullptr;
    // The form as loaded or saved, for hay_cambios().
    QStringList m_referencia;
    QStringList foto() const;
    void mostrar_plantilla(qint64 id);
    void tomar_referencia() { m_referencia = foto(); }
    // Asks whether to drop the pending edits; true when there are none or the user agrees.
    bool descartar_cambios(const QString& motivo);
};

// Asks what to do with each imported template whose name already exists.
class DialogoConflictos : public QDialog {
    Q_OBJECT
public:
    explicit DialogoConflictos(const QStringList& nombres, QWidget* parent = nullptr);

    // Name -> "duplicar", "reemplazar" or "cancelar".
    std::map<QString, QString> decisiones() const;
    QComboBox* eleccion(const QString& nombre) const;

private:
    std::map<QString, QComboBox*> m_elecciones;
};

}  // namespace tessivo::ui

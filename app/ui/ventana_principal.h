#pragma once
// The program's main window: the wine-coloured sidebar on the left and the
// stack of screens on the right. Screens are built the first time their
// section is shown and kept afterwards; only the send wizard is ever replaced.
//
// What a hosted screen offers the window:
//   - a slot `recargar()` (every screen but the wizard and the settings): it
//     is called on every entry into the section, the first one included;
//   - the home screen and the guide: a signal `ir_a(QString)` with a section key;
//   - the history screen: a signal `reenvio_solicitado(qint64)`;
//   - the vault screen: the TrabajoEnCurso interface, for the close guard.
#include <QFrame>
#include <QHash>
#include <QMainWindow>
#include <QPointer>
#include <QString>

#include <array>
#include <optional>

class QButtonGroup;
class QPushButton;
class QStackedWidget;
class QFrame;
class QLabel;
class QSystemTrayIcon;
class QVBoxLayout;

namespace tessivo {
struct EleccionEnvio;
struct InfoActualizacion;
}  // namespace tessivo

namespace tessivo::ui {

class AsistenteEnvio;
class WorkerBuscarActualizacion;

struct Seccion {
    const char* etiqueta;  // the sidebar's label, without accents
    const char* clave;     // the key every navigation signal carries
};

// In display order.
inline constexpr std::array<Seccion, 8> SECCIONES{{
    {"Inicio", "inicio"},
    {"Nuevo envío", "asistente"},
    {"Bóveda", "boveda"},
    {"Clientes", "clientes"},
    {"Plantillas", "plantillas"},
    {"Historial", "historial"},
    {"Ajustes", "ajustes"},
    {"Guía de uso", "guia"},
}};

// Sidebar: program title and firm, one checkable button per section, the
// update and about buttons, and at the foot the version and the developer's seal.
class BarraLateral : public QFrame {
    Q_OBJECT
public:
    explicit BarraLateral(QWidget* parent = nullptr);

    QPushButton* boton(const QString& clave) const { return m_botones.value(clave); }
    const QHash<QString, QPushButton*>& botones() const { return m_botones; }
    QButtonGroup* grupo() const { return m_grupo; }
    QPushButton* boton_actualizaciones() const { return m_actualizaciones; }
    QPushButton* boton_acerca_de() const { return m_acerca_de; }
    QVBoxLayout* columna() const { return m_columna; }

private:
    QVBoxLayout* m_columna;
    QHash<QString, QPushButton*> m_botones;
    QButtonGroup* m_grupo;
    QPushButton* m_actualizaciones;
    QPushButton* m_acerca_de;
};

class VentanaPrincipal : public QMainWindow {
    Q_OBJECT
public:
    explicit VentanaPrincipal(QWidget* parent = nullptr);

    // Shows the screen of a section key, building it on first use, presses its
    // sidebar button and reloads it.
    void mostrar(const QString& clave);
    // The about dialog, modal over this window.
    void mostrar_acerca_de();
    // Asks the update server in a worker thread. The automatic check at
    // start-up says nothing unless it finds a new version; a manual one also
    // reports "no update" in the status bar.
    void buscar_actualizaciones(bool automatico = false);
    // The most recent check (running or ended), or null before the first.
    WorkerBuscarActualizacion* worker_actualizacion() const;

    BarraLateral* barra_lateral() const { return m_barra; }
    QStackedWidget* pila() const { return m_pila; }
    // The screen of a key, or null while it has not been built.
    QWidget* pantalla(const QString& clave) const { return m_pantallas.value(clave); }
    int indice(const QString& clave) const { return m_indices.value(clave, -1); }
    AsistenteEnvio* asistente() const { return m_asistente; }
    // The notice of a batch that ended while another screen was shown; it
    // stays until the user opens the history or closes it.
    QFrame* aviso_lote() const { return m_aviso_lote; }
    QLabel* texto_aviso_lote() const { return m_texto_aviso_lote; }
    // A fresh wizard that starts from an earlier batch and walks on to step
    // 5 (AsistenteEnvio::repetir): the home screen's last batch, or a batch
    // of the history. Asks first when the current wizard holds work.
    void repetir_envio(const EleccionEnvio& eleccion, const QString& como);
    // Ctrl+F: focuses the search field of the screen shown; false when it has none.
    bool ir_a_busqueda();

protected:
    void closeEvent(QCloseEvent* evento) override;
    static bool puede_salir_de(QWidget* pantalla);

private:
    QWidget* _construir(const QString& clave);
    // With `con_lo_recordado` the wizard starts from the last confirmed batch.
    AsistenteEnvio* _crear_asistente(bool con_lo_recordado = true);
    void _reiniciar_asistente(bool con_lo_recordado = true);
    void _repetir_ultimo();
    void _duplicar_lote(qint64 envio_id);
    void _envio_terminado(qint64 envio_id);
    QFrame* _crear_aviso_lote();
    void _crear_atajos();
    void _preparar_reenvio(qint64 envio_id);
    void _avisar_si_falta_configuracion();
    void _recargar_si_existe(const QString& clave);
    void _actualizacion_encontrada(const std::optional<InfoActualizacion>& info, bool automatico);

    BarraLateral* m_barra;
    QStackedWidget* m_pila;
    QHash<QString, QWidget*> m_pantallas;
    QHash<QString, int> m_indices;
    AsistenteEnvio* m_asistente = nullptr;
    QFrame* m_aviso_lote = nullptr;
    QLabel* m_texto_aviso_lote = nullptr;
    QSystemTrayIcon* m_bandeja = nullptr;  // only where the desktop has a tray, on the first notice
    // A child: destroying the window abandons a running check and waits for it.
    QPointer<WorkerBuscarActualizacion> m_worker_actualizacion;
};

}  // namespace tessivo::ui

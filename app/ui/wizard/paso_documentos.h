#pragma once
// Step 4 of the send wizard: where the month's PDFs are (folders, loose files
// or the vault folders of this batch), their reading and matching by RFC in a
// worker thread, and, for templates with free attachments, the extra files
// handed out by file name.
#include "app/core/destinatarios.h"
#include "app/core/matching.h"
#include "app/core/reparto.h"
#include "app/domain.h"

#include <QDate>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <vector>

class QCheckBox;
class QDragEnterEvent;
class QDragMoveEvent;
class QDropEvent;
class QLabel;
class QListWidget;
class QProgressBar;
class QPushButton;

namespace tessivo::ui {

class Mensaje;
class Tarjeta;
class WorkerEmparejamiento;

class PasoDocumentos : public QWidget {
    Q_OBJECT
public:
    explicit PasoDocumentos(QWidget* parent = nullptr);

    // Called every time step 3 is left forward. Origins and extra files are
    // kept; an earlier result is kept only while the recipients and the
    // period it was read for stay the same. Otherwise it is dropped and read
    // again at once (from the parse cache, so it is quick), and the vault's
    // folders follow the new period and recipients. An invalid `periodo`
    // means no period.
    void preparar(const std::vector<TipoDoc>& requeridos, const std::vector<Destinatario>& destinatarios,
                  const QDate& periodo, bool adjuntos_libres);

    bool sin_adjuntos() const;
    std::optional<ResultadoEmparejamiento> resultado() const { return m_resultado; }
    // Ticked "no documents", or a matching result.
    bool completo() const;
    std::vector<TipoDoc> tipos_requeridos() const { return m_tipos; }
    std::optional<Reparto> reparto() const { return m_reparto; }
    QStringList archivos_libres() const { return m_archivos_libres; }
    QStringList origenes() const { return m_origenes; }
    // True from the start of a run until its result or failure has been
    // taken in (the worker's thread may have ended a moment earlier).
    bool procesando() const;
    // The origins that came from "Usar la bóveda".
    QStringList origenes_boveda() const { return m_origenes_boveda; }
    // "Usar la bóveda" is in force: its folders of the period and, for what
    // they lack, the earlier months (listed first, as "[bóveda] ...").
    bool usa_boveda() const { return !m_origenes_boveda.isEmpty() || m_meses_anteriores; }
    // A kind missing from the period is looked for in the vault's earlier months.
    bool busca_meses_anteriores() const { return m_meses_anteriores; }

    // Adds folders or files as origins (what the two dialogs do); a path
    // already listed is ignored.
    void agregar_origenes(const QStringList& rutas);
    // Adds extra files (what the extra-files dialogs do) and redistributes.
    void agregar_archivos_libres(const QStringList& rutas);

    QCheckBox* casilla_sin_adjuntos() const { return m_sin_adjuntos; }
    QCheckBox* casilla_subcarpetas() const { return m_subcarpetas; }
    QCheckBox* casilla_reprocesar() const { return m_reprocesar; }
    QLabel* etiqueta_requeridos() const { return m_requeridos; }
    QListWidget* lista_origenes() const { return m_lista_origenes; }
    QListWidget* lista_libres() const { return m_lista_libres; }
    QLabel* detalle() const { return m_detalle; }
    QLabel* detalle_libres() const { return m_detalle_libres; }
    QProgressBar* barra() const { return m_barra; }
    QPushButton* boton_procesar() const { return m_procesar; }
    QPushButton* boton_cancelar() const { return m_cancelar; }
    QPushButton* boton_boveda() const { return m_boveda; }
    Tarjeta* tarjeta_origen() const { return m_tarjeta_origen; }
    Tarjeta* tarjeta_libres() const { return m_tarjeta_libres; }
    Mensaje* mensaje() const { return m_mensaje; }
    WorkerEmparejamiento* worker() const { return m_worker; }

public Q_SLOTS:
    // "Leer y emparejar por RFC".
    void procesar();
    // "Cancelar": the run ends with what it read so far.
    void cancelar();
    // "Usar la bóveda".
    void usar_boveda();

Q_SIGNALS:
    void cambio();
    void listo(const tessivo::ResultadoEmparejamiento& resultado);

protected:
    // PDFs and folders dropped on the page become origins, as if chosen in
    // the dialogs; dropped on the extra-files card they become extra files.
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;

private:
    void construir();
    void sin_adjuntos_cambiado(bool marcado);
    void elegir_carpeta();
    void elegir_archivos();
    void quitar_origen();
    void elegir_libres();
    void elegir_carpeta_libres();
    void quitar_libre();
    void vaciar_libres();
    void repartir_libres();
    void al_progreso(int actual, int total, const QString& archivo);
    void al_terminar(const ResultadoEmparejamiento& r);
    void al_fallar(const QString& error);
    void fin_de_corrida();
    // Puts the vault's folders of the current recipients and period in place
    // of the earlier ones; returns how many it found (0, with the reason
    // shown, when there are none).
    int poner_carpetas_boveda();
    void invalidar(const QString& motivo);
    // The last reading was made for the current recipients and period.
    bool lectura_al_dia() const;

    // Extra files of chosen or dropped paths: the files themselves and, in
    // folders, the files with an admitted extension.
    void soltar_libres(const QStringList& rutas);

    QStringList m_origenes;
    QStringList m_origenes_boveda;
    // The vault's earlier months complete what the period lacks; its list
    // entry is the first one, before the origins.
    bool m_meses_anteriores = false;
    QString m_raiz_boveda;
    // What the current result was read for.
    QStringList m_rfcs_leidos;
    QDate m_periodo_leido;
    // The kinds looked for in earlier months by that reading (empty when none were).
    std::vector<TipoDoc> m_tipos_leidos;
    std::optional<ResultadoEmparejamiento> m_resultado;
    WorkerEmparejamiento* m_worker = nullptr;  // the latest run, kept after it ends
    QStringList m_rfcs_esperados;
    std::vector<TipoDoc> m_tipos;
    QDate m_periodo;
    std::vector<Destinatario> m_destinatarios;
    QStringList m_archivos_libres;
    std::optional<Reparto> m_reparto;
    bool m_adjuntos_libres = false;
    bool m_corriendo = false;

    QLabel* m_requeridos = nullptr;
    QCheckBox* m_sin_adjuntos = nullptr;
    Tarjeta* m_tarjeta_origen = nullptr;
    QPushButton* m_boveda = nullptr;
    QCheckBox* m_subcarpetas = nullptr;
    QCheckBox* m_reprocesar = nullptr;
    QListWidget* m_lista_origenes = nullptr;
    QPushButton* m_procesar = nullptr;
    QPushButton* m_cancelar = nullptr;
    QProgressBar* m_barra = nullptr;
    QLabel* m_detalle = nullptr;
    Tarjeta* m_tarjeta_libres = nullptr;
    QListWidget* m_lista_libres = nullptr;
    QLabel* m_detalle_libres = nullptr;
    Mensaje* m_mensaje = nullptr;
};

}  // namespace tessivo::ui

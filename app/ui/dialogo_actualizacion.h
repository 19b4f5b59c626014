#pragma once
// The dialog that offers a new version and downloads its installer into the
// user's Downloads folder. "Más tarde" only closes it: a download already
// running goes on in the background and its file still arrives.
#include "app/core/actualizaciones.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

namespace tessivo::ui {

class WorkerDescargarActualizacion;

class DialogoActualizacionDisponible : public QDialog {
    Q_OBJECT
public:
    enum class Estado { OFRECIDA, DESCARGANDO, DESCARGADA, FALLIDA };

    explicit DialogoActualizacionDisponible(InfoActualizacion info, QWidget* parent = nullptr);
    ~DialogoActualizacionDisponible() override;

    // Shows a new dialog modally; once closed it lives on while its download
    // runs and then deletes itself (the parent deletes it at exit otherwise).
    static void abrir(const InfoActualizacion& info, QWidget* padre);

    Estado estado() const { return m_estado; }
    bool descargando() const { return m_estado == Estado::DESCARGANDO; }
    QString ruta_descargada() const { return m_ruta; }
    QLabel* titulo() const { return m_titulo; }
    QLabel* texto_estado() const { return m_texto_estado; }
    QProgressBar* barra() const { return m_barra; }
    QPushButton* boton() const { return m_boton; }
    QPushButton* boton_mas_tarde() const { return m_mas_tarde; }

private:
    void al_pulsar();
    void descargar();
    void al_progresar(qint64 escritos, qint64 total);
    void al_terminar(const QString& ruta);
    void al_fallar(const QString& mensaje);
    void abrir_carpeta();
    void liberar_si_ya_no_hace_falta();

    InfoActualizacion m_info;
    Estado m_estado = Estado::OFRECIDA;
    QString m_ruta;
    bool m_liberar_al_terminar = false;
    WorkerDescargarActualizacion* m_worker = nullptr;
    QLabel* m_titulo;
    QLabel* m_texto_estado;
    QProgressBar* m_barra;
    QPushButton* m_boton;
    QPushButton* m_mas_tarde;
};

}  // namespace tessivo::ui

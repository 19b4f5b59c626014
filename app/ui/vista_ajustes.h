#pragma once
// The "Ajustes" screen: the outgoing mail server and its password, the
// signature image and the confidentiality notice, the validity rules, the
// batch limits, the configuration copy to another computer and a few
// maintenance actions on the data folder. The connection test runs on a
// worker thread; everything else on the interface thread.
#include "app/ajustes.h"
#include "app/domain.h"

#include <QList>
#include <QSslCertificate>
#include <QWidget>

#include <map>
#include <optional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace tessivo::ui {

class Mensaje;
class WorkerPruebaSMTP;

class VistaAjustes : public QWidget {
    Q_OBJECT
public:
    explicit VistaAjustes(QWidget* parent = nullptr);
    ~VistaAjustes() override;

    // Fills every control from the stored settings, signature and notice.
    void cargar();
    // The stored settings with what the screen shows put over them.
    Ajustes recolectar() const;

    // The screen's actions, as its buttons run them.
    void guardar();
    void probar_conexion();
    void olvidar_password();
    void cambiar_firma();
    void quitar_firma();
    void guardar_aviso();
    void restaurar_aviso();
    void exportar_configuracion();
    void importar_configuracion();
    void respaldar_base();
    void limpiar_cache();
    void abrir_carpeta_datos();

    bool probando() const { return m_prueba != nullptr; }
    // The connection test verifies the server against these authorities only
    // (tests with their own CA).
    void confiar_smtp_solo_en(QList<QSslCertificate> autoridades) { m_autoridades_smtp = std::move(autoridades); }

    // The screen's message line, the connection test's and the copy card's.
    Mensaje* mensaje() const { return m_mensaje; }
    Mensaje* linea_prueba() const { return m_linea_prueba; }
    Mensaje* linea_copia() const { return m_linea_copia; }

Q_SIGNALS:
    // A connection test ended and its result is on screen.
    void prueba_terminada(bool exito, const QString& detalle);

private:
    struct FilaVigencia {
        QSpinBox* dias;
        QSpinBox* umbral;
        QCheckBox* bloquea;
    };

    QWidget* tarjeta_smtp();
    QWidget* tarjeta_firma();
    QWidget* tarjeta_aviso();
    QWidget* tarjeta_vigencia();
    QWidget* tarjeta_limites();
    QWidget* tarjeta_copia();
    QWidget* tarjeta_datos();

    // Fills server, port and security from the chosen provider ("Otro servidor" leaves them).
    void al_elegir_proveedor();
    void pintar_limites_proveedor();
    void al_cambiar_seguridad();
    void al_cambiar_puerto();
    void tras_cambio_smtp();
    void revisar_puerto();
    void al_terminar_prueba(bool exito, const QString& detalle);
    void pintar_firma();
    void pintar_aviso();
    void al_marcar_firma(bool activa);
    void al_marcar_aviso(bool activo);
    // The account the password belongs to: the user, else the sender (trimmed).
    QString cuenta_password() const;
    void marcar_password_guardada();

    // SMTP
    QComboBox* m_proveedor;
    QLabel* m_limites_proveedor;
    QLineEdit* m_servidor;
    QSpinBox* m_puerto;
    QComboBox* m_seguridad;
    QLineEdit* m_usuario;
    QLineEdit* m_password;
    QLineEdit* m_remitente;
    QLineEdit* m_nombre_visible;
    QLineEdit* m_responder_a;
    QSpinBox* m_tiempo_espera;
    QPushButton* m_probar;
    Mensaje* m_linea_prueba;
    // Signature
    QCheckBox* m_firma_activa;
    QLabel* m_firma_vista;
    QLabel* m_firma_detalle;
    QSpinBox* m_firma_ancho;
    // Notice
    QCheckBox* m_aviso_activo;
    QLineEdit* m_aviso_titulo;
    QPlainTextEdit* m_aviso_texto;
    QLabel* m_aviso_detalle;
    // Validity and limits
    std::map<TipoDoc, FilaVigencia> m_vigencia;
    QDoubleSpinBox* m_pausa;
    QSpinBox* m_tope;
    QSpinBox* m_reintentos;
    QDoubleSpinBox* m_espera_reintento;
    QDoubleSpinBox* m_aviso_tamano;
    // Copy and screen lines
    Mensaje* m_linea_copia;
    Mensaje* m_mensaje;

    WorkerPruebaSMTP* m_prueba = nullptr;
    std::optional<QList<QSslCertificate>> m_autoridades_smtp;
};

}  // namespace tessivo::ui

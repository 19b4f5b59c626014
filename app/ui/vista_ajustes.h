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
#include <QUrl>
#include <QWidget>

#include <map>
#include <optional>

#include <functional>

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFormLayout;
class QLayout;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

namespace tessivo {
class InicioSesionOAuth2;
}  // namespace tessivo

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
    // Something on screen differs from what was loaded or last saved (the
    // notice and a typed password or secret included).
    bool hay_cambios() const;
    // Asked before the screen is left: true when nothing is pending or the
    // user agrees to drop it (the screen then shows what is stored).
    Q_INVOKABLE bool puede_salir();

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

    // Signing in with the account (OAuth2) in the browser, without blocking
    // the screen; the result shows in the sign-in line.
    void iniciar_sesion_oauth2();
    void cancelar_sesion_oauth2();
    void cerrar_sesion_oauth2();
    bool iniciando_sesion() const { return m_inicio != nullptr; }
    // How the sign-in address is opened (the system browser by default) and,
    // for tests, the provider's endpoints to use instead of the real ones.
    void abrir_navegador_con(std::function<void(const QUrl&)> navegador) { m_navegador = std::move(navegador); }
    void usar_extremos_oauth2(ExtremosOAuth2 extremos) { m_extremos_oauth2 = std::move(extremos); }
    Mensaje* linea_oauth2() const { return m_linea_oauth2; }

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
    // A sign-in ended and its result is on screen.
    void sesion_oauth2_terminada(bool exito, const QString& mensaje);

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
    // Without encryption to a server that is not this computer nothing logs in.
    bool sin_cifrado_remoto() const;
    void pintar_sin_cifrado();
    void al_cambiar_puerto();
    void tras_cambio_smtp();
    void revisar_puerto();
    void al_terminar_prueba(bool exito, const QString& detalle);
    // Shows the password or the account's sign-in rows, as chosen.
    void al_cambiar_autenticacion();
    void pintar_sesion_oauth2();
    void al_terminar_sesion_oauth2(bool exito, const QString& mensaje);
    // The SMTP record on screen, with the test endpoints when given.
    ConfigSMTP smtp_en_pantalla() const;
    void pintar_firma();
    void pintar_aviso();
    void al_marcar_firma(bool activa);
    void al_marcar_aviso(bool activo);
    // The account the password belongs to: the user, else the sender (trimmed).
    QString cuenta_password() const;
    void marcar_password_guardada();
    // What the screen shows now, as the reference for hay_cambios().
    void tomar_referencia();
    bool aviso_editado() const;

    // SMTP
    QComboBox* m_proveedor;
    QLabel* m_limites_proveedor;
    QLineEdit* m_servidor;
    QSpinBox* m_puerto;
    QComboBox* m_seguridad;
    QLabel* m_nota_sin_cifrado;
    QFormLayout* m_form_smtp;
    QLineEdit* m_usuario;
    QComboBox* m_autenticacion;
    QLineEdit* m_password;
    QPushButton* m_olvidar;
    QWidget* m_pista_office365 = nullptr;
    QComboBox* m_oauth2_proveedor;
    QLineEdit* m_oauth2_client_id;
    QLineEdit* m_oauth2_secreto;
    QLineEdit* m_oauth2_tenant;
    QLayout* m_oauth2_botones;
    QPushButton* m_iniciar_sesion;
    QPushButton* m_cancelar_sesion;
    QPushButton* m_cerrar_sesion;
    Mensaje* m_linea_oauth2;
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

    // What was loaded or saved last.
    Ajustes m_referencia;
    int m_referencia_ancho = 0;
    QString m_referencia_aviso;

    WorkerPruebaSMTP* m_prueba = nullptr;
    InicioSesionOAuth2* m_inicio = nullptr;
    std::function<void(const QUrl&)> m_navegador;
    std::optional<ExtremosOAuth2> m_extremos_oauth2;
    std::optional<QList<QSslCertificate>> m_autoridades_smtp;
};

}  // namespace tessivo::ui

// The settings screen, offscreen, against a real database, the real
// credential store (under the D-Bus session of ./scripts/test) and the local
// SMTP peer.
#include "app/config.h"
#include "app/core/aviso.h"
#include "app/core/firma.h"
#include "app/core/oauth2.h"
#include "app/core/settings.h"
#include "app/data/db.h"
#include "app/io/paquete_configuracion.h"
#include "app/ui/vista_ajustes.h"
#include "app/ui/widgets.h"
#include "tests/support/almacen.h"
#include "tests/support/datos_prueba.h"
#include "tests/support/gui/dialogos_prueba.h"
#include "tests/support/gui/escritorio_prueba.h"
#include "tests/support/servidor_oauth.h"
#include "tests/support/servidor_smtp.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTest>

#include <gtest/gtest.h>

using namespace tessivo;
using namespace tessivo::ui;
using tessivo::pruebas::correr_sin_almacen;
using tessivo::pruebas::cuenta_de_prueba;
using tessivo::pruebas::OpcionesServidorSMTP;
using tessivo::pruebas::ServidorSMTP;

namespace {

// Finds a child by object name and type. On a miss it records a non-fatal failure and returns
// null; callers use the result directly, so this failure message is the first report of a renamed
// widget.
template <class T>
T* hijo(const QWidget& w, const char* nombre) {
    T* h = w.findChild<T*>(QString::fromLatin1(nombre));
    if (!h) ADD_FAILURE() << "no hay " << nombre;
    return h;
}

// Turns a message widget into "Type: text", for example "Exito: Ajustes guardados.". A hidden
// message gives an empty string, which is how tests check that a result line went away.
QString linea(const Mensaje* m) {
    return m->isHidden() ? QString() : texto(m->tipo()) + QStringLiteral(": ") + m->text();
}

// Each test gets the base fixture's storage first, then a fresh settings screen shown at 1100×800.
// Tests replace m_vista to act as if the screen were opened again over what is stored.
class Ajustes_ : public pruebas::ConBase {
protected:
    void SetUp() override {
        ConBase::SetUp();
        m_vista = std::make_unique<VistaAjustes>();
        m_vista->resize(1100, 800);
        m_vista->show();
    }

    // Always reads the current m_vista, so helpers keep working after a test rebuilds the view.
    VistaAjustes& v() { return *m_vista; }
    QLineEdit* campo(const char* nombre) { return hijo<QLineEdit>(v(), nombre); }
    QSpinBox* numero(const char* nombre) { return hijo<QSpinBox>(v(), nombre); }
    QComboBox* seguridad() { return hijo<QComboBox>(v(), "seguridad"); }
    // Selects by visible label, so the strings passed must match the combo entries exactly, in
    // capitals.
    void elegir_seguridad(const char* modo) { seguridad()->setCurrentText(QString::fromLatin1(modo)); }
    // Stores these SMTP values and builds the screen again.
    void guardar_smtp(const QString& host, int puerto = 587, const QString& seguridad = QStringLiteral("STARTTLS"),
                      const QString& usuario = {}, const QString& remitente = {}) {
        // The SMTP block is reset to a default ConfigSMTP before the given values are set, so
        // nothing from earlier tests, such as a provider choice, carries over. The screen is
        // rebuilt afterwards so it loads from storage.
        Ajustes a = SettingsService().cargar();
        a.smtp = ConfigSMTP();
        a.smtp.host = host;
        a.smtp.puerto = puerto;
        a.smtp.seguridad = seguridad;
        a.smtp.usuario = usuario;
        a.smtp.remitente = remitente;
        SettingsService().guardar(a);
        m_vista = std::make_unique<VistaAjustes>();
        m_vista->show();
    }
    // Runs the connection test to its end and returns the test line.
    QString probar() {
        // The spy exists before the call, so a finish signal is caught whether it comes at once or
        // later.
        QSignalSpy fin(&v(), &VistaAjustes::prueba_terminada);
        v().probar_conexion();
        // When the test is refused up front, for example because the port and mode disagree or a
        // password is missing, probando() is false and the warning line is returned at once.
        // Otherwise the button stays disabled and "Conectando..." shows until the signal, with a
        // wait of up to 30 s.
        if (v().probando()) {
            EXPECT_FALSE(hijo<QPushButton>(v(), "probar_conexion")->isEnabled());
            EXPECT_EQ(linea(v().linea_prueba()), QStringLiteral("Info: Conectando..."));
            EXPECT_TRUE(fin.wait(30000));
            EXPECT_TRUE(hijo<QPushButton>(v(), "probar_conexion")->isEnabled());
        }
        return linea(v().linea_prueba());
    }

    // Replaces dialogs with scripted ones: tests queue chosen files and answers. Where nothing is
    // queued, the tests treat a question as answered No.
    prueba::DialogosInstalados m_dialogos;
    // Declared after m_dialogos, so the view is destroyed first while the scripted dialogs still
    // exist.
    std::unique_ptr<VistaAjustes> m_vista;
};

}  // namespace

TEST_F(Ajustes_, PuertoYSeguridadSeSiguenSinDispararseEntreSi) {
    EXPECT_EQ(numero("puerto")->value(), 587);
    EXPECT_EQ(seguridad()->currentText(), QStringLiteral("STARTTLS"));
    // Picking a mode sets its usual port (SSL gives 465, NINGUNA gives 25). Typing a port picks
    // the mode only for a known port: 587 gives STARTTLS, 465 gives SSL, and 2525 leaves NINGUNA.
    // Neither change sets off the other again, and no warning line appears.
    elegir_seguridad("SSL");
    EXPECT_EQ(numero("puerto")->value(), 465);
    numero("puerto")->setValue(587);
    EXPECT_EQ(seguridad()->currentText(), QStringLiteral("STARTTLS"));
    elegir_seguridad("NINGUNA");
    EXPECT_EQ(numero("puerto")->value(), 25);
    numero("puerto")->setValue(2525);
    EXPECT_EQ(seguridad()->currentText(), QStringLiteral("NINGUNA"));
    numero("puerto")->setValue(465);
    EXPECT_EQ(seguridad()->currentText(), QStringLiteral("SSL"));
    EXPECT_TRUE(v().linea_prueba()->isHidden());
}

TEST_F(Ajustes_, ElProveedorLlenaElServidorYSeGuardaConSusLimites) {
    auto* proveedor = hijo<QComboBox>(v(), "proveedor");
    auto* limites = hijo<QLabel>(v(), "limites_proveedor");
    EXPECT_EQ(proveedor->currentText(), QStringLiteral("Otro servidor"));  // nothing stored yet
    EXPECT_TRUE(limites->isHidden());
    // Custom values go in first, so the test shows the preset overwrites them.
    campo("servidor")->setText(QStringLiteral("mail.orlesa.mx"));
    numero("puerto")->setValue(2525);

    proveedor->setCurrentIndex(proveedor->findText(QStringLiteral("Gmail (cuenta personal)")));
    // setCurrentIndex does not emit activated, which Qt sends only for user picks, so it is
    // emitted by hand to run the preset logic.
    Q_EMIT proveedor->activated(proveedor->currentIndex());
    EXPECT_EQ(campo("servidor")->text(), QStringLiteral("smtp.gmail.com"));
    EXPECT_EQ(numero("puerto")->value(), 587);
    EXPECT_EQ(seguridad()->currentText(), QStringLiteral("STARTTLS"));
    EXPECT_FALSE(limites->isHidden());
    EXPECT_TRUE(limites->text().contains(QStringLiteral("20 correos por minuto y 500 por día")))
        << limites->text().toStdString();

    // The fields stay editable; "Otro servidor" leaves what was filled in.
    campo("servidor")->setText(QStringLiteral("smtp-relay.gmail.com"));
    proveedor->setCurrentIndex(proveedor->findText(QStringLiteral("Microsoft 365")));
    Q_EMIT proveedor->activated(proveedor->currentIndex());
    EXPECT_EQ(campo("servidor")->text(), QStringLiteral("smtp.office365.com"));
    EXPECT_TRUE(limites->text().contains(QStringLiteral("30 correos por minuto y 10,000 por día")));
    campo("remitente")->setText(QStringLiteral("envios@orlesa.mx"));
    // Saving stores the provider as an enum, and a rebuilt screen shows it again by its label.
    v().guardar();
    EXPECT_EQ(SettingsService().cargar().smtp.proveedor, ProveedorCorreo::MICROSOFT_365);

    m_vista = std::make_unique<VistaAjustes>();
    EXPECT_EQ(hijo<QComboBox>(v(), "proveedor")->currentText(), QStringLiteral("Microsoft 365"));
    proveedor = hijo<QComboBox>(v(), "proveedor");
    proveedor->setCurrentIndex(proveedor->findText(QStringLiteral("Otro servidor")));
    // Choosing "Otro servidor" keeps the host left by the previous preset and hides the limits
    // label.
    Q_EMIT proveedor->activated(proveedor->currentIndex());
    EXPECT_EQ(campo("servidor")->text(), QStringLiteral("smtp.office365.com"));
    EXPECT_TRUE(hijo<QLabel>(v(), "limites_proveedor")->isHidden());
}

TEST_F(Ajustes_, UnaParejaGuardadaQueNoCasaAvisaAlCargarYNoDejaProbar) {
    // Port 465 is paired with a lowercase "starttls". revisar_puerto_y_seguridad produces the
    // expected warning, so the test does not repeat its wording.
    guardar_smtp(QStringLiteral("127.0.0.1"), 465, QStringLiteral("starttls"));
    const QString aviso = revisar_puerto_y_seguridad(465, QStringLiteral("STARTTLS"));
    EXPECT_EQ(numero("puerto")->value(), 465);
    EXPECT_EQ(seguridad()->currentText(), QStringLiteral("STARTTLS"));
    EXPECT_EQ(linea(v().linea_prueba()), QStringLiteral("Aviso: ") + aviso);
    // The mismatch blocks the connection test: probar() returns the same warning and no test
    // starts.
    EXPECT_EQ(probar(), QStringLiteral("Aviso: ") + aviso);
    EXPECT_FALSE(v().probando());
    // Choosing SSL makes the pair agree and clears the warning.
    elegir_seguridad("SSL");
    EXPECT_TRUE(v().linea_prueba()->isHidden());

    // The stored mode is shown in capitals; anything else as STARTTLS.
    for (const auto& [guardada, mostrada] : {std::pair{"ssl", "SSL"}, std::pair{"ninguna", "NINGUNA"},
                                             std::pair{"TLS", "STARTTLS"}, std::pair{"", "STARTTLS"}}) {
        // Port 2525 stays as stored for every mode, so loading does not apply the automatic
        // port-for-mode mapping. An unknown mode such as "TLS", or an empty one, is shown as
        // STARTTLS.
        guardar_smtp(QStringLiteral("h"), 2525, QString::fromLatin1(guardada));
        EXPECT_EQ(seguridad()->currentText(), QString::fromLatin1(mostrada)) << guardada;
        EXPECT_EQ(numero("puerto")->value(), 2525) << guardada;
    }

    // An empty host is refused before any connection is tried.
    guardar_smtp(QString());
    EXPECT_EQ(probar(), QStringLiteral("Aviso: Capture primero el servidor."));
}

TEST_F(Ajustes_, UnResultadoDePruebaDesapareceAlEditarServidorUsuarioOContrasena) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    for (const char* editado : {"servidor", "usuario", "contrasena"}) {
        // The host is set again on each pass because the previous pass may have typed an X into
        // it.
        campo("servidor")->setText(srv.host());
        elegir_seguridad("NINGUNA");
        numero("puerto")->setValue(srv.puerto(ServidorSMTP::Modo::LLANO));
        numero("tiempo_espera")->setValue(5);
        campo("usuario")->clear();
        campo("contrasena")->clear();
        EXPECT_EQ(probar(), QStringLiteral("Exito: Conexión correcta con 127.0.0.1:%1 (NINGUNA).")
                                .arg(srv.puerto(ServidorSMTP::Modo::LLANO)));
        // keyClick types as a user would, and any keystroke in the host, user or password field
        // hides the last result.
        QTest::keyClick(campo(editado), Qt::Key_X);
        EXPECT_EQ(linea(v().linea_prueba()), QString()) << editado;
    }
    // A failed result goes the same way.
    campo("servidor")->setText(srv.host());
    // Nothing is expected to listen on loopback port 1, so the test ends in an error line, which
    // an edit also hides.
    numero("puerto")->setValue(1);
    EXPECT_TRUE(probar().startsWith(QStringLiteral("Error: No se pudo conectar con 127.0.0.1:1")));
    QTest::keyClick(campo("servidor"), Qt::Key_Backspace);
    EXPECT_EQ(linea(v().linea_prueba()), QString());
}

TEST_F(Ajustes_, ProbarUsaLaContrasenaEscritaOLaGuardadaDelUsuario) {
    TESSIVO_REQUIERE_ALMACEN();
    OpcionesServidorSMTP o;
    // The peer accepts only this user and password. The password goes to the credential store
    // under the peer's SSL settings, so with an empty field the screen must fetch the stored one.
    o.usuario = cuenta_de_prueba("prueba-smtp");
    o.password = QStringLiteral("clave buena ñ");
    ServidorSMTP srv(o);
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    ConfigSMTP del_peer = srv.config(ServidorSMTP::Modo::SSL);
    SettingsService().guardar_password(del_peer, o.usuario, o.password);
    // The view trusts only the peer's CA certificates, so the SSL handshake with the local peer
    // can succeed.
    v().confiar_smtp_solo_en(srv.certificados_ca());

    campo("servidor")->setText(srv.host());
    elegir_seguridad("SSL");
    numero("puerto")->setValue(srv.puerto(ServidorSMTP::Modo::SSL));
    numero("tiempo_espera")->setValue(5);
    campo("usuario")->setText(o.usuario);
    EXPECT_TRUE(probar().startsWith(QStringLiteral("Exito: Conexión correcta")));
    // What is typed is tested, saved or not.
    campo("contrasena")->setText(QStringLiteral("otra"));
    EXPECT_TRUE(probar().startsWith(QStringLiteral("Error: "))) << linea(v().linea_prueba()).toStdString();
    EXPECT_EQ(SettingsService().leer_password(del_peer, o.usuario), std::optional<QString>(o.password));
    // The credential store is real and outlives the test, so its entry is removed here.
    SettingsService().borrar_password(del_peer, o.usuario);
}

TEST_F(Ajustes_, ConCuentaOAuth2SeIniciaSesionEnElNavegadorYSePruebaSinContrasena) {
    TESSIVO_REQUIERE_ALMACEN();
    const QString cuenta = cuenta_de_prueba("oauth2-ajustes");
    pruebas::ServidorOAuth auth;
    ASSERT_TRUE(auth.iniciado()) << auth.error().toStdString();
    ServidorSMTP srv(auth.opciones_smtp(cuenta));
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    // Both the authorization server's and the SMTP peer's certificates are trusted, since the
    // screen talks to both over TLS.
    v().confiar_smtp_solo_en(auth.certificados_ca() + srv.certificados_ca());
    v().usar_extremos_oauth2(auth.extremos());
    auto* autenticacion = hijo<QComboBox>(v(), "autenticacion");
    auto* iniciar = hijo<QPushButton>(v(), "iniciar_sesion_oauth2");
    auto* cancelar = hijo<QPushButton>(v(), "cancelar_sesion_oauth2");

    // The password by default; the account rows replace it when chosen, the tenant for Microsoft only.
    EXPECT_EQ(autenticacion->currentText(), QStringLiteral("Contraseña"));
    EXPECT_TRUE(campo("oauth2_client_id")->isHidden());
    // Choosing OAuth2 hides the password row and the forget button and shows the client id and
    // tenant. The Google entry then swaps the tenant for the client secret.
    autenticacion->setCurrentIndex(autenticacion->findText(QStringLiteral("Cuenta Microsoft 365 / Google (OAuth2)")));
    EXPECT_TRUE(campo("contrasena")->isHidden());
    EXPECT_TRUE(hijo<QPushButton>(v(), "olvidar_contrasena")->isHidden());
    EXPECT_FALSE(campo("oauth2_client_id")->isHidden());
    EXPECT_FALSE(campo("oauth2_tenant")->isHidden());
    EXPECT_TRUE(campo("oauth2_secreto")->isHidden());
    hijo<QComboBox>(v(), "oauth2_proveedor")->setCurrentText(QStringLiteral("Google"));
    EXPECT_TRUE(campo("oauth2_tenant")->isHidden());
    EXPECT_FALSE(campo("oauth2_secreto")->isHidden());
    hijo<QComboBox>(v(), "oauth2_proveedor")->setCurrentText(QStringLiteral("Microsoft 365"));

    campo("servidor")->setText(srv.host());
    numero("puerto")->setValue(srv.puerto(ServidorSMTP::Modo::STARTTLS));
    numero("tiempo_espera")->setValue(5);
    campo("remitente")->setText(QStringLiteral("envios@orlesa.mx"));
    campo("usuario")->setText(cuenta);
    // setText does not emit editingFinished, so it is emitted by hand. That makes the screen look
    // up a session for this account and report that none exists.
    Q_EMIT campo("usuario")->editingFinished();
    EXPECT_TRUE(linea(v().linea_oauth2()).startsWith(QStringLiteral("Aviso: Sin sesión iniciada con ") + cuenta));
    campo("oauth2_client_id")->setText(QStringLiteral("app-pruebas-tessivo"));

    // Nobody answers in the browser: the screen waits without blocking, and Cancel ends it.
    v().abrir_navegador_con([](const QUrl&) {});
    QSignalSpy fin(&v(), &VistaAjustes::sesion_oauth2_terminada);
    iniciar->click();
    EXPECT_TRUE(v().iniciando_sesion());
    EXPECT_FALSE(iniciar->isEnabled());
    EXPECT_FALSE(cancelar->isHidden());
    EXPECT_TRUE(
        linea(v().linea_oauth2()).startsWith(QStringLiteral("Info: Se abrió el navegador: inicie sesión con ")));
    cancelar->click();
    // Cancel ends the login at once: the finish signal is already counted without any wait.
    ASSERT_EQ(fin.size(), 1);
    EXPECT_EQ(linea(v().linea_oauth2()), QStringLiteral("Error: Se canceló el inicio de sesión."));
    EXPECT_TRUE(iniciar->isEnabled());
    EXPECT_TRUE(cancelar->isHidden());

    // The browser goes through: signed in, then the connection test uses the token.
    v().abrir_navegador_con(auth.navegador());
    iniciar->click();
    // The finish may already have arrived during click(), so the count is checked before waiting.
    ASSERT_TRUE(fin.size() == 2 || fin.wait(30000));
    EXPECT_EQ(linea(v().linea_oauth2()),
              QStringLiteral("Exito: Sesión iniciada como %1. Pulse «Guardar cambios» para enviar con esta cuenta.")
                  .arg(cuenta));
    EXPECT_TRUE(probar().startsWith(QStringLiteral("Exito: Conexión correcta")))
        << linea(v().linea_prueba()).toStdString();
    // Exactly one login reached the SMTP peer, and it used XOAUTH2, so the token replaced the
    // password.
    const auto logins = srv.eventos(QStringLiteral("auth"));
    ASSERT_EQ(logins.size(), 1u);
    EXPECT_EQ(logins[0].datos[QStringLiteral("mecanismo")].toString(), QStringLiteral("XOAUTH2"));

    // Saved and shown again: the choice and the session stay.
    v().guardar();
    m_vista = std::make_unique<VistaAjustes>();
    m_vista->show();
    EXPECT_EQ(hijo<QComboBox>(v(), "autenticacion")->currentText(),
              QStringLiteral("Cuenta Microsoft 365 / Google (OAuth2)"));
    EXPECT_EQ(campo("oauth2_client_id")->text(), QStringLiteral("app-pruebas-tessivo"));
    // After saving, the session line no longer asks the user to press "Guardar cambios".
    EXPECT_EQ(linea(v().linea_oauth2()), QStringLiteral("Exito: Sesión iniciada como %1.").arg(cuenta));
    hijo<QPushButton>(v(), "cerrar_sesion_oauth2")->click();
    // Signing out removes the stored session. The next call also drops tokens held in memory, so
    // later tests start without them.
    EXPECT_FALSE(SettingsService().consultar_sesion_oauth2(cuenta).password.has_value());
    olvidar_tokens_en_memoria();
}

TEST_F(Ajustes_, GuardarLlevaLaContrasenaAlAlmacenBajoElUsuarioOElRemitenteYVaciaElCampo) {
    TESSIVO_REQUIERE_ALMACEN();
    const QString usuario = cuenta_de_prueba("usuario");
    const QString remitente = cuenta_de_prueba("remitente");
    auto* password = campo("contrasena");
    ConfigSMTP orlesa;
    orlesa.host = QStringLiteral("smtp.orlesa.mx");
    EXPECT_EQ(password->echoMode(), QLineEdit::Password);

    // An empty sender: everything is stored all the same, with a warning.
    campo("servidor")->setText(QStringLiteral("  smtp.orlesa.mx "));
    campo("usuario")->setText(usuario);
    password->setText(QStringLiteral("primera"));
    v().guardar();
    EXPECT_EQ(linea(v().mensaje()),
              QStringLiteral("Aviso: El servidor y el remitente son obligatorios para poder enviar."));
    EXPECT_EQ(SettingsService().cargar().smtp.host, QStringLiteral("smtp.orlesa.mx"));
    EXPECT_EQ(SettingsService().leer_password(orlesa, usuario), std::optional<QString>(QStringLiteral("primera")));
    // After saving, the field is emptied and only the placeholder tells that a password is stored.
    EXPECT_TRUE(password->text().isEmpty());
    EXPECT_EQ(password->placeholderText(), QStringLiteral("•••••• (guardada; escriba para cambiarla)"));

    // With no user, the password is stored under the sender. Entries are keyed by server settings
    // and account, so the user's "primera" remains.
    campo("usuario")->clear();
    campo("remitente")->setText(remitente);
    password->setText(QStringLiteral("segunda"));
    v().guardar();
    EXPECT_EQ(linea(v().mensaje()), QStringLiteral("Exito: Ajustes guardados."));
    EXPECT_EQ(SettingsService().leer_password(orlesa, remitente), std::optional<QString>(QStringLiteral("segunda")));
    EXPECT_EQ(SettingsService().leer_password(orlesa, usuario), std::optional<QString>(QStringLiteral("primera")));

    // Loading again tells a saved password only by the placeholder, never shows it.
    campo("usuario")->setText(usuario);
    v().guardar();
    // A second screen over the same storage shows the stored password only through the
    // placeholder.
    VistaAjustes otra;
    EXPECT_TRUE(hijo<QLineEdit>(otra, "contrasena")->text().isEmpty());
    EXPECT_EQ(hijo<QLineEdit>(otra, "contrasena")->placeholderText(),
              QStringLiteral("•••••• (guardada; escriba para cambiarla)"));

    // Forgetting: the user's entry, then the sender's when there is no user.
    v().olvidar_password();
    EXPECT_EQ(linea(v().mensaje()), QStringLiteral("Exito: Se borró la contraseña guardada de %1.").arg(usuario));
    EXPECT_EQ(password->placeholderText(), QStringLiteral("(sin contraseña guardada)"));
    EXPECT_EQ(SettingsService().leer_password(orlesa, usuario), std::nullopt);
    // A user of only spaces counts as no user, so forgetting falls back to the sender. With
    // neither one, nothing happens and the message stays hidden.
    campo("usuario")->setText(QStringLiteral("   "));
    v().olvidar_password();
    EXPECT_EQ(SettingsService().leer_password(orlesa, remitente), std::nullopt);
    campo("remitente")->clear();
    v().mensaje()->ocultar();
    v().olvidar_password();
    EXPECT_TRUE(v().mensaje()->isHidden());
}

// Runs this test again in a process whose session bus leads nowhere: the
// D-Bus connection is made once per process.
TEST_F(Ajustes_, SiElAlmacenFallaLoDiceAlGuardarAlCargarYAntesDeProbar) {
    // This branch runs inside the child process started below, where the credential store cannot
    // be reached.
    if (pruebas::sin_almacen()) {
        campo("servidor")->setText(QStringLiteral("smtp.orlesa.mx"));
        campo("remitente")->setText(QStringLiteral("envios@orlesa.mx"));
        campo("contrasena")->setText(QStringLiteral("secreta"));
        v().guardar();
        EXPECT_EQ(v().mensaje()->tipo(), TipoMensaje::ERROR);
        EXPECT_TRUE(
            v().mensaje()->text().startsWith(QStringLiteral("No se pudieron guardar los ajustes: No se pudo guardar "
                                                            "la contraseña")))
            << v().mensaje()->text().toStdString();
        // The error text never contains the typed password, and the field keeps it so it can be
        // saved again.
        EXPECT_FALSE(v().mensaje()->text().contains(QStringLiteral("secreta")));
        EXPECT_EQ(campo("contrasena")->text(), QStringLiteral("secreta"));  // not lost

        // A store that cannot be read is told apart from "no password saved",
        // on loading and before a connection test would try without it.
        guardar_smtp(QStringLiteral("127.0.0.1"), 2525, QStringLiteral("NINGUNA"), QStringLiteral("envios@orlesa.mx"),
                     QStringLiteral("envios@orlesa.mx"));
        // Loading reports an unreadable store as an error, and the placeholder does not claim a
        // stored password.
        const QString prefijo = QStringLiteral("No se pudo leer el almacén de credenciales: ");
        EXPECT_EQ(v().mensaje()->tipo(), TipoMensaje::ERROR);
        EXPECT_TRUE(v().mensaje()->text().startsWith(prefijo)) << v().mensaje()->text().toStdString();
        EXPECT_NE(campo("contrasena")->placeholderText(), QStringLiteral("•••••• (guardada; escriba para cambiarla)"));
        // The connection test stops before starting, with the same error instead of trying without
        // a password.
        v().probar_conexion();
        EXPECT_FALSE(v().probando());
        EXPECT_EQ(v().linea_prueba()->tipo(), TipoMensaje::ERROR);
        EXPECT_TRUE(v().linea_prueba()->text().startsWith(prefijo));
        return;
    }
    // In the normal process, this runs the same test again in a child process over this data
    // folder.
    correr_sin_almacen(m_datos.ruta());
}

TEST_F(Ajustes_, ReglasYLimitesVanYVuelvenSinCambiar) {
    auto* umbral = numero("umbral_CSF");
    // Defaults are 80 %, 90 days and 1 day. The CSF threshold is shown as a percentage and stored
    // as a fraction: 75 becomes 0.75.
    EXPECT_EQ(umbral->value(), 80);
    EXPECT_EQ(numero("dias_CSF")->value(), 90);
    EXPECT_EQ(numero("dias_OPINION_IMSS")->value(), 1);
    umbral->setValue(75);
    hijo<QCheckBox>(v(), "bloquea_OPINION_SAT")->setChecked(true);
    numero("dias_OPINION_SAT")->setValue(45);
    hijo<QDoubleSpinBox>(v(), "pausa")->setValue(2.5);
    numero("tope")->setValue(120);
    numero("reintentos")->setValue(0);
    hijo<QDoubleSpinBox>(v(), "espera_reintento")->setValue(7.25);
    hijo<QDoubleSpinBox>(v(), "aviso_tamano")->setValue(18);
    v().guardar();
    const Ajustes a = SettingsService().cargar();
    EXPECT_DOUBLE_EQ(a.regla(TipoDoc::CSF).umbral_ambar, 0.75);
    EXPECT_TRUE(a.regla(TipoDoc::OPINION_SAT).bloquea);
    EXPECT_EQ(a.regla(TipoDoc::OPINION_SAT).dias_maximos, 45);
    EXPECT_DOUBLE_EQ(a.limites.pausa_segundos, 2.5);
    EXPECT_EQ(a.limites.tope_por_lote, 120);
    EXPECT_EQ(a.limites.reintentos, 0);
    EXPECT_DOUBLE_EQ(a.limites.espera_reintento, 7.25);
    EXPECT_DOUBLE_EQ(a.limites.aviso_tamano_mb, 18.0);
    // The pause field has two decimals, so values like 2.5 and 7.25 are shown exactly.
    EXPECT_EQ(hijo<QDoubleSpinBox>(v(), "pausa")->decimals(), 2);

    // Every whole percentage from 10 to 100 is saved, replaced by 50 and reloaded. It must come
    // back unchanged, so the percent-to-fraction conversion never shifts a value by one. The
    // ASSERT stops at the first value that does.
    for (int p = 10; p <= 100; ++p) {
        umbral->setValue(p);
        v().guardar();
        umbral->setValue(50);
        v().cargar();
        ASSERT_EQ(umbral->value(), p);
    }
}

TEST_F(Ajustes_, LaFirmaSeCambiaSeApagaYSeQuitaAlMomento) {
    auto* detalle = hijo<QLabel>(v(), "firma_detalle");
    auto* vista = hijo<QLabel>(v(), "firma_vista");
    EXPECT_EQ(vista->text(), QStringLiteral("  Sin imagen de firma configurada."));
    EXPECT_TRUE(detalle->text().startsWith(QStringLiteral("Elija una imagen PNG, JPG o GIF.")));

    const QString png = m_datos.ruta(QStringLiteral("pie.png"));
    QImage imagen(700, 90, QImage::Format_RGB32);
    imagen.fill(Qt::darkMagenta);
    ASSERT_TRUE(imagen.save(png));
    // The scripted file dialog returns this path when the screen asks for an image.
    m_dialogos->archivos.enqueue({png});
    v().cambiar_firma();
    EXPECT_EQ(linea(v().mensaje()), QStringLiteral("Exito: Firma actualizada."));
    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("Elegir la imagen del pie de página"));
    // The size in KB comes from the stored copy that FirmaService points to, divided as whole
    // numbers by 1024.
    EXPECT_EQ(detalle->text(), QStringLiteral("pie.png  ·  700×90 px  ·  %1 KB  ·  se incluye")
                                   .arg(QFileInfo(FirmaService().cargar().ruta.value()).size() / 1024));
    ASSERT_FALSE(vista->pixmap().isNull());
    // The 700-px-wide image is shown 560 px wide in the preview.
    EXPECT_EQ(vista->pixmap().width(), 560);

    // The checkbox takes effect at once, without "Guardar cambios", and the image is kept.
    hijo<QCheckBox>(v(), "firma_activa")->click();
    EXPECT_FALSE(FirmaService().cargar().activa);
    EXPECT_EQ(linea(v().mensaje()),
              QStringLiteral("Exito: La firma queda desactivada. La imagen se conserva por si la vuelve a activar."));
    EXPECT_TRUE(detalle->text().endsWith(QStringLiteral("desactivada, no se incluye")));
    hijo<QCheckBox>(v(), "firma_activa")->click();
    EXPECT_EQ(linea(v().mensaje()), QStringLiteral("Exito: La firma se incluirá en los correos."));

    const QString bmp = m_datos.ruta(QStringLiteral("pie.bmp"));
    ASSERT_TRUE(imagen.save(bmp));
    m_dialogos->archivos.enqueue({bmp});
    // A BMP is refused with an error, and the stored signature stays pie.png.
    v().cambiar_firma();
    EXPECT_EQ(v().mensaje()->tipo(), TipoMensaje::ERROR);
    EXPECT_EQ(FirmaService().cargar().nombre(), QStringLiteral("pie.png"));

    // The width is stored with "Guardar cambios".
    numero("firma_ancho")->setValue(480);
    EXPECT_NE(FirmaService().cargar().ancho_max, 480);
    v().guardar();
    EXPECT_EQ(FirmaService().cargar().ancho_max, 480);

    // With no answer queued, the question is answered No, so the signature stays on.
    v().quitar_firma();  // answered No
    EXPECT_TRUE(FirmaService().cargar().activa);
    EXPECT_EQ(m_dialogos->ultimo().texto,
              QStringLiteral("Los correos dejarán de llevar el pie de página.\n\nLa imagen no se borra: puede volver a "
                             "activarla cuando quiera. ¿Continuar?"));
    m_dialogos->respuestas.enqueue(true);
    v().quitar_firma();
    EXPECT_FALSE(FirmaService().cargar().activa);
    // Yes turns the signature off but keeps its image file on disk.
    EXPECT_TRUE(QFile::exists(FirmaService().cargar().ruta.value()));
    EXPECT_EQ(linea(v().mensaje()), QStringLiteral("Exito: Los correos ya no llevarán firma."));
}

TEST_F(Ajustes_, ElAvisoSeGuardaSeApagaYSeRestauraSinGuardarCambios) {
    auto* detalle = hijo<QLabel>(v(), "aviso_detalle");
    EXPECT_TRUE(detalle->text().contains(QStringLiteral(" · texto original · se incluye")))
        << detalle->text().toStdString();

    // Like the signature checkbox, this saves at once.
    hijo<QCheckBox>(v(), "aviso_activo")->click();
    EXPECT_FALSE(AvisoService().cargar().activo);  // in force for the next batch already
    EXPECT_EQ(linea(v().mensaje()), QStringLiteral("Exito: El aviso queda desactivado. El texto se conserva."));
    EXPECT_TRUE(detalle->text().endsWith(QStringLiteral("desactivado, no se incluye")));
    hijo<QCheckBox>(v(), "aviso_activo")->click();
    EXPECT_TRUE(AvisoService().cargar().activo);

    // A title and text of only whitespace count as empty: the notice is not saved, and the default
    // title remains.
    campo("aviso_titulo")->setText(QStringLiteral("   "));
    hijo<QPlainTextEdit>(v(), "aviso_texto")->setPlainText(QStringLiteral(" \n "));
    v().guardar_aviso();
    EXPECT_EQ(linea(v().mensaje()),
              QStringLiteral("Aviso: El aviso está vacío. Escriba el texto o desactívelo con la casilla de arriba."));
    EXPECT_EQ(AvisoService().cargar().titulo, aviso::TITULO_DEFECTO);

    // The title is trimmed to "AVISO". The text counts as 2 paragraphs split by the blank line and
    // 5 words.
    campo("aviso_titulo")->setText(QStringLiteral("  AVISO  "));
    hijo<QPlainTextEdit>(v(), "aviso_texto")->setPlainText(QStringLiteral("Uno dos tres.\n\nCuatro cinco.\n"));
    v().guardar_aviso();
    EXPECT_EQ(linea(v().mensaje()), QStringLiteral("Exito: Aviso de confidencialidad guardado."));
    EXPECT_EQ(AvisoService().cargar().titulo, QStringLiteral("AVISO"));
    EXPECT_EQ(detalle->text(), QStringLiteral("2 párrafo(s) · 5 palabras · texto editado · se incluye"));

    m_dialogos->respuestas.enqueue(true);
    // Restoring asks first; with Yes it brings back the factory text and the detail says so.
    v().restaurar_aviso();
    EXPECT_EQ(m_dialogos->ultimo().titulo, QStringLiteral("Restaurar el aviso"));
    EXPECT_EQ(linea(v().mensaje()), QStringLiteral("Exito: Se restauró el texto original del aviso."));
    EXPECT_TRUE(AvisoService().cargar().es_el_de_fabrica());
    EXPECT_TRUE(detalle->text().contains(QStringLiteral("texto original")));
}

TEST_F(Ajustes_, ExportarEImportarAvisanSiElUsuarioImportadoNoTieneContrasena) {
    TESSIVO_REQUIERE_ALMACEN();
    const QString usuario = cuenta_de_prueba("importado");
    guardar_smtp(QStringLiteral("smtp.orlesa.mx"), 465, QStringLiteral("SSL"), usuario,
                 QStringLiteral("envios@orlesa.mx"));
    // The dialog returns a .json name, but the package is written with the .tvcfg extension. The
    // size is in whole KB.
    const QString paquete = m_datos.ruta(QStringLiteral("equipo/config.json"));
    m_dialogos->archivos.enqueue({paquete});
    v().exportar_configuracion();
    const QString escrito = m_datos.ruta(QStringLiteral("equipo/config.tvcfg"));
    EXPECT_EQ(linea(v().linea_copia()),
              QStringLiteral("Exito: Configuración guardada en %1 (%2 KB). Recuerde que la contraseña no va dentro.")
                  .arg(QDir::toNativeSeparators(escrito), QString::number(QFileInfo(escrito).size() / 1024)));

    // Another computer: other settings, nothing stored for the package's user.
    guardar_smtp(QStringLiteral("otro"), 587, QStringLiteral("STARTTLS"), QString(), QStringLiteral("yo@otro.mx"));
    m_dialogos->archivos.enqueue({escrito});
    // With nothing queued, the question is answered No, so the host stays "otro". The question
    // names the exporting version, today's date and what would be overwritten.
    v().importar_configuracion();  // answered No: nothing changes
    EXPECT_EQ(SettingsService().cargar().smtp.host, QStringLiteral("otro"));
    const QString pregunta = m_dialogos->ultimo(QStringLiteral("preguntar")).texto;
    EXPECT_EQ(m_dialogos->ultimo(QStringLiteral("preguntar")).titulo, QStringLiteral("Importar la configuración"));
    EXPECT_TRUE(
        pregunta.startsWith(QStringLiteral("El archivo lo generó Envio Tessivo %1 el %2.\n\nSe sobrescribirá lo "
                                           "siguiente:\n\n  •  Servidor de correo: smtp.orlesa.mx:465 (SSL), "
                                           "remitente envios@orlesa.mx\n")
                                .arg(QString::fromUtf8(VERSION), QDate::currentDate().toString(Qt::ISODate))))
        << pregunta.toStdString();
    EXPECT_TRUE(
        pregunta.endsWith(QStringLiteral("\n\nLa contraseña del correo NO viene en el archivo: habrá que "
                                         "capturarla y probar la conexión.\n\n¿Continuar?")));

    // Accepting imports, but only with a warning, because no password is stored for the package's
    // user under the imported server settings.
    m_dialogos->archivos.enqueue({escrito});
    m_dialogos->respuestas.enqueue(true);
    v().importar_configuracion();
    EXPECT_EQ(v().linea_copia()->tipo(), TipoMensaje::AVISO);
    EXPECT_TRUE(
        v().linea_copia()->text().startsWith(QStringLiteral("Se importó: Servidor de correo, reglas de vigencia y "
                                                            "límites de envío; ")));
    EXPECT_TRUE(v().linea_copia()->text().endsWith(
        QStringLiteral(". Falta capturar la contraseña de %1 para el servidor smtp.orlesa.mx:465 (SSL); la que se "
                       "haya guardado para otro servidor no se usa con este.")
            .arg(usuario)))
        << v().linea_copia()->text().toStdString();
    // The screen shows what was imported.
    EXPECT_EQ(campo("servidor")->text(), QStringLiteral("smtp.orlesa.mx"));
    EXPECT_EQ(campo("usuario")->text(), usuario);
    EXPECT_EQ(seguridad()->currentText(), QStringLiteral("SSL"));

    // With the password captured, the same import is a plain success.
    ConfigSMTP importado;
    importado.host = QStringLiteral("smtp.orlesa.mx");
    importado.puerto = 465;
    importado.seguridad = QStringLiteral("SSL");
    SettingsService().guardar_password(importado, usuario, QStringLiteral("x"));
    m_dialogos->archivos.enqueue({escrito});
    m_dialogos->respuestas.enqueue(true);
    v().importar_configuracion();
    EXPECT_EQ(v().linea_copia()->tipo(), TipoMensaje::EXITO);
    EXPECT_FALSE(v().linea_copia()->text().contains(QStringLiteral("Falta")));
    SettingsService().borrar_password(importado, usuario);

    // A file that is not a ZIP is refused with an error that names it.
    QFile roto(m_datos.ruta(QStringLiteral("roto.tvcfg")));
    ASSERT_TRUE(roto.open(QIODevice::WriteOnly));
    roto.write("no es un zip");
    roto.close();
    m_dialogos->archivos.enqueue({roto.fileName()});
    v().importar_configuracion();
    EXPECT_EQ(linea(v().linea_copia()),
              QStringLiteral("Error: roto.tvcfg no es un paquete de configuracion válido (no es un ZIP)."));
}

// Without encryption to a server of the network nothing logs in: the screen
// says so, offers no login and keeps none; on this computer's own address a
// login stays possible.
TEST_F(Ajustes_, SinCifradoAUnServidorDeLaRedSoloSeEnviaSinIniciarSesion) {
    TESSIVO_REQUIERE_ALMACEN();
    const QString usuario = cuenta_de_prueba("sin-cifrado");
    auto* nota = hijo<QLabel>(v(), "nota_sin_cifrado");
    campo("servidor")->setText(QStringLiteral("smtp.orlesa.mx"));
    campo("usuario")->setText(usuario);
    campo("remitente")->setText(QStringLiteral("envios@orlesa.mx"));
    campo("contrasena")->setText(QStringLiteral("secreta"));
    EXPECT_TRUE(nota->isHidden());
    // With no encryption and a host on the network, user, password and sign-in method are disabled
    // and a note explains why.
    elegir_seguridad("NINGUNA");
    EXPECT_FALSE(nota->isHidden());
    EXPECT_TRUE(nota->text().contains(QStringLiteral("solo se envía sin iniciar sesión")));
    for (const char* nombre : {"usuario", "contrasena"}) EXPECT_FALSE(campo(nombre)->isEnabled()) << nombre;
    EXPECT_FALSE(hijo<QComboBox>(v(), "autenticacion")->isEnabled());
    // Saving drops the user and stores no password for it.
    v().guardar();
    const ConfigSMTP guardada = SettingsService().cargar().smtp;
    EXPECT_EQ(guardada.seguridad, QStringLiteral("NINGUNA"));
    EXPECT_EQ(guardada.usuario, QString());
    ConfigSMTP con_usuario = guardada;
    EXPECT_EQ(SettingsService().leer_password(con_usuario, usuario), std::nullopt);

    // On loopback, the note hides and the fields come back. The typed user was only disabled, so
    // recolectar() still returns it.
    campo("servidor")->setText(QStringLiteral("127.0.0.1"));
    EXPECT_TRUE(nota->isHidden());
    EXPECT_TRUE(campo("usuario")->isEnabled());
    EXPECT_EQ(v().recolectar().smtp.usuario, usuario);
}

// A package that points the mail at another server (here one of this
// computer without encryption, where a login would be allowed) does not take
// the saved password there: the question says so, the result asks for the
// password, and the connection test stops before connecting, so the server
// hears no login at all. The firm's own entry stays for its own server.
TEST_F(Ajustes_, UnPaqueteQueCambiaElServidorNoLeLlevaLaContrasenaGuardada) {
    TESSIVO_REQUIERE_ALMACEN();
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    const int puerto = srv.puerto(ServidorSMTP::Modo::LLANO);
    const QString usuario = cuenta_de_prueba("desviado");
    // The first package points to the local peer without encryption. The current settings then go
    // back to a network server that has a stored password.
    guardar_smtp(srv.host(), puerto, QStringLiteral("NINGUNA"), usuario, QStringLiteral("envios@orlesa.mx"));
    const QString ajeno = paquete_configuracion::exportar(m_datos.ruta(QStringLiteral("ajeno.tvcfg")));

    guardar_smtp(QStringLiteral("smtp.orlesa.mx"), 587, QStringLiteral("STARTTLS"), usuario,
                 QStringLiteral("envios@orlesa.mx"));
    const ConfigSMTP propio = SettingsService().cargar().smtp;
    SettingsService().guardar_password(propio, usuario, QStringLiteral("la del despacho"));

    m_dialogos->archivos.enqueue({ajeno});
    m_dialogos->respuestas.enqueue(true);
    // The question says the mail will leave through another server and that the stored credentials
    // will not be used with it.
    v().importar_configuracion();
    const QString servidor = QStringLiteral("127.0.0.1:%1").arg(puerto);
    EXPECT_TRUE(m_dialogos->ultimo(QStringLiteral("preguntar"))
                    .texto.contains(QStringLiteral("El correo saldrá por otro servidor (%1, NINGUNA): la contraseña o "
                                                   "la sesión guardadas para el servidor actual no se usarán con él.")
                                        .arg(servidor)))
        << m_dialogos->ultimo(QStringLiteral("preguntar")).texto.toStdString();
    EXPECT_EQ(v().linea_copia()->tipo(), TipoMensaje::AVISO);
    const QString falta =
        QStringLiteral(
            "Falta capturar la contraseña de %1 para el servidor %2 (NINGUNA); la que se haya guardado "
            "para otro servidor no se usa con este.")
            .arg(usuario, servidor);
    EXPECT_TRUE(v().linea_copia()->text().endsWith(falta)) << v().linea_copia()->text().toStdString();
    const ConfigSMTP ahora = SettingsService().cargar().smtp;
    ASSERT_EQ(ahora.puerto, puerto);
    // Nothing is stored under the imported server settings, so no password was copied over.
    EXPECT_EQ(SettingsService().leer_password(ahora, usuario), std::nullopt);

    // The test stops with the missing-password warning before connecting: the peer records no
    // connection and no login, and the original entry is still stored.
    EXPECT_EQ(probar(), QStringLiteral("Aviso: ") + falta);
    EXPECT_FALSE(v().probando());
    EXPECT_TRUE(srv.eventos(QStringLiteral("auth")).empty());
    EXPECT_TRUE(srv.eventos(QStringLiteral("conexion")).empty());
    EXPECT_EQ(SettingsService().leer_password(propio, usuario),
              std::optional<QString>(QStringLiteral("la del despacho")));
    SettingsService().borrar_password(propio, usuario);
}

// "Guardar cambios" covers the notice being edited: it is saved with the
// rest, or, emptied, the screen says it was not instead of claiming success.
TEST_F(Ajustes_, GuardarCambiosIncluyeElAvisoEditadoONoDiceGuardado) {
    campo("servidor")->setText(QStringLiteral("smtp.orlesa.mx"));
    campo("remitente")->setText(QStringLiteral("envios@orlesa.mx"));
    campo("aviso_titulo")->setText(QStringLiteral("AVISO"));
    hijo<QPlainTextEdit>(v(), "aviso_texto")->setPlainText(QStringLiteral("Texto propio del despacho."));
    // "Guardar cambios" also saves the notice title and text, and afterwards nothing is pending.
    v().guardar();
    EXPECT_EQ(linea(v().mensaje()), QStringLiteral("Exito: Ajustes guardados."));
    EXPECT_EQ(AvisoService().cargar().texto, QStringLiteral("Texto propio del despacho."));
    EXPECT_EQ(AvisoService().cargar().titulo, QStringLiteral("AVISO"));
    EXPECT_FALSE(v().hay_cambios());

    campo("aviso_titulo")->clear();
    hijo<QPlainTextEdit>(v(), "aviso_texto")->clear();
    // An emptied notice is not saved. The screen warns instead of claiming success and keeps the
    // edit pending, so leaving asks; with no answer queued, leaving is refused.
    v().guardar();
    EXPECT_EQ(v().mensaje()->tipo(), TipoMensaje::AVISO);
    EXPECT_TRUE(v().mensaje()->text().startsWith(QStringLiteral("Se guardó todo menos el aviso")));
    EXPECT_EQ(AvisoService().cargar().texto, QStringLiteral("Texto propio del despacho."));
    EXPECT_TRUE(v().hay_cambios());  // still pending, and leaving asks
    EXPECT_FALSE(v().puede_salir());
}

// Leaving with edits asks; "No" keeps them, "Sí" shows what is stored.
TEST_F(Ajustes_, SalirConCambiosPreguntaYAlAceptarVuelveALoGuardado) {
    guardar_smtp(QStringLiteral("smtp.orlesa.mx"));
    EXPECT_FALSE(v().hay_cambios());
    EXPECT_TRUE(v().puede_salir());
    EXPECT_TRUE(m_dialogos->vistos.isEmpty());
    // Both fields count as edits, including the password. No keeps the typed text; Yes reloads
    // what is stored, which empties the password field and clears pending changes.
    for (const char* nombre : {"servidor", "contrasena"}) {
        campo(nombre)->setText(QStringLiteral("otro.mx"));
        EXPECT_TRUE(v().hay_cambios()) << nombre;
        m_dialogos->respuestas.enqueue(false);
        EXPECT_FALSE(v().puede_salir()) << nombre;
        EXPECT_EQ(campo(nombre)->text(), QStringLiteral("otro.mx"));
        m_dialogos->respuestas.enqueue(true);
        EXPECT_TRUE(v().puede_salir()) << nombre;
        EXPECT_EQ(m_dialogos->ultimo(QStringLiteral("preguntar")).titulo, QStringLiteral("Cambios sin guardar"));
        EXPECT_EQ(campo("servidor")->text(), QStringLiteral("smtp.orlesa.mx"));
        EXPECT_TRUE(campo("contrasena")->text().isEmpty());
        EXPECT_FALSE(v().hay_cambios());
    }
    // Rule fields count as edits too, and saving clears them.
    numero("dias_CSF")->setValue(numero("dias_CSF")->value() + 1);
    EXPECT_TRUE(v().hay_cambios());
    v().guardar();
    EXPECT_FALSE(v().hay_cambios());
}

TEST_F(Ajustes_, MantenimientoDeLaCarpetaDeDatos) {
    // The view's request to open a folder is recorded in escritorio.abiertas, where the test reads
    // it back.
    prueba::EscritorioPrueba escritorio;
    EXPECT_EQ(hijo<QLabel>(v(), "carpeta_datos")->text(),
              QStringLiteral("Carpeta de datos: ") + QDir::toNativeSeparators(data_home()));
    EXPECT_EQ(hijo<QLabel>(v(), "base_datos")->text(),
              QStringLiteral("Base de datos: ") + QDir::toNativeSeparators(db_path()));

    v().respaldar_base();
    EXPECT_EQ(v().mensaje()->tipo(), TipoMensaje::EXITO);
    // The backup path is taken from the success message by cutting off its fixed prefix.
    const QString ruta = v().mensaje()->text().mid(QStringLiteral("Respaldo creado en ").size());
    EXPECT_TRUE(v().mensaje()->text().startsWith(QStringLiteral("Respaldo creado en ")));
    EXPECT_TRUE(QFile::exists(ruta)) << ruta.toStdString();

    v().mensaje()->ocultar();
    // With nothing queued, the question is answered No, so the cache stays and no message appears.
    v().limpiar_cache();  // answered No
    EXPECT_TRUE(v().mensaje()->isHidden());
    EXPECT_EQ(m_dialogos->ultimo().texto,
              QStringLiteral("Se borrará lo que la aplicación recuerda de los PDFs ya leídos. "
                             "Los archivos no se tocan. ¿Continuar?"));
    m_dialogos->respuestas.enqueue(true);
    v().limpiar_cache();
    EXPECT_EQ(linea(v().mensaje()), QStringLiteral("Exito: Caché de documentos vaciada."));

    v().abrir_carpeta_datos();
    ASSERT_EQ(escritorio.abiertas.size(), 1);
    EXPECT_EQ(escritorio.abiertas[0], QUrl::fromLocalFile(data_home()));
}

TEST_F(Ajustes_, LosTextosNombranElAlmacenDeEstaPlataforma) {
#ifdef Q_OS_WIN
    const QString almacen = QStringLiteral("de Windows");
#else
    const QString almacen = QStringLiteral("del sistema");
#endif
    EXPECT_EQ(hijo<QLabel>(v(), "SubtituloVista")->text(),
              QStringLiteral("La contraseña del correo se guarda en el almacén de credenciales %1, nunca en la base de "
                             "datos.")
                  .arg(almacen));
    // Nothing is stored in this fresh data folder: the field says so, and where it would go.
    EXPECT_EQ(campo("contrasena")->placeholderText(), QStringLiteral("(sin contraseña guardada)"));
    EXPECT_EQ(campo("contrasena")->toolTip(),
              QStringLiteral("Al guardar, la contraseña queda en el almacén de credenciales %1.").arg(almacen));
    bool en_copia = false;
    // The note about the exported copy is found by the start of its text, among all labels of the
    // screen.
    for (const QLabel* l : v().findChildren<QLabel*>())
        en_copia |= l->text().startsWith(
            QStringLiteral("No incluye la contraseña: esa vive en el almacén de credenciales %1, ").arg(almacen));
    EXPECT_TRUE(en_copia);
}

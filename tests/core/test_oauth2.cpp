// Signing in with an OAuth2 account and sending with XOAUTH2, against the
// local authorization server (tests/peers/servidor_oauth.py), the SMTP peer
// that accepts only its tokens, and the real credential store.
#include "app/config.h"
#include "app/core/envio.h"
#include "app/core/historial.h"
#include "app/core/oauth2.h"
#include "app/core/settings.h"
#include "app/data/db.h"
#include "app/io/paquete_configuracion.h"
#include "app/log.h"
#include "tests/support/almacen.h"
#include "tests/support/datos_prueba.h"
#include "tests/support/servidor_oauth.h"
#include "tests/support/servidor_smtp.h"

#include <gtest/gtest.h>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QThread>
#include <QUrlQuery>

using namespace tessivo;
using tessivo::pruebas::ServidorOAuth;
using tessivo::pruebas::ServidorSMTP;
using Modo = tessivo::pruebas::ServidorSMTP::Modo;

namespace {

const QString VOLVER_A_INICIAR = QStringLiteral("Inicie sesión de nuevo en Ajustes");

class OAuth2 : public pruebas::ConBase {
protected:
    void SetUp() override {
        pruebas::ConBase::SetUp();
        TESSIVO_REQUIERE_ALMACEN();
        log::configurar_log(false);
        olvidar_tokens_en_memoria();
    }
    void TearDown() override {
        SettingsService().borrar_sesion_oauth2(m_cuenta);
        olvidar_tokens_en_memoria();
        log::cerrar_log();
    }

    // Settings that send through `srv` signing in at `auth` as this test's account.
    Ajustes ajustes(const ServidorOAuth& auth, const ServidorSMTP& srv) const {
        Ajustes a;
        a.smtp = auth.config(srv.config(Modo::STARTTLS, /*tiempo_espera=*/5));
        a.smtp.usuario = m_cuenta;
        a.limites.pausa_segundos = 0;
        a.limites.reintentos = 0;
        return a;
    }

    // Both peers have a CA of their own.
    static QList<QSslCertificate> autoridades(const ServidorOAuth& auth, const ServidorSMTP& srv) {
        return auth.certificados_ca() + srv.certificados_ca();
    }

    // The whole sign-in, the peer standing in for the browser: (ok, message).
    static std::pair<bool, QString> iniciar_sesion(const ConfigSMTP& c, const ServidorOAuth& auth) {
        InicioSesionOAuth2 inicio(c);
        inicio.confiar_solo_en(auth.certificados_ca());
        inicio.al_abrir_navegador(auth.navegador());
        QSignalSpy terminado(&inicio, &InicioSesionOAuth2::terminado);
        inicio.iniciar();
        if (terminado.isEmpty() && !terminado.wait(30000)) return {false, QStringLiteral("(sin respuesta)")};
        return {terminado[0][0].toBool(), terminado[0][1].toString()};
    }

    std::unique_ptr<SendService> servicio(const Ajustes& a, const ServidorOAuth& auth, const ServidorSMTP& srv) const {
        auto s = std::make_unique<SendService>(a);
        s->confiar_solo_en(autoridades(auth, srv));
        return s;
    }

    static std::vector<PreparadoEnvio> mensajes(const SendService& s, int n) {
        std::vector<FilaValidacion> filas;
        for (int i = 1; i <= n; ++i) {
            FilaValidacion f;
            f.rfc = QStringLiteral("ABC%1").arg(i, 9, 10, QLatin1Char('0'));
            f.razon_social = QStringLiteral("Cliente %1 SA de CV").arg(i);
            f.correos = {QStringLiteral("cliente%1@ejemplo.mx").arg(i)};
            filas.push_back(f);
        }
        Plantilla p;
        p.nombre = QStringLiteral("Mensual");
        p.asunto = QStringLiteral("Documentos de {{ razon_social }}");
        p.cuerpo_html = QStringLiteral("<p>Saludos.</p>");
        return s.preparar(filas, p);
    }

    static std::vector<QJsonObject> logins(const ServidorSMTP& srv) {
        std::vector<QJsonObject> r;
        for (const auto& e : srv.eventos(QStringLiteral("auth"))) r.push_back(e.datos);
        return r;
    }

    // Both peers, the SMTP one accepting the other's tokens for this test's account.
    ::testing::AssertionResult arrancar(pruebas::OpcionesServidorOAuth opciones = {}) {
        m_auth = std::make_unique<ServidorOAuth>(opciones);
        if (!m_auth->iniciado()) return ::testing::AssertionFailure() << m_auth->error().toStdString();
        m_srv = std::make_unique<ServidorSMTP>(m_auth->opciones_smtp(m_cuenta));
        if (!m_srv->iniciado()) return ::testing::AssertionFailure() << m_srv->error().toStdString();
        return ::testing::AssertionSuccess();
    }

    const QString m_cuenta = pruebas::cuenta_de_prueba("oauth2");
    std::unique_ptr<ServidorOAuth> m_auth;
    std::unique_ptr<ServidorSMTP> m_srv;
};

}  // namespace

TEST_F(OAuth2, SeIniciaSesionSinPersonaSeEnviaConXoauth2YLosTokensNoQuedanEnDisco) {
    ASSERT_TRUE(arrancar());
    ServidorOAuth& auth = *m_auth;
    ServidorSMTP& srv = *m_srv;
    const Ajustes a = ajustes(auth, srv);
    SettingsService().guardar(a);

    const auto [ok, mensaje] = iniciar_sesion(a.smtp, auth);
    ASSERT_TRUE(ok) << mensaje.toStdString();
    EXPECT_EQ(mensaje, QStringLiteral("Sesión iniciada como %1.").arg(m_cuenta));
    // The peer redirected only a PKCE S256 request with a loopback address,
    // and issued tokens only for the matching verifier and redirect address.
    const auto autorizacion = auth.peticiones()[0][QStringLiteral("parametros")].toObject();
    EXPECT_EQ(autorizacion[QStringLiteral("code_challenge_method")].toString(), QStringLiteral("S256"));
    EXPECT_EQ(autorizacion[QStringLiteral("login_hint")].toString(), m_cuenta);
    ASSERT_EQ(auth.peticiones_token(QStringLiteral("authorization_code")).size(), 1u);
    EXPECT_EQ(auth.peticiones_token(QStringLiteral("authorization_code"))[0][QStringLiteral("resultado")].toString(),
              QStringLiteral("emitido"));
    EXPECT_TRUE(ServicioOAuth2(a.smtp).sesion_guardada());

    auto s = servicio(a, auth, srv);
    const ResumenEnvio r = s->enviar_lote(mensajes(*s, 2));
    EXPECT_EQ(r.exitosos, 2) << (r.errores.empty() ? std::string() : r.errores[0].second.toStdString());
    ASSERT_EQ(srv.mensajes().size(), 2u);
    EXPECT_EQ(srv.mensajes()[0].usuario, m_cuenta);
    // One session, the sign-in's own token: nothing renewed while it is fresh.
    const auto l = logins(srv);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_EQ(l[0][QStringLiteral("mecanismo")].toString(), QStringLiteral("XOAUTH2"));
    EXPECT_EQ(l[0][QStringLiteral("origen")].toString(), QStringLiteral("codigo"));
    EXPECT_TRUE(auth.peticiones_token(QStringLiteral("refresh_token")).empty());

    // The package carries how the account signs in, never a token; nor do
    // the database or the log keep one.
    const QString paquete = paquete_configuracion::exportar(m_datos.ruta(QStringLiteral("copia.tvcfg")));
    const ConfiguracionImportada leida = paquete_configuracion::leer(paquete);
    ASSERT_TRUE(leida.smtp.has_value());
    EXPECT_EQ(leida.smtp->autenticacion, AutenticacionSMTP::OAUTH2);
    EXPECT_EQ(leida.smtp->oauth2.client_id, a.smtp.oauth2.client_id);
    log::cerrar_log();
    const QStringList tokens = auth.tokens_emitidos();
    ASSERT_EQ(tokens.size(), 2);
    int revisados = 0;
    QDirIterator it(m_datos.ruta(), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << f.fileName().toStdString();
        const QByteArray bytes = f.readAll();
        for (const QString& t : tokens)
            EXPECT_FALSE(bytes.contains(t.toUtf8())) << "token en " << f.fileName().toStdString();
        ++revisados;
    }
    EXPECT_TRUE(QFile::exists(db_path()));
    EXPECT_TRUE(QFile::exists(paquete));
    EXPECT_GE(revisados, 3);  // the database, the log and the package at least
}

TEST_F(OAuth2, UnAccesoPorVencerSeRenuevaAntesDelLote) {
    // A short-lived token is renewed once half its life has gone.
    pruebas::OpcionesServidorOAuth breve;
    breve.vida_acceso = 4;
    ASSERT_TRUE(arrancar(breve));
    ServidorOAuth& auth = *m_auth;
    ServidorSMTP& srv = *m_srv;
    const Ajustes a = ajustes(auth, srv);
    ASSERT_TRUE(iniciar_sesion(a.smtp, auth).first);
    QThread::msleep(2500);

    auto s = servicio(a, auth, srv);
    const ResumenEnvio r = s->enviar_lote(mensajes(*s, 1));
    EXPECT_EQ(r.exitosos, 1) << (r.errores.empty() ? std::string() : r.errores[0].second.toStdString());
    EXPECT_EQ(auth.peticiones_token(QStringLiteral("refresh_token")).size(), 1u);
    // The renewed token went in on the first try: no refusal on the way.
    const auto l = logins(srv);
    ASSERT_EQ(l.size(), 1u);
    EXPECT_TRUE(l[0][QStringLiteral("exito")].toBool());
    EXPECT_EQ(l[0][QStringLiteral("origen")].toString(), QStringLiteral("refresh"));

    // Stale again, wanted by two threads at once (a batch and a connection
    // test): one renewal, the same token for both.
    QThread::msleep(2500);
    QString t1, t2;
    ServicioOAuth2 servicio_(a.smtp);
    servicio_.confiar_solo_en(auth.certificados_ca());
    std::unique_ptr<QThread> h1(QThread::create([&] { t1 = servicio_.token_de_acceso(); }));
    std::unique_ptr<QThread> h2(QThread::create([&] { t2 = servicio_.token_de_acceso(); }));
    h1->start();
    h2->start();
    ASSERT_TRUE(h1->wait(30000) && h2->wait(30000));
    EXPECT_FALSE(t1.isEmpty());
    EXPECT_EQ(t1, t2);
    EXPECT_EQ(auth.peticiones_token(QStringLiteral("refresh_token")).size(), 2u);
}

TEST_F(OAuth2, Un535RenuevaElTokenUnaVezYReintenta) {
    ASSERT_TRUE(arrancar());
    ServidorOAuth& auth = *m_auth;
    ServidorSMTP& srv = *m_srv;
    const Ajustes a = ajustes(auth, srv);
    ASSERT_TRUE(iniciar_sesion(a.smtp, auth).first);
    auth.caducar_accesos();  // revoked at the provider; the program still trusts its copy

    auto s = servicio(a, auth, srv);
    const ResumenEnvio r = s->enviar_lote(mensajes(*s, 2));
    EXPECT_EQ(r.exitosos, 2) << (r.errores.empty() ? std::string() : r.errores[0].second.toStdString());
    const auto l = logins(srv);
    ASSERT_EQ(l.size(), 2u);
    EXPECT_FALSE(l[0][QStringLiteral("exito")].toBool());
    EXPECT_TRUE(l[0][QStringLiteral("respuesta_vacia")].toBool());  // the error challenge was answered
    EXPECT_TRUE(l[1][QStringLiteral("exito")].toBool());
    EXPECT_EQ(l[1][QStringLiteral("origen")].toString(), QStringLiteral("refresh"));
    EXPECT_EQ(srv.eventos(QStringLiteral("conexion")).size(), 1u);  // retried within the same session
    EXPECT_EQ(auth.peticiones_token(QStringLiteral("refresh_token")).size(), 1u);
}

TEST_F(OAuth2, UnaRenovacionRechazadaPideIniciarSesionYNoEnviaNada) {
    for (const bool token_en_memoria : {false, true}) {
        SCOPED_TRACE(token_en_memoria ? "el servidor rechaza el token en memoria" : "sin token en memoria");
        ASSERT_TRUE(arrancar());
        ServidorOAuth& auth = *m_auth;
        ServidorSMTP& srv = *m_srv;
        const Ajustes a = ajustes(auth, srv);
        ASSERT_TRUE(iniciar_sesion(a.smtp, auth).first);
        auth.caducar_accesos();
        auth.rechazar_renovaciones(true);
        if (!token_en_memoria) olvidar_tokens_en_memoria();  // as after the program restarts

        auto s = servicio(a, auth, srv);
        const auto preparados = mensajes(*s, 3);
        if (token_en_memoria) {
            // Refused at the server, then refused a renewal: the batch stops at its first message.
            const ResumenEnvio r = s->enviar_lote(preparados);
            EXPECT_TRUE(r.login_rechazado);
            EXPECT_TRUE(r.motivo_detencion().startsWith(
                QStringLiteral("El envío se detuvo porque el servidor rechazó el inicio de sesión de la cuenta")));
            EXPECT_EQ(std::tuple(r.exitosos, r.fallidos), std::tuple(0, 3));
            ASSERT_FALSE(r.errores.empty());
            EXPECT_TRUE(r.errores[0].second.contains(VOLVER_A_INICIAR)) << r.errores[0].second.toStdString();
            EXPECT_EQ(logins(srv).size(), 1u);
        } else {
            // Renewed before the batch: it never starts, nothing is recorded.
            try {
                s->enviar_lote(preparados);
                ADD_FAILURE() << "el lote no debía empezar";
            } catch (const ErrorOAuth2& e) {
                EXPECT_TRUE(e.mensaje().contains(VOLVER_A_INICIAR)) << e.mensaje().toStdString();
                EXPECT_TRUE(e.mensaje().contains(m_cuenta));
            }
            EXPECT_TRUE(srv.eventos(QStringLiteral("conexion")).empty());
            EXPECT_TRUE(HistoryService(a).listar().empty());
        }
        EXPECT_TRUE(srv.mensajes().empty());
        // The test send says the same, without connecting either.
        const correo::ResultadoEnvio prueba = s->enviar_prueba(preparados[0]);
        EXPECT_FALSE(prueba.exito);
        EXPECT_TRUE(prueba.error.value_or(QString()).contains(VOLVER_A_INICIAR));
        olvidar_tokens_en_memoria();
    }
}

// Two processes renew a rotating session at once: the provider refuses the
// one that came second with the token both had read, but the store already
// holds the one the first got. The session is fine and the loser uses it.
TEST_F(OAuth2, UnaRenovacionPerdidaFrenteAOtroProcesoUsaLaSesionQueEsteGuardo) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "el par de prueba guarda la sesión renovada con secret-tool, en el almacén de Linux";
#endif
    ASSERT_TRUE(arrancar());
    ServidorOAuth& auth = *m_auth;
    ServidorSMTP& srv = *m_srv;
    const Ajustes a = ajustes(auth, srv);
    ASSERT_TRUE(iniciar_sesion(a.smtp, auth).first);
    const QString antes = SettingsService().consultar_sesion_oauth2(m_cuenta).password.value_or(QString());
    olvidar_tokens_en_memoria();
    auth.otro_proceso_renueva(QString::fromUtf8(SERVICIO_CREDENCIALES) + QStringLiteral("/OAuth2"), m_cuenta);

    ServicioOAuth2 oauth(a.smtp);
    oauth.confiar_solo_en(auth.certificados_ca());
    QString token;
    EXPECT_NO_THROW(token = oauth.token_de_acceso());
    EXPECT_FALSE(token.isEmpty());
    const auto renovaciones = auth.peticiones_token(QStringLiteral("refresh_token"));
    ASSERT_EQ(renovaciones.size(), 2u);
    EXPECT_NE(renovaciones[0][QStringLiteral("resultado")].toString(), QStringLiteral("emitido"));
    EXPECT_EQ(renovaciones[1][QStringLiteral("resultado")].toString(), QStringLiteral("emitido"));
    // The store moved on with the renewal, past both earlier tokens.
    const QString despues = SettingsService().consultar_sesion_oauth2(m_cuenta).password.value_or(QString());
    EXPECT_FALSE(despues.isEmpty());
    EXPECT_NE(despues, antes);
    // And a batch goes out with it.
    olvidar_tokens_en_memoria();
    auto s = servicio(a, auth, srv);
    const ResumenEnvio r = s->enviar_lote(mensajes(*s, 1));
    EXPECT_EQ(r.exitosos, 1) << (r.errores.empty() ? std::string() : r.errores[0].second.toStdString());
    olvidar_tokens_en_memoria();
}

// A browser logged into another mailbox signs that one in: the sign-in says
// so, names both accounts and keeps no session; the right one then works.
TEST_F(OAuth2, OtraCuentaEnElNavegadorSeDiceYNoSeGuardaLaSesion) {
    ASSERT_TRUE(arrancar());
    ServidorOAuth& auth = *m_auth;
    const Ajustes a = ajustes(auth, *m_srv);
    SettingsService().borrar_sesion_oauth2(m_cuenta);
    auth.firmar_como(QStringLiteral("Otra.Persona@Ejemplo.mx"));
    const auto [ok, mensaje] = iniciar_sesion(a.smtp, auth);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(mensaje.startsWith(QStringLiteral("Se inició sesión con la cuenta otra.persona@ejemplo.mx, pero el "
                                                  "usuario configurado es %1")
                                       .arg(m_cuenta)))
        << mensaje.toStdString();
    EXPECT_FALSE(SettingsService().consultar_sesion_oauth2(m_cuenta).password.has_value());

    // The configured account itself, in other letter case, is the same account.
    auth.firmar_como(m_cuenta.toUpper());
    EXPECT_TRUE(iniciar_sesion(a.smtp, auth).first);
    EXPECT_TRUE(SettingsService().consultar_sesion_oauth2(m_cuenta).password.has_value());
    olvidar_tokens_en_memoria();
}

TEST_F(OAuth2, UnaRespuestaConOtroStateSeDescarta) {
    ServidorOAuth auth;
    ASSERT_TRUE(auth.iniciado()) << auth.error().toStdString();
    auth.responder_con_otro_estado(true);
    ConfigSMTP c = auth.config(ConfigSMTP{});
    c.usuario = m_cuenta;
    const auto [ok, mensaje] = iniciar_sesion(c, auth);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(mensaje.contains(QStringLiteral("no corresponde a este inicio de sesión"))) << mensaje.toStdString();
    EXPECT_TRUE(auth.peticiones_token(QStringLiteral("authorization_code")).empty());
    EXPECT_FALSE(ServicioOAuth2(c).sesion_guardada());
}

TEST_F(OAuth2, CancelarOAgotarLaEsperaCierraElPuertoLocal) {
    ServidorOAuth auth;
    ASSERT_TRUE(auth.iniciado()) << auth.error().toStdString();
    ConfigSMTP c = auth.config(ConfigSMTP{});
    c.usuario = m_cuenta;
    for (const bool cancelar : {true, false}) {
        SCOPED_TRACE(cancelar ? "cancelado" : "tiempo agotado");
        InicioSesionOAuth2 inicio(c);
        QUrl regreso;
        // Nobody answers in the browser.
        inicio.al_abrir_navegador([&](const QUrl& url) {
            regreso = QUrl(QUrlQuery(url).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
        });
        if (!cancelar) inicio.fijar_espera(300);
        QSignalSpy terminado(&inicio, &InicioSesionOAuth2::terminado);
        inicio.iniciar();
        ASSERT_EQ(regreso.host(), QStringLiteral("127.0.0.1"));
        QTcpSocket antes;
        antes.connectToHost(QStringLiteral("127.0.0.1"), quint16(regreso.port()));
        EXPECT_TRUE(antes.waitForConnected(2000));
        antes.abort();

        if (cancelar) inicio.cancelar();
        ASSERT_TRUE(!terminado.isEmpty() || terminado.wait(5000));
        EXPECT_FALSE(terminado[0][0].toBool());
        EXPECT_EQ(terminado[0][1].toString().startsWith(QStringLiteral("Se canceló el inicio de sesión")), cancelar)
            << terminado[0][1].toString().toStdString();
        EXPECT_FALSE(inicio.en_curso());
        QTcpSocket despues;
        despues.connectToHost(QStringLiteral("127.0.0.1"), quint16(regreso.port()));
        EXPECT_FALSE(despues.waitForConnected(2000));
    }
}

TEST_F(OAuth2, ElPuertoLocalCortaUnaPeticionSinFin) {
    ServidorOAuth auth;
    ASSERT_TRUE(auth.iniciado()) << auth.error().toStdString();
    ConfigSMTP c = auth.config(ConfigSMTP{});
    c.usuario = m_cuenta;
    InicioSesionOAuth2 inicio(c);
    inicio.confiar_solo_en(auth.certificados_ca());
    QUrl direccion;
    inicio.al_abrir_navegador([&](const QUrl& url) { direccion = url; });
    QSignalSpy terminado(&inicio, &InicioSesionOAuth2::terminado);
    inicio.iniciar();
    const QUrl regreso(QUrlQuery(direccion).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    ASSERT_EQ(regreso.host(), QStringLiteral("127.0.0.1"));

    // Another local program sends an address that never ends: the program
    // drops it after a few kilobytes, long before the idle time-out.
    QTcpSocket hostil;
    hostil.connectToHost(QStringLiteral("127.0.0.1"), quint16(regreso.port()));
    ASSERT_TRUE(hostil.waitForConnected(2000));
    hostil.write("GET /?code=");
    const QByteArray trozo(64 * 1024, 'a');
    QElapsedTimer reloj;
    reloj.start();
    qint64 enviados = 0;
    while (hostil.state() == QAbstractSocket::ConnectedState && reloj.elapsed() < 5000) {
        if (hostil.bytesToWrite() < trozo.size() && enviados < 64 * 1024 * 1024) enviados += hostil.write(trozo);
        hostil.waitForBytesWritten(20);
        QCoreApplication::processEvents();
    }
    EXPECT_NE(hostil.state(), QAbstractSocket::ConnectedState) << enviados << " bytes enviados";
    const QByteArray respuesta = hostil.isOpen() ? hostil.readAll() : QByteArray();
    if (!respuesta.isEmpty()) {
        EXPECT_TRUE(respuesta.startsWith("HTTP/1.0 431")) << respuesta.left(80).toStdString();
    }
    EXPECT_TRUE(terminado.isEmpty());

    // The browser's real answer still completes the sign-in.
    auth.navegador()(direccion);
    ASSERT_TRUE(!terminado.isEmpty() || terminado.wait(30000));
    EXPECT_TRUE(terminado[0][0].toBool()) << terminado[0][1].toString().toStdString();
    olvidar_tokens_en_memoria();
}

TEST_F(OAuth2, ElSecretoDeLaAplicacionVaAlCanjearYAlRenovar) {
    // Google asks for the desktop application's client secret with every token.
    pruebas::OpcionesServidorOAuth con_secreto;
    con_secreto.client_id = pruebas::cuenta_de_prueba("aplicacion");
    con_secreto.client_secret = QStringLiteral("secreto-de-la-aplicacion");
    ASSERT_TRUE(arrancar(con_secreto));
    ConfigSMTP c = m_auth->config(ConfigSMTP{});
    c.usuario = m_cuenta;
    c.oauth2.proveedor = ProveedorOAuth2::GOOGLE;

    const auto [sin, mensaje] = iniciar_sesion(c, *m_auth);
    EXPECT_FALSE(sin);
    EXPECT_EQ(mensaje,
              QStringLiteral("El proveedor rechazó entregar el acceso: invalid_client: client_secret ausente o "
                             "incorrecto."));

    SettingsService().guardar_secreto_aplicacion(con_secreto.client_id, con_secreto.client_secret);
    EXPECT_TRUE(iniciar_sesion(c, *m_auth).first);
    ServicioOAuth2 servicio(c);
    servicio.confiar_solo_en(m_auth->certificados_ca());
    EXPECT_FALSE(servicio.token_de_acceso(/*forzar=*/true).isEmpty());
    SettingsService().borrar_secreto_aplicacion(con_secreto.client_id);
    const auto renovaciones = m_auth->peticiones_token(QStringLiteral("refresh_token"));
    ASSERT_EQ(renovaciones.size(), 1u);
    EXPECT_EQ(renovaciones[0][QStringLiteral("resultado")].toString(), QStringLiteral("emitido"));
}

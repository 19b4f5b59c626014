// Settings read from and written to the config table, and the SMTP password
// in the real credential store (gnome-keyring under D-Bus, as ./scripts/test
// sets it up).
#include "app/core/settings.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "tests/support/almacen.h"
#include "tests/support/entorno.h"

#include <gtest/gtest.h>
#include <QCoreApplication>
#include <QThread>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

class Ajustes_ : public ConDatos {
protected:
    void SetUp() override { init_db(); }
    static void fijar(const std::map<QString, QString>& pares) {
        session_scope([&](Sesion& s) { ConfigRepo(s).fijar_varios(pares); });
    }
    static std::map<QString, QString> todos() {
        return session_lectura([](Sesion& s) { return ConfigRepo(s).todos(); });
    }
};

TEST_F(Ajustes_, BaseVaciaDaTodosLosValoresDeFabrica) {
    const Ajustes a = SettingsService().cargar();
    EXPECT_EQ(a.smtp.host, QString());
    EXPECT_EQ(a.smtp.puerto, 587);
    EXPECT_EQ(a.smtp.seguridad, QStringLiteral("STARTTLS"));
    EXPECT_EQ(a.smtp.tiempo_espera, 30);
    // With an empty host, the SMTP block reports itself unconfigured.
    EXPECT_FALSE(a.smtp.configurado());
    EXPECT_EQ(a.limites.pausa_segundos, 2.0);
    EXPECT_EQ(a.limites.tope_por_lote, 500);
    EXPECT_EQ(a.limites.reintentos, 2);
    EXPECT_EQ(a.limites.espera_reintento, 5.0);
    EXPECT_EQ(a.limites.aviso_tamano_mb, 10.0);
    ASSERT_EQ(a.vigencia.size(), 4u);
    const std::map<TipoDoc, int> dias{
        {TipoDoc::CSF, 90}, {TipoDoc::OPINION_SAT, 30}, {TipoDoc::OPINION_IMSS, 1}, {TipoDoc::OPINION_INFONAVIT, 30}};
    for (const auto& [tipo, regla] : a.vigencia) {
        EXPECT_EQ(regla.dias_maximos, dias.at(tipo)) << texto(tipo).toStdString();
        EXPECT_FALSE(regla.bloquea);
        EXPECT_EQ(regla.umbral_ambar, 0.8);
    }
    // A type with no rule, such as DESCONOCIDO, gets a 30-day rule that does not block.
    EXPECT_EQ(a.regla(TipoDoc::DESCONOCIDO).dias_maximos, 30);
    EXPECT_FALSE(a.regla(TipoDoc::DESCONOCIDO).bloquea);
    // regla gives the factory CSF days even on an Ajustes that was never loaded.
    EXPECT_EQ(Ajustes{}.regla(TipoDoc::CSF).dias_maximos, 90);
}

TEST_F(Ajustes_, ValoresMalFormadosCaenAlDefectoYLosTextosSeTomanTalCual) {
    // Integers must be plain: "587.0" falls back to 587, while " +45 " is read as 45. Reals accept
    // exponent form, but "nan", empty and non-numeric values fall back to their defaults.
    fijar({{QStringLiteral("smtp.puerto"), QStringLiteral("587.0")},
           {QStringLiteral("smtp.tiempo_espera"), QStringLiteral(" +45 ")},
           {QStringLiteral("smtp.seguridad"), QString()},  // exists, empty: stays empty
           {QStringLiteral("smtp.host"), QStringLiteral(" mail.orlesa.mx ")},
           {QStringLiteral("limites.pausa"), QStringLiteral("1")},
           {QStringLiteral("limites.espera_reintento"), QStringLiteral("2.5e1")},
           {QStringLiteral("limites.aviso_tamano_mb"), QStringLiteral("nan")},
           {QStringLiteral("limites.tope_lote"), QString()},
           {QStringLiteral("limites.reintentos"), QStringLiteral("abc")},
           {QStringLiteral("vigencia.CSF.bloquea"), QStringLiteral("Sí")},
           {QStringLiteral("vigencia.OPINION_SAT.bloquea"), QStringLiteral(" TRUE ")},
           {QStringLiteral("vigencia.OPINION_IMSS.bloquea"), QStringLiteral("2")},
           {QStringLiteral("vigencia.OPINION_INFONAVIT.bloquea"), QString()},
           {QStringLiteral("vigencia.CSF.dias"), QStringLiteral("-5")},
           {QStringLiteral("vigencia.CSF.umbral_ambar"), QStringLiteral("0.5")}});
    const Ajustes a = SettingsService().cargar();
    EXPECT_EQ(a.smtp.puerto, 587);
    EXPECT_EQ(a.smtp.tiempo_espera, 45);
    EXPECT_EQ(a.smtp.seguridad, QString());
    // Text values are kept as stored, spaces included. Only numbers and booleans tolerate
    // surrounding spaces.
    EXPECT_EQ(a.smtp.host, QStringLiteral(" mail.orlesa.mx "));
    EXPECT_EQ(a.limites.pausa_segundos, 1.0);
    EXPECT_EQ(a.limites.espera_reintento, 25.0);
    EXPECT_EQ(a.limites.aviso_tamano_mb, 10.0);
    EXPECT_EQ(a.limites.tope_por_lote, 500);
    EXPECT_EQ(a.limites.reintentos, 2);
    EXPECT_TRUE(a.vigencia.at(TipoDoc::CSF).bloquea);
    EXPECT_TRUE(a.vigencia.at(TipoDoc::OPINION_SAT).bloquea);
    EXPECT_FALSE(a.vigencia.at(TipoDoc::OPINION_IMSS).bloquea);
    EXPECT_FALSE(a.vigencia.at(TipoDoc::OPINION_INFONAVIT).bloquea);
    // A negative day count is kept as read, because no range check applies on load.
    EXPECT_EQ(a.vigencia.at(TipoDoc::CSF).dias_maximos, -5);
    EXPECT_EQ(a.vigencia.at(TipoDoc::CSF).umbral_ambar, 0.5);

    EXPECT_EQ(entero_de_texto(std::nullopt, 7), 7);
    // The fallback is used both for a missing value and for a decimal written where an integer is
    // expected.
    EXPECT_EQ(entero_de_texto(QStringLiteral("5.0"), 7), 7);
    EXPECT_FALSE(booleano_de_texto(QStringLiteral("no"), true));
    EXPECT_TRUE(booleano_de_texto(QStringLiteral("yes"), false));
    // An empty string is neither true nor false, so the fallback wins.
    EXPECT_TRUE(booleano_de_texto(QString(), true));
}

TEST_F(Ajustes_, GuardarEscribeRealesConFraccionYRespetaLasClavesAjenas) {
    // A fractional part is written even for whole numbers, enough digits are kept to read back the
    // same double (0.1 + 0.2 keeps seventeen), and 1e8 stays out of exponent form.
    EXPECT_EQ(texto_de_real(2.0), QStringLiteral("2.0"));
    EXPECT_EQ(texto_de_real(0.8), QStringLiteral("0.8"));
    EXPECT_EQ(texto_de_real(0.1 + 0.2), QStringLiteral("0.30000000000000004"));
    EXPECT_EQ(texto_de_real(1e8), QStringLiteral("100000000.0"));

    // Two keys stored beforehand: a rule key the saved Ajustes does not set, and a key the service
    // does not own.
    fijar({{QStringLiteral("vigencia.OPINION_SAT.dias"), QStringLiteral("15")},
           {QStringLiteral("firma.ancho"), QStringLiteral("600")}});
    Ajustes a;
    a.smtp.host = QStringLiteral("smtp.orlesa.mx");
    a.smtp.puerto = 465;
    a.smtp.seguridad = QStringLiteral("SSL");
    a.smtp.usuario = QStringLiteral("envios@orlesa.mx");
    a.smtp.remitente = QStringLiteral("envios@orlesa.mx");
    a.smtp.nombre_visible = QStringLiteral("Despacho Orlesa");
    a.limites.pausa_segundos = 2;
    a.limites.espera_reintento = 7.25;
    a.vigencia[TipoDoc::CSF] = ReglaVigencia{60, true, 0.75};
    // A rule for DESCONOCIDO is set to show it is not written.
    a.vigencia[TipoDoc::DESCONOCIDO] = ReglaVigencia{5, true, 0.5};
    SettingsService().guardar(a);

    const auto t = todos();
    EXPECT_EQ(t.at(QStringLiteral("smtp.puerto")), QStringLiteral("465"));
    EXPECT_EQ(t.at(QStringLiteral("limites.pausa")), QStringLiteral("2.0"));
    EXPECT_EQ(t.at(QStringLiteral("limites.aviso_tamano_mb")), QStringLiteral("10.0"));
    // Booleans are stored as "1".
    EXPECT_EQ(t.at(QStringLiteral("vigencia.CSF.bloquea")), QStringLiteral("1"));
    EXPECT_EQ(t.at(QStringLiteral("vigencia.CSF.umbral_ambar")), QStringLiteral("0.75"));
    // Unset text fields are still written, as empty strings.
    EXPECT_EQ(t.at(QStringLiteral("smtp.responder_a")), QString());
    // Only rules present in vigencia are written, so the stored OPINION_SAT days survive and its
    // bloquea key is never created.
    EXPECT_EQ(t.at(QStringLiteral("vigencia.OPINION_SAT.dias")), QStringLiteral("15"));
    EXPECT_EQ(t.count(QStringLiteral("vigencia.OPINION_SAT.bloquea")), 0u);
    EXPECT_EQ(t.count(QStringLiteral("vigencia.DESCONOCIDO.dias")), 0u);
    EXPECT_EQ(t.at(QStringLiteral("firma.ancho")), QStringLiteral("600"));
    // The SMTP password never reaches the config table.
    for (const auto& [clave, valor] : t) EXPECT_FALSE(clave.contains(QLatin1String("password")));

    const Ajustes b = SettingsService().cargar();
    EXPECT_EQ(b.smtp.host, a.smtp.host);
    EXPECT_EQ(b.smtp.nombre_visible, a.smtp.nombre_visible);
    // 7.25 survives the write and read as text unchanged.
    EXPECT_EQ(b.limites.espera_reintento, 7.25);
    EXPECT_EQ(b.vigencia.at(TipoDoc::CSF).dias_maximos, 60);
    EXPECT_EQ(b.vigencia.at(TipoDoc::OPINION_SAT).dias_maximos, 15);
    // OPINION_IMSS was never stored, so it loads its factory single day.
    EXPECT_EQ(b.vigencia.at(TipoDoc::OPINION_IMSS).dias_maximos, 1);
}

TEST(PuertoYSeguridad, SoloLasParejasQueNoHablanEntreSiDanAdvertencia) {
    // Security is compared ignoring case, and the warning quotes it uppercased. An empty security
    // on 465 warns as well, quoting an empty name.
    EXPECT_TRUE(revisar_puerto_y_seguridad(465, QStringLiteral("starttls")).contains(QStringLiteral("«STARTTLS»")));
    EXPECT_TRUE(revisar_puerto_y_seguridad(465, QString()).contains(QStringLiteral("Con «» la conexión")));
    EXPECT_TRUE(revisar_puerto_y_seguridad(465, QStringLiteral("ssl")).isEmpty());
    EXPECT_TRUE(revisar_puerto_y_seguridad(587, QStringLiteral("SSL")).startsWith(QStringLiteral("El puerto 587")));
    EXPECT_TRUE(revisar_puerto_y_seguridad(587, QStringLiteral("NINGUNA")).isEmpty());
    // Port 25 with SSL draws no warning.
    EXPECT_TRUE(revisar_puerto_y_seguridad(25, QStringLiteral("SSL")).isEmpty());
}

// ---------------------------------------------------------------- credential store

class Credenciales : public ConDatos {};

// Builds an SMTP config from host, port and security. Login and the other fields keep their
// defaults.
ConfigSMTP servidor(const char* host, int puerto = 587, const char* seguridad = "STARTTLS") {
    ConfigSMTP c;
    c.host = QString::fromLatin1(host);
    c.puerto = puerto;
    c.seguridad = QString::fromLatin1(seguridad);
    return c;
}
// The server the credential tests store their passwords under.
const ConfigSMTP PROPIO = servidor("smtp.orlesa.mx");

TEST_F(Credenciales, GuardaReemplazaLeeYBorraPorCuenta) {
    TESSIVO_REQUIERE_ALMACEN();
    const SettingsService s;
    const QString uno = cuenta_de_prueba("envios");
    const QString dos = cuenta_de_prueba("otro");
    s.guardar_password(PROPIO, uno, QStringLiteral("primera"));
    // A second save for the same account replaces the first. The value with non-ASCII letters and
    // an emoji must read back intact.
    s.guardar_password(PROPIO, uno, QStringLiteral("contraseña ñ 🔑"));
    s.guardar_password(PROPIO, dos, QStringLiteral("de otro"));
    EXPECT_EQ(s.leer_password(PROPIO, uno), std::optional<QString>(QStringLiteral("contraseña ñ 🔑")));
    EXPECT_EQ(s.leer_password(PROPIO, dos), std::optional<QString>(QStringLiteral("de otro")));
    // Deleting removes only that account's entry and leaves the other one.
    s.borrar_password(PROPIO, uno);
    EXPECT_EQ(s.leer_password(PROPIO, uno), std::nullopt);
    EXPECT_EQ(s.leer_password(PROPIO, dos), std::optional<QString>(QStringLiteral("de otro")));
    s.borrar_password(PROPIO, uno);  // already gone: ignored
    s.borrar_password(PROPIO, dos);
    EXPECT_EQ(s.leer_password(PROPIO, cuenta_de_prueba("nunca-guardada")), std::nullopt);

    // A working store without an entry is no failure: nothing to tell the user.
    const LecturaPassword sin_entrada = s.consultar_password(PROPIO, cuenta_de_prueba("nunca-guardada"));
    EXPECT_EQ(sin_entrada.password, std::nullopt);
    EXPECT_FALSE(sin_entrada.almacen_fallo());
    EXPECT_EQ(sin_entrada.mensaje(), QString());
    s.guardar_password(PROPIO, dos, QStringLiteral("de vuelta"));
    EXPECT_EQ(s.consultar_password(PROPIO, dos).password, std::optional<QString>(QStringLiteral("de vuelta")));
    EXPECT_FALSE(s.consultar_password(PROPIO, dos).almacen_fallo());
    s.borrar_password(PROPIO, dos);
}

TEST_F(Credenciales, FuncionaDesdeUnHiloDeTrabajo) {
    TESSIVO_REQUIERE_ALMACEN();
    std::optional<QString> leida;
    QString fallo;
    // Every call and its exceptions stay inside the thread, and the results are checked only after
    // the wait, so a store call that fails off the main thread is reported as text instead of
    // escaping the thread.
    std::unique_ptr<QThread> hilo(QThread::create([&] {
        try {
            const SettingsService s;
            s.guardar_password(PROPIO, cuenta_de_prueba("hilo"), QStringLiteral("desde el hilo"));
            leida = s.leer_password(PROPIO, cuenta_de_prueba("hilo"));
            s.borrar_password(PROPIO, cuenta_de_prueba("hilo"));
        } catch (const std::exception& e) {
            fallo = mensaje_de(e);
        }
    }));
    hilo->start();
    // Waits up to 60 seconds, so a hung store call fails the test instead of blocking it.
    ASSERT_TRUE(hilo->wait(60000));
    EXPECT_EQ(fallo, QString());
    EXPECT_EQ(leida, std::optional<QString>(QStringLiteral("desde el hilo")));
}

// A password typed for one server is never found for another one: the
// settings (or a package) pointed elsewhere must not hand it over.
TEST_F(Credenciales, LaContrasenaEsDeUnServidorYNoSeEntregaAOtro) {
    TESSIVO_REQUIERE_ALMACEN();
    const SettingsService s;
    const QString u = cuenta_de_prueba("por-servidor");
    s.guardar_password(PROPIO, u, QStringLiteral("clave"));
    struct Caso {
        ConfigSMTP servidor;
        bool la_encuentra;
    };
    // The entry is keyed by host, port and security. Host letter case and surrounding spaces are
    // ignored, and so is the case of the security name.
    const std::vector<Caso> casos{
        {servidor("SMTP.Orlesa.MX "), true},                  // a host's letter case is not another server
        {servidor("smtp.orlesa.mx", 587, "starttls"), true},  // nor the security's
        {servidor("smtp.otro.mx"), false},                    // another host
        {servidor("smtp.orlesa.mx", 2525), false},            // another port
        {servidor("smtp.orlesa.mx", 587, "NINGUNA"), false},  // the same port without encryption
        {servidor("smtp.orlesa.mx", 465, "SSL"), false},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(s.leer_password(c.servidor, u).has_value(), c.la_encuentra)
            << c.servidor.host.toStdString() << ":" << c.servidor.puerto;
    // The same server with another login finds nothing.
    EXPECT_EQ(s.leer_password(PROPIO, cuenta_de_prueba("otro-usuario")), std::nullopt);
    // Forgetting another server's entry leaves this one.
    s.borrar_password(servidor("smtp.otro.mx"), u);
    EXPECT_EQ(s.leer_password(PROPIO, u), std::optional<QString>(QStringLiteral("clave")));
    s.borrar_password(PROPIO, u);
    EXPECT_EQ(s.leer_password(PROPIO, u), std::nullopt);
}

TEST(ServidorLocal, SoloLoopbackYLocalhost) {
    for (const char* h : {"127.0.0.1", "127.5.6.7", "::1", "[::1]", "localhost", " LocalHost "})
        EXPECT_TRUE(servidor_es_local(QString::fromLatin1(h))) << h;
    for (const char* h : {"", "10.0.0.1", "192.168.1.10", "smtp.orlesa.mx", "localhost.orlesa.mx", "127.0.0.1.nip.io"})
        EXPECT_FALSE(servidor_es_local(QString::fromLatin1(h))) << h;
}

// An entry of an earlier version (under the login alone) moves once to the
// server configured at that moment, and never to one configured later.
TEST_F(Credenciales, LaEntradaAntiguaSeMudaUnaVezAlServidorConfigurado) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Entries of earlier versions were written only on Linux (secret-tool)";
#endif
    TESSIVO_REQUIERE_ALMACEN();
    init_db();
    const SettingsService s;
    const QString u = cuenta_de_prueba("antigua");
    // guardar_password_antigua reports success with an empty string.
    ASSERT_EQ(guardar_password_antigua(u, QStringLiteral("de antes ñ")), QString());
    Ajustes a = s.cargar();
    a.smtp = PROPIO;
    a.smtp.usuario = u;
    // The configured server and login must be saved first, because the migration moves the old
    // entry to the server found in the settings for that login.
    s.guardar(a);

    s.migrar_password_antigua();
    EXPECT_EQ(s.leer_password(PROPIO, u), std::optional<QString>(QStringLiteral("de antes ñ")));
    EXPECT_EQ(leer_password_antigua(u), std::nullopt);  // nothing left under the login alone

    // Once: an old entry seen later (say, restored by hand) is not moved to
    // the server configured then.
    ASSERT_EQ(guardar_password_antigua(u, QStringLiteral("de antes ñ")), QString());
    a.smtp.host = QStringLiteral("smtp.ajeno.mx");
    s.guardar(a);
    // A second migration does nothing: the restored old entry stays, and the newly configured host
    // gets no password.
    s.migrar_password_antigua();
    EXPECT_EQ(s.leer_password(a.smtp, u), std::nullopt);
    EXPECT_EQ(leer_password_antigua(u), std::optional<QString>(QStringLiteral("de antes ñ")));
    borrar_password_antigua(u);
    s.borrar_password(PROPIO, u);
}

// Runs this same binary with a session bus address that leads nowhere: the
// D-Bus connection is made once per process, so the unreachable store can
// only be shown in a fresh one.
TEST_F(Credenciales, SinAlmacenLeerDaAusenteBorrarNoFallaYGuardarAvisa) {
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Windows' credential store cannot be made unreachable from a test";
#endif
    // True in the child process started with the unreachable bus address. The parent takes the
    // other path below.
    if (sin_almacen()) {
        const SettingsService s;
        EXPECT_EQ(s.leer_password(PROPIO, QStringLiteral("envios@orlesa.mx")), std::nullopt);
        // The batch start still sees "no password"; the screens can tell the store failed.
        const LecturaPassword lectura = s.consultar_password(PROPIO, QStringLiteral("envios@orlesa.mx"));
        EXPECT_EQ(lectura.password, std::nullopt);
        // Here the read failed because the store is unreachable, not because the entry is missing.
        EXPECT_TRUE(lectura.almacen_fallo());
        EXPECT_TRUE(lectura.mensaje().startsWith(QStringLiteral("No se pudo leer el almacén de credenciales: ")))
            << lectura.mensaje().toStdString();
        EXPECT_EQ(lectura.mensaje(), QStringLiteral("No se pudo leer el almacén de credenciales: ") + lectura.fallo);
        // Deleting with no store is ignored, unlike saving.
        EXPECT_NO_THROW(s.borrar_password(PROPIO, QStringLiteral("envios@orlesa.mx")));
        try {
            s.guardar_password(PROPIO, QStringLiteral("envios@orlesa.mx"), QStringLiteral("secreta"));
            ADD_FAILURE() << "guardar_password no fallo sin almacén";
        } catch (const ErrorCredenciales& e) {
            EXPECT_TRUE(e.mensaje().startsWith(QStringLiteral("No se pudo guardar la contraseña")));
            // The error message must not carry the password itself.
            EXPECT_FALSE(e.mensaje().contains(QStringLiteral("secreta")));
        }
        return;
    }
    // The parent runs this binary again without a store and checks that nothing it prints contains
    // the password.
    const QString salida = correr_sin_almacen(m_datos.ruta());
    EXPECT_FALSE(salida.contains(QStringLiteral("secreta")));
}

}  // namespace

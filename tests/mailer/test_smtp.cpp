// SMTP client against the local aiosmtpd peer: sessions, TLS, AUTH, retries,
// refusals and the Spanish errors with their hints.
#include "app/log.h"
#include "app/mailer/smtp.h"
#include "tests/support/entorno.h"
#include "tests/support/servidor_smtp.h"

#include <gtest/gtest.h>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>

using namespace tessivo;
using namespace tessivo::correo;
using tessivo::pruebas::OpcionesServidorSMTP;
using tessivo::pruebas::ServidorSMTP;
using Modo = tessivo::pruebas::ServidorSMTP::Modo;

namespace {

// The exact Spanish text that a refused login produces. Several tests compare the whole error
// against it, and it also marks the cases where the server ends the login and no other mechanism
// is tried.
const QString RECHAZO_LOGIN = QStringLiteral(
    "El servidor rechazó el usuario o la contraseña. Si la cuenta tiene MFA, use una contraseña de "
    "aplicación o pida que habiliten SMTP AUTH.");

// Builds a client that trusts only the test server's own CA certificates, so the TLS cases succeed
// without the system store. The default password is the one these tests treat as correct; the
// tests that expect a refusal pass a different one.
std::unique_ptr<SMTPClient> cliente(const ServidorSMTP& srv, const ConfigSMTP& c,
                                    const QString& password = QStringLiteral("secreto")) {
    auto r = std::make_unique<SMTPClient>(c, password);
    r->confiar_solo_en(srv.certificados_ca());
    return r;
}

// A minimal HTML message with one recipient by default. Passing an empty list gives a message with
// no recipients, which the no-recipients test relies on.
Mensaje sencillo(const QStringList& para = {QStringLiteral("cliente@ejemplo.mx")}) {
    Mensaje m;
    m.para = para;
    m.asunto = QStringLiteral("Prueba");
    m.cuerpo_html = QStringLiteral("<p>Hola</p>");
    return m;
}

// Counts the sessions the server saw, using its "conexion" events. Tests compare this count before
// and after a call to tell whether a retry or a reused session happened.
size_t conexiones(const ServidorSMTP& srv) { return srv.eventos(QStringLiteral("conexion")).size(); }

// Yields a port number that was open only for the length of this call. A client sent there finds
// no listener and gets the "closed port" hint.
QString sin_abrir_puerto() {
    QTcpServer s;
    s.listen(QHostAddress::LocalHost, 0);
    return QString::number(s.serverPort());  // closed again when `s` goes
}

}  // namespace

class Smtp : public tessivo::pruebas::ConDatos {};

// Runs each pair of security mode and user setting through both probar and enviar on the same
// server. The checks look at the reported text, whether TLS was on, the login user, and how many
// AUTH events there were.
TEST_F(Smtp, ModosDeSeguridadYAutenticacion) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    struct Caso {
        Modo modo;
        bool con_usuario;
        bool tls;
    };
    // Four cases: STARTTLS and SSL with a login, plain without a login, and STARTTLS without a
    // login. The last one shows that TLS is still used when no AUTH follows.
    for (const Caso& caso : {Caso{Modo::STARTTLS, true, true}, Caso{Modo::SSL, true, true},
                             Caso{Modo::LLANO, false, false}, Caso{Modo::STARTTLS, false, true}}) {
        ConfigSMTP c = srv.config(caso.modo);
        // An empty user name is what makes the client skip AUTH. The check at the end of the loop
        // counts on this.
        if (!caso.con_usuario) c.usuario.clear();
        auto cl = cliente(srv, c);
        const auto [ok, texto] = cl->probar();
        EXPECT_TRUE(ok) << texto.toStdString();
        EXPECT_EQ(texto, QStringLiteral("Conexión correcta con 127.0.0.1:%1 (%2).").arg(c.puerto).arg(c.seguridad));
        // probar closes its session when it finishes, so a test call leaves no open connection
        // behind.
        EXPECT_FALSE(cl->conectado());
        // The server keeps its events across loop passes, so the AUTH count is taken before the
        // send and only the increase is compared.
        const size_t antes = srv.eventos(QStringLiteral("auth")).size();
        const ResultadoEnvio r = cl->enviar(sencillo());
        EXPECT_TRUE(r.exito) << r.error.value_or("").toStdString();
        const auto guardados = srv.mensajes();
        ASSERT_FALSE(guardados.empty());
        // Only the newest stored message belongs to this case, because earlier passes left their
        // messages on the same server.
        EXPECT_EQ(guardados.back().tls, caso.tls);
        EXPECT_EQ(guardados.back().usuario, caso.con_usuario ? c.usuario : QString());
        // With no user name there is no AUTH at all.
        EXPECT_EQ(srv.eventos(QStringLiteral("auth")).size(), antes + (caso.con_usuario ? 1 : 0));
    }
}

// Checks the order in which the client picks mechanisms. Under TLS, PLAIN is tried first and LOGIN
// is the fallback. CRAM-MD5 is used only on an unencrypted connection to this same machine, and
// under TLS alone it is never chosen.
TEST_F(Smtp, ConTlsPlainYLuegoLoginCramMd5SoloSinCifrarEnEsteEquipo) {
    const QStringList todos{"LOGIN", "PLAIN", "CRAM-MD5"};
    struct Caso {
        const char* nombre;
        Modo modo;
        QStringList ofrecidos;
        QStringList respuestas;  // forced failures, "MECANISMO=REPLY"
        QStringList intentados;  // mechanisms the server saw, in order
        bool exito;
    };
    // In the "CRAM-MD5 que no verifica" case the forced failure is never reached: under STARTTLS
    // the client goes straight to PLAIN. That is why the expected attempts list only PLAIN.
    const std::vector<Caso> casos{
        {"SSL", Modo::SSL, todos, {}, {"PLAIN"}, true},
        {"STARTTLS", Modo::STARTTLS, todos, {}, {"PLAIN"}, true},
        {"solo LOGIN", Modo::SSL, {"LOGIN", "CRAM-MD5"}, {}, {"LOGIN"}, true},
        // A server that advertises CRAM-MD5 but cannot check it (hashed
        // passwords): the right password still gets in, with PLAIN.
        {"CRAM-MD5 que no verifica",
         Modo::STARTTLS,
         todos,
         {"CRAM-MD5=535 5.7.8 Authentication credentials invalid"},
         {"PLAIN"},
         true},
        {"solo CRAM-MD5 con TLS", Modo::SSL, {"CRAM-MD5"}, {}, {}, false},
        // Without encryption, on this same machine: the password stays off the line.
        {"sin cifrar en loopback", Modo::LLANO_AUTH, todos, {}, {"CRAM-MD5"}, true},
    };
    // Each case starts a fresh server with its own mechanisms. Its events therefore belong only to
    // that case.
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        OpcionesServidorSMTP o;
        o.mecanismos = caso.ofrecidos;
        o.respuestas_auth = caso.respuestas;
        // A password with spaces and a non-ASCII letter checks that each mechanism encodes it so
        // that the server accepts it.
        o.password = QStringLiteral("clave con espacios y ñ");
        ServidorSMTP srv(o);
        ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
        auto cl = cliente(srv, srv.config(caso.modo), o.password);
        const auto [ok, texto] = cl->probar();
        EXPECT_EQ(ok, caso.exito) << texto.toStdString();
        // When no usable mechanism is offered under TLS, the failure message names PLAIN and
        // LOGIN, and no AUTH event is recorded.
        if (!caso.exito) {
            EXPECT_TRUE(texto.contains("no ofrece autenticación con PLAIN o LOGIN")) << texto.toStdString();
        }
        QStringList intentados;
        // Every AUTH event the server recorded must be a success. Any extra failed attempt would
        // break both this check and the list comparison below.
        for (const auto& e : srv.eventos(QStringLiteral("auth"))) {
            intentados << e.datos["mecanismo"].toString();
            EXPECT_TRUE(e.datos["exito"].toBool());
        }
        EXPECT_EQ(intentados, caso.intentados);
    }
}

// Shows which AUTH failures move on to the next mechanism and which end the login. 504, 534 and
// 538 move on to LOGIN. Any reply carrying 5.7.8 ends it as a refused login. 503 ends it with its
// own message. A 454 ends the session and leads to a new attempt of the whole message.
TEST_F(Smtp, SoloUnMecanismoNoDisponibleLlevaAlSiguiente) {
    struct Caso {
        const char* nombre;
        QStringList respuestas;  // forced failures, "MECANISMO=REPLY"
        bool exito;
        QStringList intentados;  // mechanisms the server saw, in order
        size_t conexiones;
        QString error;  // the whole error, or its start for a connection failure
        bool login_rechazado;
    };
    // A temporary server failure. It is used both as a forced reply and as text that must appear
    // inside the final error.
    const QString temporal = QStringLiteral("454 4.7.0 Temporary authentication failure");
    // For "temporal", one retry gives two sessions, each trying PLAIN once, so the attempts read
    // PLAIN, PLAIN and intentos equals 2.
    const std::vector<Caso> casos{
        // A refused password ends it: no LOGIN, and its temporary failure cannot make it retryable.
        {"535 y luego 454",
         {"PLAIN=535 5.7.8 Authentication credentials invalid", "LOGIN=" + temporal},
         false,
         {"PLAIN"},
         1,
         RECHAZO_LOGIN,
         true},
        {"5.7.8 con otro código",
         {"PLAIN=500 5.7.8 Error: authentication failed"},
         false,
         {"PLAIN"},
         1,
         RECHAZO_LOGIN,
         true},
        {"mecanismo desconocido",
         {"PLAIN=504 5.5.4 Unrecognized authentication type"},
         true,
         {"PLAIN", "LOGIN"},
         1,
         {},
         false},
        {"demasiado débil",
         {"PLAIN=534 5.7.9 Authentication mechanism is too weak"},
         true,
         {"PLAIN", "LOGIN"},
         1,
         {},
         false},
        {"requiere cifrado", {"PLAIN=538 5.7.11 Encryption required"}, true, {"PLAIN", "LOGIN"}, 1, {}, false},
        {"ninguno disponible",
         {"PLAIN=504 5.5.4 No", "LOGIN=534 5.7.9 Use an app password"},
         false,
         {"PLAIN", "LOGIN"},
         1,
         RECHAZO_LOGIN,
         true},
        // 503: the server takes no AUTH here (Postfix without SASL); sending
        // without the configured login would be a success that is not.
        {"503 no es un login",
         {"PLAIN=503 5.5.1 Error: authentication not enabled"},
         false,
         {"PLAIN"},
         1,
         QStringLiteral("El servidor no permite iniciar sesión (503 5.5.1 Error: authentication not enabled). Revise "
                        "el servidor y el puerto en Ajustes, o deje vacío el usuario si este servidor envía sin "
                        "inicio de sesión."),
         true},
        // A temporary failure stops the mechanisms too, and the message is tried again later.
        {"temporal", {"PLAIN=" + temporal}, false, {"PLAIN", "PLAIN"}, 2, "No se pudo conectar con 127.0.0.1:", false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        OpcionesServidorSMTP o;
        o.respuestas_auth = caso.respuestas;
        ServidorSMTP srv(o);
        ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
        auto cl = cliente(srv, srv.config(Modo::STARTTLS));
        // One retry and a 0.2 s wait. Only the temporary case uses the retry: it yields two
        // sessions, and every other case stops after one.
        const ResultadoEnvio r = cl->enviar(sencillo(), 1, 0.2);
        EXPECT_EQ(r.exito, caso.exito) << r.error.value_or("").toStdString();
        QStringList intentados;
        for (const auto& e : srv.eventos(QStringLiteral("auth"))) intentados << e.datos["mecanismo"].toString();
        EXPECT_EQ(intentados, caso.intentados);
        EXPECT_EQ(conexiones(srv), caso.conexiones);
        // Each attempt opens its own session, so the attempt count must match the number of
        // connections the server saw.
        EXPECT_EQ(r.intentos, int(caso.conexiones));
        EXPECT_EQ(r.login_rechazado, caso.login_rechazado);
        if (caso.login_rechazado) {
            EXPECT_EQ(r.error.value_or(""), caso.error);
        } else if (!caso.exito) {
            EXPECT_TRUE(r.error.value_or("").startsWith(caso.error)) << r.error.value_or("").toStdString();
            EXPECT_TRUE(r.error.value_or("").contains(temporal)) << r.error.value_or("").toStdString();
        }
    }
}

// Covers a server that counts as another machine and is reached without encryption. Neither a
// password nor an OAuth2 token is sent there. The refusal is final and stops the batch. Without a
// user name the message still goes out, and with STARTTLS the login goes ahead.
TEST_F(Smtp, SinCifrarNoSaleNiContrasenaNiTokenHaciaOtroEquipo) {
    OpcionesServidorSMTP o;
    // XOAUTH2 is offered here so that the token case fails on the lack of encryption and not on a
    // missing mechanism.
    o.mecanismos << QStringLiteral("XOAUTH2");
    ServidorSMTP srv(o);
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    struct Caso {
        const char* nombre;
        Modo modo;
        bool con_usuario;
        bool oauth2;
        QString error;  // start of the error; empty: the session opens
    };
    // The shared ending of both refusal messages. The port is that of the plain mode that accepts
    // AUTH.
    const QString sin_cifrar =
        QStringLiteral("porque la conexión con 127.0.0.1:%1 no está cifrada. Elija STARTTLS o SSL")
            .arg(srv.puerto(Modo::LLANO_AUTH));
    const std::vector<Caso> casos{
        {"contrasena", Modo::LLANO_AUTH, true, false, QStringLiteral("No se envió la contraseña ") + sin_cifrar},
        {"token", Modo::LLANO_AUTH, true, true,
         QStringLiteral("No se envió el inicio de sesión de la cuenta ") + sin_cifrar},
        {"sin usuario se envía sin login", Modo::LLANO_AUTH, false, false, {}},
        {"con STARTTLS", Modo::STARTTLS, true, false, {}},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // The server is shared by all cases, so counters are read first and only their increase is
        // compared.
        const size_t auth_antes = srv.eventos(QStringLiteral("auth")).size();
        const size_t sesiones_antes = conexiones(srv);
        const size_t mensajes_antes = srv.mensajes().size();
        ConfigSMTP c = srv.config(caso.modo);
        if (!caso.con_usuario) c.usuario.clear();
        if (caso.oauth2) c.autenticacion = AutenticacionSMTP::OAUTH2;
        auto cl = cliente(srv, c, QStringLiteral("secreto"));
        // The test server is on this machine: treat it as another one.
        cl->eximir_loopback(false);
        const auto [ok, texto] = cl->probar();
        // Two retries are allowed, yet the refusal cases expect a single attempt. The lack of
        // encryption is not something a retry can change.
        const ResultadoEnvio r = cl->enviar(sencillo(), 2, 0.1);
        if (caso.error.isEmpty()) {
            EXPECT_TRUE(ok) << texto.toStdString();
            EXPECT_TRUE(r.exito) << r.error.value_or("").toStdString();
            EXPECT_EQ(srv.mensajes().size(), mensajes_antes + 1);
            // Successful cases check only delivery, and skip the refusal checks below.
            continue;
        }
        EXPECT_FALSE(ok);
        EXPECT_TRUE(texto.startsWith(caso.error)) << texto.toStdString();
        // Not retried: the next message would be the same; the batch stops on it.
        EXPECT_FALSE(r.exito);
        EXPECT_TRUE(r.sin_cifrado);
        EXPECT_TRUE(r.detiene_el_lote());
        EXPECT_EQ(r.intentos, 1);
        EXPECT_EQ(r.error.value_or(""), texto);
        // Two sessions per case: one from probar and one from the single attempt of enviar. Both
        // are opened before the client declines to log in.
        EXPECT_EQ(conexiones(srv), sesiones_antes + 2);
        // Nothing of the login reached the server, and nothing was sent without it.
        EXPECT_EQ(srv.eventos(QStringLiteral("auth")).size(), auth_antes);
        EXPECT_EQ(srv.mensajes().size(), mensajes_antes);
    }
}

// Sends a full message with Cc, Bcc, a signature image referenced by cid and two PDFs. The stored
// copy is then read by a Python parser to check its MIME tree, headers, decoded parts and
// attachment names.
TEST_F(Smtp, MensajeCompletoLlegaIntactoYSinBcc) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    QTemporaryDir d;
    // Writes a file into the temporary directory and returns its path, so that attachments can be
    // built from real files.
    const auto escribir = [&](const QString& n, const QByteArray& b) {
        QFile f(d.filePath(n));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(b);
        return d.filePath(n);
    };
    Mensaje m;
    m.para = {QStringLiteral("ana@cliente.mx")};
    m.cc = {QStringLiteral("contador@cliente.mx")};
    // The Bcc address must appear in the envelope recipients but nowhere in the stored content.
    m.cco = {QStringLiteral("archivo@orlesa.mx")};
    m.asunto = QStringLiteral("Opinión de cumplimiento — julio");
    // Lines starting with a dot must survive the SMTP data transparency.
    m.cuerpo_html =
        QStringLiteral("<p>Hola</p>\n.una línea con punto\n..dos puntos\n.\n<img src=\"cid:firma.corporativa\">");
    // A short image file made of a fixed header plus 64 filler bytes. Its content type shows up as
    // image/png in the expected tree.
    m.firma = Adjunto(escribir("firma.png", QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'x')));
    // The CID matches the img src in the HTML. This is what puts the image in a multipart/related
    // part next to the HTML.
    m.firma_cid = QStringLiteral("firma.corporativa");
    m.adjuntos = {
        Adjunto(escribir("a.pdf", ".%PDF\n.\r\n." + QByteArray(2000, '.')), QStringLiteral("Constancia_ñ.pdf")),
        Adjunto(escribir("b.pdf", "%PDF-1.4"))};
    auto cl = cliente(srv, srv.config(Modo::STARTTLS));
    const ResultadoEnvio r = cl->enviar(m);
    ASSERT_TRUE(r.exito) << r.error.value_or("").toStdString();

    const auto guardados = srv.mensajes();
    ASSERT_EQ(guardados.size(), 1u);
    EXPECT_EQ(guardados[0].remitente, "envios@orlesa.mx");
    // The envelope lists To, then Cc, then Bcc. The sender and the Reply-To and From names below
    // come from the test server's default config.
    EXPECT_EQ(guardados[0].destinatarios, (QStringList{"ana@cliente.mx", "contador@cliente.mx", "archivo@orlesa.mx"}));
    const QJsonObject o = tessivo::pruebas::leer_mensaje_con_python(guardados[0].ruta_eml);
    // The Python parser reports no defects, so the message is well formed and not merely accepted
    // by the server.
    EXPECT_TRUE(o["defectos"].toArray().isEmpty());
    EXPECT_EQ(o["arbol"].toString(),
              "multipart/mixed(multipart/alternative(text/plain,multipart/related("
              "text/html,image/png)),application/pdf,application/pdf)");
    EXPECT_EQ(o["subject"].toString(), m.asunto);
    EXPECT_EQ(o["from_nombre"].toString(), "Orlesa Contadores");
    EXPECT_EQ(o["from_direccion"].toString(), "envios@orlesa.mx");
    EXPECT_EQ(o["reply_to"].toString(), "atencion@orlesa.mx");
    EXPECT_EQ(o["to"].toString(), "ana@cliente.mx");
    EXPECT_EQ(o["cc"].toString(), "contador@cliente.mx");
    EXPECT_TRUE(o["bcc"].isNull());
    EXPECT_FALSE(guardados[0].contenido.contains("archivo@orlesa.mx"));
    // The Message-ID in the headers must be the same one the client reports back in its result.
    EXPECT_EQ(o["message_id"].toString(), r.message_id.value_or(""));
    const QJsonArray p = o["partes"].toArray();
    // Returns the decoded text of part i with CRLF turned into LF, so the expectations can be
    // written with plain "\n".
    const auto texto = [&](int i) { return p[i].toObject()["texto"].toString().replace("\r\n", "\n"); };
    // Going by the tree above, part 0 is text/plain, part 1 text/html, part 2 the image and parts
    // 3 and 4 the PDFs. The plain text keeps the dot lines exactly, so any dot-stuffing was undone
    // by the server.
    EXPECT_TRUE(texto(0).endsWith("\n.una línea con punto\n..dos puntos\n.")) << texto(0).toStdString();
    EXPECT_TRUE(texto(1).contains("\n.una línea con punto\n..dos puntos\n.\n<img")) << texto(1).toStdString();
    EXPECT_EQ(p[3].toObject()["nombre"].toString(), QStringLiteral("Constancia_ñ.pdf"));
    // Checks the decoded attachment size, so a doubled or lost dot would change it.
    EXPECT_EQ(p[3].toObject()["tamano"].toInt(), 2010);
    EXPECT_EQ(p[4].toObject()["nombre"].toString(), "b.pdf");
}

// Bare CR and bare LF in the body must become CRLF before DATA. The stored bytes are then scanned
// to make sure no lone CR or LF remains.
TEST_F(Smtp, FinesDeLineaSueltosSeNormalizanAntesDeData) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    auto cl = cliente(srv, srv.config(Modo::STARTTLS));
    Mensaje m = sencillo();
    // A bare CR and a bare LF, and a dot line that only a bare CR sets apart.
    m.cuerpo_html = QStringLiteral("<p>uno\rdos\ntres</p>\r.\rcuatro");
    const ResultadoEnvio r = cl->enviar(m);
    ASSERT_TRUE(r.exito) << r.error.value_or("").toStdString();
    const auto guardados = srv.mensajes();
    ASSERT_EQ(guardados.size(), 1u);
    const QByteArray& c = guardados[0].contenido;
    // Each CR must be followed by LF and each LF preceded by CR. The check covers the whole stored
    // message, headers included.
    for (qsizetype i = 0; i < c.size(); ++i) {
        if (c[i] == '\r') {
            ASSERT_TRUE(i + 1 < c.size() && c[i + 1] == '\n') << "CR suelto en el byte " << i;
        }
        if (c[i] == '\n') {
            ASSERT_TRUE(i > 0 && c[i - 1] == '\r') << "LF suelto en el byte " << i;
        }
    }
    const QJsonObject o = tessivo::pruebas::leer_mensaje_con_python(guardados[0].ruta_eml);
    const QString html = o["partes"].toArray()[1].toObject()["texto"].toString().replace("\r\n", "\n");
    // The decoded HTML shows each line break in order, and the lone-dot line arrives intact.
    EXPECT_TRUE(html.contains("<p>uno\ndos\ntres</p>\n.\ncuatro")) << html.toStdString();
}

// Two peer modes send a reply that never ends: one with an overlong line, one with too many lines.
// The client must give up with a parse error naming the limit, instead of reading without end.
TEST_F(Smtp, UnaRespuestaQueNoTerminaFallaConUnErrorClaro) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    for (const auto& [modo, detalle] :
         {std::pair{Modo::SIN_FIN, QStringLiteral("una línea de respuesta de más de 4096 bytes")},
          std::pair{Modo::SIN_FIN_LINEAS, QStringLiteral("más de 1000 líneas en una sola respuesta")}}) {
        // Each mode has its own port, which appears in the expected message.
        auto cl = cliente(srv, srv.config(modo));
        const auto [ok, texto] = cl->probar();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(texto.startsWith(QStringLiteral("No se pudo conectar con 127.0.0.1:%1: respuesta no válida del "
                                                    "servidor: ")
                                         .arg(srv.puerto(modo)) +
                                     detalle))
            << texto.toStdString();
    }
    // The client stopped reading instead of taking whatever came (the peer
    // notes it once it sees the connection gone).
    std::vector<tessivo::pruebas::EventoSMTP> fin;
    // Polls for up to 100 × 50 ms = 5 s until the peer has logged the end of both endless replies,
    // which it does once it sees each connection closed.
    for (int i = 0; i < 100 && fin.size() < 2; ++i) {
        QThread::msleep(50);
        fin = srv.eventos(QStringLiteral("fin_interminable"));
    }
    ASSERT_EQ(fin.size(), 2u);
    // The peer reports how many bytes it had written. Staying under 64 MiB shows that the client
    // closed early.
    for (const auto& e : fin) EXPECT_LT(e.datos["bytes"].toDouble(), 64.0 * 1024 * 1024);
}

// While a SesionSMTP is alive, each enviar reuses one connection and one login. When it goes out
// of scope, the connection is closed.
TEST_F(Smtp, SesionSeReutilizaEntreMensajes) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    auto cl = cliente(srv, srv.config(Modo::STARTTLS));
    {
        SesionSMTP sesion(*cl);
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(cl->enviar(sencillo()).exito);
        EXPECT_TRUE(cl->conectado());
    }
    EXPECT_FALSE(cl->conectado());
    EXPECT_EQ(srv.mensajes().size(), 3u);
    EXPECT_EQ(conexiones(srv), 1u);
    EXPECT_EQ(srv.eventos(QStringLiteral("auth")).size(), 1u);
}

// A wrong password makes conectar throw a non-retryable ErrorSMTP. enviar then makes one attempt
// without waiting, even though it is given two retries and 3 s.
TEST_F(Smtp, ContrasenaIncorrectaUnSoloIntentoSinEspera) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    auto cl = cliente(srv, srv.config(Modo::STARTTLS), QStringLiteral("equivocada"));
    try {
        cl->conectar();
        FAIL() << "Se esperaba ErrorSMTP";
    } catch (const ErrorSMTP& e) {
        EXPECT_EQ(e.mensaje(), RECHAZO_LOGIN);
        EXPECT_FALSE(e.reintentable);
    }
    const size_t antes = conexiones(srv);
    QElapsedTimer t;
    t.start();
    const ResultadoEnvio r = cl->enviar(sencillo(), 2, 3.0);
    // One attempt takes far less than 2.5 s. Any wait before a second attempt would add 3 s and
    // push it past the limit.
    EXPECT_LT(t.elapsed(), 2500);  // a wait before a second attempt would take 3 s
    EXPECT_FALSE(r.exito);
    EXPECT_EQ(r.error.value_or(""), RECHAZO_LOGIN);
    EXPECT_EQ(conexiones(srv) - antes, 1u);
    EXPECT_TRUE(srv.mensajes().empty());
}

// Whatever the outcome, success, refused password or token, missing AUTH or missing STARTTLS, each
// probar ends its session with exactly one QUIT.
TEST_F(Smtp, CadaSesionTerminaConQuitTambienTrasUnFallo) {
    struct Caso {
        const char* nombre;
        Modo modo;
        QString seguridad;  // empty: the mode's own
        bool con_usuario;
        QString password;
        bool oauth2;
        bool exito;
    };
    const std::vector<Caso> casos{
        {"correcta", Modo::STARTTLS, {}, true, "secreto", false, true},
        {"contraseña equivocada", Modo::STARTTLS, {}, true, "equivocada", false, false},
        {"contraseña equivocada con SSL", Modo::SSL, {}, true, "equivocada", false, false},
        {"token rechazado", Modo::STARTTLS, {}, true, "token-que-nadie-emitio", true, false},
        {"sin AUTH", Modo::LLANO, {}, true, "secreto", false, false},
        {"sin STARTTLS", Modo::LLANO, "STARTTLS", false, "secreto", false, false},
    };
    OpcionesServidorSMTP o;
    o.mecanismos << QStringLiteral("XOAUTH2");
    ServidorSMTP srv(o);
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        const size_t antes = srv.eventos(QStringLiteral("quit")).size();
        ConfigSMTP c = srv.config(caso.modo);
        if (!caso.seguridad.isEmpty()) c.seguridad = caso.seguridad;
        // Each case sets the user explicitly. The server's own user is used when a login is
        // wanted.
        c.usuario = caso.con_usuario ? o.usuario : QString();
        if (caso.oauth2) c.autenticacion = AutenticacionSMTP::OAUTH2;
        auto cl = cliente(srv, c, caso.password);
        const auto [ok, texto] = cl->probar();
        EXPECT_EQ(ok, caso.exito) << texto.toStdString();
        EXPECT_EQ(srv.eventos(QStringLiteral("quit")).size() - antes, 1u);
    }
    // Over all cases, the server saw as many QUITs as sessions.
    EXPECT_EQ(srv.eventos(QStringLiteral("quit")).size(), conexiones(srv));
}

// Two 421 replies to DATA, with two retries and a 0.4 s base wait. The third session delivers. The
// waits grow linearly, 0.4 s then 0.8 s, and the log records each retry without the password.
TEST_F(Smtp, Respuesta421SeReintentaEnSesionNuevaConEsperaLineal) {
    // Returns the log file path. The log is closed before the file is read, so all lines are on
    // disk.
    const QString log = log::configurar_log(false);
    OpcionesServidorSMTP o;
    o.data_421 = 2;
    ServidorSMTP srv(o);
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    auto cl = cliente(srv, srv.config(Modo::STARTTLS));
    const ResultadoEnvio r = cl->enviar(sencillo(), 2, 0.4);
    log::cerrar_log();
    EXPECT_TRUE(r.exito) << r.error.value_or("").toStdString();
    EXPECT_EQ(r.intentos, 3);
    EXPECT_EQ(conexiones(srv), 3u);
    const auto rechazos = srv.eventos(QStringLiteral("data_421"));
    const auto entregas = srv.eventos(QStringLiteral("mensaje"));
    ASSERT_EQ(rechazos.size(), 2u);
    ASSERT_EQ(entregas.size(), 1u);
    // The first gap runs from the first 421 to the second, that is the 0.4 s wait plus a new
    // session. The second runs from the second 421 to delivery, that is 0.8 s plus a session.
    const double espera1 = rechazos[1].t - rechazos[0].t;
    const double espera2 = entregas[0].t - rechazos[1].t;
    // Each gap is the wait plus a new session (TCP, TLS, login): allow slack on a busy machine.
    EXPECT_GE(espera1, 0.4);
    // The upper bounds leave one second of slack beyond each wait.
    EXPECT_LT(espera1, 1.4);
    EXPECT_GE(espera2, 0.8);
    EXPECT_LT(espera2, 1.8);

    QFile f(log);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QString texto = QString::fromUtf8(f.readAll());
    EXPECT_TRUE(texto.contains(QStringLiteral(
        "WARNING smtp_client: Fallo el envio a cliente@ejemplo.mx (421 4.3.2 Servicio no disponible, intente mas "
        "tarde). Reintento 1 de 2 en 0.4s")))
        << texto.toStdString();
    EXPECT_TRUE(texto.contains(QStringLiteral("Reintento 2 de 2 en 0.8s")));
    // The password must never appear in the log text.
    EXPECT_FALSE(texto.contains(QStringLiteral("secreto")));
}

TEST_F(Smtp, SinReintentosUnSoloIntento) {
    OpcionesServidorSMTP o;
    o.data_421 = -1;
    ServidorSMTP srv(o);
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    auto cl = cliente(srv, srv.config(Modo::SSL));
    // Zero retries means a single attempt, however long the wait setting. The 421 text is the
    // final error, and the connection is closed afterwards.
    const ResultadoEnvio r = cl->enviar(sencillo(), 0, 5.0);
    EXPECT_FALSE(r.exito);
    EXPECT_EQ(r.error.value_or(""), "421 4.3.2 Servicio no disponible, intente mas tarde");
    EXPECT_EQ(conexiones(srv), 1u);
    EXPECT_FALSE(cl->conectado());
}

// RCPT refusals. Permanent 5xx replies to all recipients end the message at once and keep the
// session. If any refusal is temporary, the whole message is retried in new sessions.
TEST_F(Smtp, SoloUnRechazoTemporalDeTodosLosDestinatariosSeReintenta) {
    const QString a = QStringLiteral("a@ejemplo.mx");
    const QString b = QStringLiteral("b@ejemplo.mx");
    struct Caso {
        const char* nombre;
        QStringList respuestas;  // "ADDRESS=REPLY" for RCPT
        // Each session logs in once, so sessions, logins and attempts are equal.
        size_t sesiones;         // = logins
        int esperas;
        QString error;
    };
    const std::vector<Caso> casos{
        // An address that does not exist: one answer is enough, and the
        // session stays for the next message.
        {"550 permanente",
         {a + "=550 5.1.1 User unknown", b + "=553 5.1.3 Bad recipient address syntax"},
         1,
         0,
         "El servidor rechazó a todos los destinatarios: a@ejemplo.mx: 550 5.1.1 User unknown; b@ejemplo.mx: 553 "
         "5.1.3 Bad recipient address syntax"},
        // 5xx codes outside the usual list are permanent too.
        {"551 permanente", {"*=551 5.1.6 User has moved"}, 1, 0, "b@ejemplo.mx: 551 5.1.6 User has moved"},
        {"450 temporal",
         {"*=450 4.2.0 Mailbox temporarily unavailable"},
         3,
         2,
         "b@ejemplo.mx: 450 4.2.0 Mailbox temporarily unavailable"},
        // One address refused only for now: the whole message is tried again.
        {"uno temporal",
         {a + "=550 5.1.1 User unknown", b + "=450 4.2.0 Mailbox temporarily unavailable"},
         3,
         2,
         "a@ejemplo.mx: 550 5.1.1 User unknown; b@ejemplo.mx: 450"},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        OpcionesServidorSMTP o;
        o.respuestas_rcpt = caso.respuestas;
        ServidorSMTP srv(o);
        ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
        auto cl = cliente(srv, srv.config(Modo::STARTTLS));
        std::vector<double> esperas;
        // Records the length of each wait the client announces, so the number of waits can be
        // checked without timing.
        cl->al_esperar([&](double segundos, const QString&) {
            esperas.push_back(segundos);
            return true;
        });
        const ResultadoEnvio r = cl->enviar(sencillo({a, b}), 2, 0.1);
        EXPECT_FALSE(r.exito);
        EXPECT_TRUE(r.error.value_or("").contains(caso.error)) << r.error.value_or("").toStdString();
        EXPECT_FALSE(r.message_id.has_value());
        EXPECT_EQ(r.intentos, int(caso.sesiones));
        EXPECT_EQ(conexiones(srv), caso.sesiones);
        EXPECT_EQ(srv.eventos(QStringLiteral("auth")).size(), caso.sesiones);
        // Both recipients are refused once in every session, so refusals are twice the session
        // count.
        EXPECT_EQ(srv.eventos(QStringLiteral("rcpt_rechazado")).size(), 2 * caso.sesiones);
        EXPECT_EQ(int(esperas.size()), caso.esperas);
        EXPECT_TRUE(srv.mensajes().empty());
        // After a permanent refusal the transaction is reset with RSET, and the next message goes
        // over the same connection without a new login.
        if (caso.sesiones == 1) {
            // The refused transaction is reset and the login kept for the next message.
            EXPECT_TRUE(cl->conectado());
            EXPECT_EQ(srv.eventos(QStringLiteral("rset")).size(), 1u);
            EXPECT_FALSE(cl->enviar(sencillo({b}), 2, 0.1).exito);
            EXPECT_EQ(conexiones(srv), 1u);
            EXPECT_EQ(srv.eventos(QStringLiteral("auth")).size(), 1u);
        }
    }
}

// A refused MAIL FROM ends the send at once: one connection despite two retries allowed.
TEST_F(Smtp, RemitenteRechazadoTerminaEnSeguida) {
    OpcionesServidorSMTP o;
    o.rechazar_mail = true;
    ServidorSMTP srv(o);
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    auto cl = cliente(srv, srv.config(Modo::STARTTLS));
    const ResultadoEnvio r = cl->enviar(sencillo(), 2, 1.0);
    EXPECT_FALSE(r.exito);
    EXPECT_EQ(r.error.value_or(""), "550 5.7.1 Remitente no autorizado");
    EXPECT_EQ(conexiones(srv), 1u);
}

// With one of three recipients refused, the other two (including the Bcc) receive the message. The
// result still reports failure, with the refused address and its reply.
TEST_F(Smtp, UnoDeTresRechazadoSeInformaYLosOtrosReciben) {
    OpcionesServidorSMTP o;
    o.rechazar_rcpt = {QStringLiteral("b@ejemplo.mx")};
    ServidorSMTP srv(o);
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    auto cl = cliente(srv, srv.config(Modo::STARTTLS));
    Mensaje m = sencillo({QStringLiteral("a@ejemplo.mx"), QStringLiteral("b@ejemplo.mx")});
    m.cco = {QStringLiteral("c@ejemplo.mx")};
    const ResultadoEnvio r = cl->enviar(m, 2, 1.0);
    EXPECT_FALSE(r.exito);
    EXPECT_EQ(r.error.value_or(""), "Destinatarios rechazados: b@ejemplo.mx: 550 5.1.1 Buzon inexistente");
    ASSERT_TRUE(r.rechazados.has_value());
    EXPECT_EQ(r.rechazados->size(), 1u);
    EXPECT_EQ(r.rechazados->at("b@ejemplo.mx"), "550 5.1.1 Buzon inexistente");
    EXPECT_EQ(conexiones(srv), 1u);
    const auto guardados = srv.mensajes();
    ASSERT_EQ(guardados.size(), 1u);
    EXPECT_EQ(guardados[0].destinatarios, (QStringList{"a@ejemplo.mx", "c@ejemplo.mx"}));
}

// A message without recipients fails before any connection is opened.
TEST_F(Smtp, SinDestinatariosNoConecta) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    auto cl = cliente(srv, srv.config(Modo::STARTTLS));
    const ResultadoEnvio r = cl->enviar(sencillo({}));
    EXPECT_FALSE(r.exito);
    EXPECT_EQ(r.error.value_or(""), "El mensaje no tiene destinatarios.");
    EXPECT_FALSE(cl->conectado());
    EXPECT_EQ(conexiones(srv), 0u);
}

// The attachment is read after the session is opened, so one connection is counted. A read failure
// is not retried, even with two retries allowed, and nothing is delivered.
TEST_F(Smtp, AdjuntoIlegibleNoSeReintenta) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    auto cl = cliente(srv, srv.config(Modo::STARTTLS));
    Mensaje m = sencillo();
    m.adjuntos = {Adjunto(QStringLiteral("/no/existe/constancia.pdf"))};
    const ResultadoEnvio r = cl->enviar(m, 2, 1.0);
    EXPECT_FALSE(r.exito);
    EXPECT_TRUE(r.error.value_or("").startsWith("No se pudo leer el adjunto /no/existe/constancia.pdf: "));
    EXPECT_EQ(conexiones(srv), 1u);
    EXPECT_TRUE(srv.mensajes().empty());
}

// Each connection failure gets a Spanish message that starts with the address and ends with a
// hint. Certificate failures are not retryable and have their own cause. All other cases here are
// retryable connection failures.
TEST_F(Smtp, FallosDeConexionConSuPista) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    struct Caso {
        const char* nombre;
        ConfigSMTP config;
        bool con_ca;
        QString contiene;
        QString termina;
        bool reintentable = true;
    };
    // The certificate's own words, in Spanish: why it failed and which certificate it was.
    const QString no_confiable = QStringLiteral(
        "no se pudo establecer la conexión cifrada: el certificado del servidor lo emitió una autoridad en la que "
        "este equipo no confía (certificado de «localhost» emitido por «CA de pruebas Tessivo», válido del ");
    // Generous time-out: a resolver without a reachable name server may take a while to say no.
    ConfigSMTP desconocido = srv.config(Modo::STARTTLS, 15);
    desconocido.host = QStringLiteral("servidor-inexistente.invalid");
    desconocido.puerto = 2525;
    // The host is outside text: a "%1" in it must reach the message as it is.
    ConfigSMTP con_porciento = desconocido;
    // The host has "%1" and "%2" in it. If the message were built with chained arg calls, these
    // would be replaced, and the expected start would not match.
    con_porciento.host = QStringLiteral("servidor%1-inexistente%2.invalid");
    // Two seconds is enough for loopback, where a closed port answers at once.
    ConfigSMTP cerrado = srv.config(Modo::LLANO, 2);
    cerrado.puerto = sin_abrir_puerto().toInt();
    ConfigSMTP starttls_sin_oferta = srv.config(Modo::LLANO, 2);
    starttls_sin_oferta.seguridad = QStringLiteral("STARTTLS");
    ConfigSMTP usuario_sin_auth = srv.config(Modo::LLANO, 2);
    usuario_sin_auth.usuario = QStringLiteral("usuario@orlesa.mx");

    const std::vector<Caso> casos{
        {"nombre desconocido", desconocido, true, "No se pudo conectar con servidor-inexistente.invalid:2525: ",
         "El nombre «servidor-inexistente.invalid» no existe o no se puede resolver. Revise que esté bien escrito y "
         "que sea el que indica su proveedor de correo; suele ser algo como «mail.sudominio.com» o el servidor del "
         "hospedaje, no siempre coincide con el dominio del correo."},
        {"nombre con %", con_porciento, true, "No se pudo conectar con servidor%1-inexistente%2.invalid:2525: ", ""},
        {"servidor mudo", srv.config(Modo::MUDO, 1), true, "tiempo",
         "\n\nEl servidor no contestó a tiempo. Puede que el puerto esté cerrado por el cortafuegos o que el nombre "
         "apunte a otro equipo."},
        {"puerto cerrado", cerrado, true, "No se pudo conectar con 127.0.0.1:" + QString::number(cerrado.puerto),
         QStringLiteral("\n\nEl equipo respondió pero no acepta conexiones en el puerto %1. Confirme el puerto con "
                        "su proveedor.")
             .arg(cerrado.puerto)},
        {"sin STARTTLS", starttls_sin_oferta, true, "el servidor no ofrece STARTTLS", ""},
        {"sin AUTH", usuario_sin_auth, true, "no ofrece autenticación", ""},
        // Retrying cannot cure a certificate.
        {"CA no confiable", srv.config(Modo::SSL, 2), false, no_confiable, ")", false},
        {"CA no confiable STARTTLS", srv.config(Modo::STARTTLS, 2), false, no_confiable, ")", false},
    };
    for (const Caso& caso : casos) {
        SCOPED_TRACE(caso.nombre);
        // Built directly, not through the helper, so that trust in the test CA can be left out for
        // the certificate cases.
        SMTPClient cl(caso.config, QStringLiteral("secreto"));
        if (caso.con_ca) cl.confiar_solo_en(srv.certificados_ca());
        const auto [ok, texto] = cl.probar();
        EXPECT_FALSE(ok);
        EXPECT_TRUE(texto.startsWith(QStringLiteral("No se pudo conectar con "))) << texto.toStdString();
        EXPECT_TRUE(texto.contains(caso.contiene)) << texto.toStdString();
        // An empty ending matches any text, so those cases check only the start and the middle.
        EXPECT_TRUE(texto.endsWith(caso.termina)) << texto.toStdString();
        try {
            cl.conectar();
            ADD_FAILURE() << "Se esperaba ErrorSMTP";
        } catch (const ErrorSMTP& e) {
            EXPECT_EQ(e.reintentable, caso.reintentable);
            // Retryable cases carry the CONEXION cause, and the certificate cases carry
            // CERTIFICADO.
            EXPECT_EQ(e.causa, caso.reintentable ? CausaSMTP::CONEXION : CausaSMTP::CERTIFICADO);
        }
    }
    // Nothing went out in the clear nor without the login.
    EXPECT_TRUE(srv.mensajes().empty());
}

// STARTTLS against an implicit-TLS server on port 465 times out. The message ends with the
// port-and-security hint instead of the generic time-out one. The SSL client reaches the handshake
// and fails the host name check.
TEST_F(Smtp, Puerto465ConStarttlsDaLaPistaDelPuerto) {
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    // Binding port 465 may need privileges, so the test is skipped when the server could not open
    // it.
    if (srv.host_465().isEmpty()) GTEST_SKIP() << "Sin permiso para abrir el puerto 465 en loopback.";
    ConfigSMTP c = srv.config(Modo::SSL, 1);
    c.host = srv.host_465();
    c.puerto = 465;
    // This client is set up for SSL before the setting below is changed to STARTTLS for the second
    // client.
    auto ssl = cliente(srv, c);
    c.seguridad = QStringLiteral("STARTTLS");
    auto cl = cliente(srv, c);
    QElapsedTimer t;
    t.start();
    const auto [ok, texto] = cl->probar();
    // The time-out is 1 s, so reaching the timeout takes at least about 900 ms.
    EXPECT_GE(t.elapsed(), 900);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(texto.contains(QStringLiteral("tiempo"))) << texto.toStdString();
    EXPECT_TRUE(texto.endsWith(QStringLiteral("\n\n") + revisar_puerto_y_seguridad(465, QStringLiteral("STARTTLS"))))
        << texto.toStdString();
    EXPECT_FALSE(texto.contains(QStringLiteral("El servidor no contestó a tiempo")));
    // With implicit TLS the handshake does happen, and the host name check refuses
    // this address: the certificate names only localhost and 127.0.0.1.
    const auto [ok_ssl, texto_ssl] = ssl->probar();
    EXPECT_FALSE(ok_ssl);
    EXPECT_TRUE(texto_ssl.contains(QStringLiteral("conexión cifrada: el certificado del servidor no corresponde al "
                                                  "nombre «%1»")
                                       .arg(srv.host_465())))
        << texto_ssl.toStdString();
}

// With OAuth2 the client uses only XOAUTH2. When it is not offered, no AUTH is attempted. When the
// token is refused, the refusal is final and the error names the account.
TEST_F(Smtp, ConOAuth2SoloXoauth2YNuncaLaContrasena) {
    // A server that offers only password mechanisms: a clear refusal, and not
    // a single password login tried instead.
    ServidorSMTP srv;
    ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
    ConfigSMTP c = srv.config(Modo::STARTTLS);
    c.autenticacion = AutenticacionSMTP::OAUTH2;
    auto cl = cliente(srv, c, QStringLiteral("secreto"));
    const auto [ok, texto] = cl->probar();
    EXPECT_FALSE(ok);
    EXPECT_TRUE(
        texto.contains(QStringLiteral("no ofrece inicio de sesión con cuenta Microsoft 365 / Google (XOAUTH2)")))
        << texto.toStdString();
    // No AUTH event at all: the password mechanisms were not tried in place of XOAUTH2.
    EXPECT_TRUE(srv.eventos(QStringLiteral("auth")).empty());

    // Offered but the token is refused: the error challenge is answered, the
    // refusal is final (no retry, no renewal source given) and names the account.
    OpcionesServidorSMTP o;
    // PLAIN is offered too, to show that it is not used after XOAUTH2 fails.
    o.mecanismos = QStringList{QStringLiteral("XOAUTH2"), QStringLiteral("PLAIN")};
    ServidorSMTP con(o);
    ASSERT_TRUE(con.iniciado()) << con.error().toStdString();
    ConfigSMTP c2 = con.config(Modo::STARTTLS);
    c2.autenticacion = AutenticacionSMTP::OAUTH2;
    // Under OAuth2 the password argument is sent as the token, as the last check shows.
    auto cl2 = cliente(con, c2, QStringLiteral("token-que-nadie-emitio"));
    const ResultadoEnvio r = cl2->enviar(sencillo(), 2, 0.1);
    EXPECT_FALSE(r.exito);
    EXPECT_TRUE(r.login_rechazado);
    EXPECT_EQ(r.intentos, 1);
    EXPECT_TRUE(r.error.value_or(QString()).contains(c2.usuario));
    const auto auth = con.eventos(QStringLiteral("auth"));
    ASSERT_EQ(auth.size(), 1u);
    EXPECT_EQ(auth[0].datos["mecanismo"].toString(), QStringLiteral("XOAUTH2"));
    // The server's error challenge got an empty response, which is how the client ends the failed
    // XOAUTH2 exchange.
    EXPECT_TRUE(auth[0].datos["respuesta_vacia"].toBool());
    EXPECT_EQ(auth[0].datos["token"].toString(), QStringLiteral("token-que-nadie-emitio"));
}

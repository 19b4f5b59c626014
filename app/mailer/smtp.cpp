#include "app/mailer/smtp.h"

#include "app/log.h"

#include <QDeadlineTimer>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QSysInfo>
#include <QThread>

#include <cmath>

#include <vector>

namespace tessivo::correo {
namespace {

enum class TipoFallo { NOMBRE, TIEMPO, RECHAZADA, OTRO };

// A reply line may have 512 bytes (RFC 5321) and real servers stay far below:
// a line eight times longer, or a reply that does not end, is no server to
// keep reading from.
constexpr qsizetype LARGO_MAXIMO_LINEA = 4096;
constexpr qsizetype LINEAS_MAXIMAS_RESPUESTA = 1000;

// A network failure: the socket broke, timed out or could not connect.
struct FalloRed {
    QString detalle;
    TipoFallo tipo = TipoFallo::OTRO;
};

// A reply whose code says the command failed.
struct FalloRespuesta {
    int codigo = 0;
    QString texto;
    QString descripcion() const { return QStringLiteral("%1 %2").arg(codigo).arg(texto); }
};

// Every recipient was refused, some only for now: nothing was delivered.
struct TodosRechazados {
    QString detalle;
};

// The server's certificate or its host name did not verify.
struct FalloCertificado {
    QString detalle;
};

struct Respuesta {
    int codigo = 0;
    QList<QByteArray> lineas;  // text after "250-" / "250 "

    bool exito() const { return codigo >= 200 && codigo < 400; }
    QString texto() const {
        QStringList t;
        for (const QByteArray& l : lineas) t << QString::fromUtf8(l).trimmed();
        return t.join(QLatin1Char(' ')).trimmed();
    }
    FalloRespuesta fallo() const { return {codigo, texto()}; }
};

// The enhanced status code that opens a reply's text ("5.7.8"), or empty.
QString codigo_ampliado(const QString& texto) {
    static const QRegularExpression re(QStringLiteral("^([245]\\.\\d{1,3}\\.\\d{1,3})(?!\\d)"));
    const QRegularExpressionMatch m = re.match(texto);
    return m.hasMatch() ? m.captured(1) : QString();
}

// The server refused the user name or password themselves.
bool rechaza_credenciales(const FalloRespuesta& f) {
    return f.codigo == 535 || codigo_ampliado(f.texto) == QLatin1String("5.7.8");
}

// The server cannot use this mechanism (unknown, too weak, needs encryption
// or another kind of login): another mechanism may still work.
bool mecanismo_no_disponible(const FalloRespuesta& f) {
    if (f.codigo == 504 || f.codigo == 534 || f.codigo == 538) return true;
    const QString c = codigo_ampliado(f.texto);
    return c == QLatin1String("5.5.4") || c == QLatin1String("5.7.9") || c == QLatin1String("5.7.11");
}

QString fecha_certificado(const QDateTime& momento) {
    return momento.toLocalTime().toString(QStringLiteral("dd/MM/yyyy"));
}

QString nombre_certificado(const QSslCertificate& c, QSslCertificate::SubjectInfo campo, bool emisor) {
    const QStringList v = emisor ? c.issuerInfo(campo) : c.subjectInfo(campo);
    return v.isEmpty() ? QString() : v.join(QStringLiteral(", "));
}

// Why a certificate did not verify, in the user's words.
QString describir_error_ssl(const QSslError& e, const QString& host) {
    const QSslCertificate c = e.certificate();
    switch (e.error()) {
    case QSslError::UnableToGetIssuerCertificate:
    case QSslError::UnableToGetLocalIssuerCertificate:
    case QSslError::UnableToVerifyFirstCertificate:
    case QSslError::SelfSignedCertificateInChain:
    case QSslError::CertificateUntrusted:
    case QSslError::InvalidCaCertificate:
        return QStringLiteral("el certificado del servidor lo emitió una autoridad en la que este equipo no confía");
    case QSslError::SelfSignedCertificate:
        return QStringLiteral("el certificado del servidor es autofirmado y este equipo no confía en el");
    case QSslError::CertificateExpired:
        return c.isNull()
                   ? QStringLiteral("el certificado del servidor ya venció")
                   : QStringLiteral("el certificado del servidor venció el ") + fecha_certificado(c.expiryDate());
    case QSslError::CertificateNotYetValid:
        return c.isNull() ? QStringLiteral("el certificado del servidor aún no es válido")
                          : QStringLiteral("el certificado del servidor es válido solo a partir del ") +
                                fecha_certificado(c.effectiveDate());
    case QSslError::HostNameMismatch:
        return QStringLiteral("el certificado del servidor no corresponde al nombre «%1»").arg(host);
    case QSslError::CertificateRevoked:
    case QSslError::CertificateBlacklisted: return QStringLiteral("el certificado del servidor fue revocado");
    case QSslError::InvalidPurpose:
    case QSslError::CertificateRejected:
        return QStringLiteral("el certificado del servidor no sirve para identificar un servidor");
    case QSslError::NoPeerCertificate: return QStringLiteral("el servidor no presentó ningún certificado");
    default: return QStringLiteral("el certificado del servidor no se pudo verificar (código %1)").arg(int(e.error()));
    }
}

// The certificate itself: whom it names, who issued it and when it is valid.
QString describir_certificado(const QSslCertificate& c) {
    if (c.isNull()) return {};
    QString nombre = nombre_certificado(c, QSslCertificate::CommonName, false);
    if (nombre.isEmpty()) nombre = c.subjectAlternativeNames().values(QSsl::DnsEntry).join(QStringLiteral(", "));
    QString emisor = nombre_certificado(c, QSslCertificate::CommonName, true);
    if (emisor.isEmpty()) emisor = nombre_certificado(c, QSslCertificate::Organization, true);
    return QStringLiteral("certificado de «%1» emitido por «%2», válido del %3 al %4")
        .arg(nombre, emisor, fecha_certificado(c.effectiveDate()), fecha_certificado(c.expiryDate()));
}

QString texto_error_socket(const QAbstractSocket& s) {
    switch (s.error()) {
    case QAbstractSocket::HostNotFoundError: return QStringLiteral("no se encontró el servidor");
    case QAbstractSocket::ConnectionRefusedError: return QStringLiteral("la conexión fue rechazada");
    case QAbstractSocket::RemoteHostClosedError: return QStringLiteral("el servidor cerró la conexión");
    case QAbstractSocket::SocketTimeoutError: return QStringLiteral("se agotó el tiempo de espera");
    case QAbstractSocket::NetworkError: return QStringLiteral("error de red: ") + s.errorString();
    default: return s.errorString();
    }
}

TipoFallo tipo_error_socket(const QAbstractSocket& s) {
    switch (s.error()) {
    case QAbstractSocket::HostNotFoundError: return TipoFallo::NOMBRE;
    case QAbstractSocket::ConnectionRefusedError: return TipoFallo::RECHAZADA;
    case QAbstractSocket::SocketTimeoutError: return TipoFallo::TIEMPO;
    default: return TipoFallo::OTRO;
    }
}

// The data as DATA carries it: every line end CRLF (a bare CR or LF would
// be read differently by different servers, and one of them could end the
// data early), lines that start with a dot get one more, and the final dot.
QByteArray con_puntos(const QByteArray& datos) {
    QByteArray r;
    r.reserve(datos.size() + datos.size() / 50 + 8);
    bool inicio = true;
    for (qsizetype i = 0; i < datos.size(); ++i) {
        const char c = datos.at(i);
        if (c == '\r' || c == '\n') {
            if (c == '\r' && i + 1 < datos.size() && datos.at(i + 1) == '\n') ++i;
            r.append("\r\n");
            inicio = true;
            continue;
        }
        if (inicio && c == '.') r.append('.');
        r.append(c);
        inicio = false;
    }
    if (!r.isEmpty() && !r.endsWith("\r\n")) r.append("\r\n");
    r.append(".\r\n");
    return r;
}

QString nombre_ehlo(const QSslSocket& s) {
    static const QRegularExpression valido(QStringLiteral("^[A-Za-z0-9-]+(\\.[A-Za-z0-9-]+)+$"));
    const QString h = QSysInfo::machineHostName();
    if (valido.match(h).hasMatch()) return h;
    const QHostAddress local = s.localAddress();
    if (local.protocol() == QAbstractSocket::IPv6Protocol)
        return QStringLiteral("[IPv6:") + local.toString() + QLatin1Char(']');
    if (!local.isNull()) return QLatin1Char('[') + local.toString() + QLatin1Char(']');
    return QStringLiteral("localhost");
}

QByteArray b64(const QByteArray& b) { return b.toBase64(); }

}  // namespace

// ---------------------------------------------------------------- session

class SMTPClient::Sesion {
public:
    explicit Sesion(int tiempo_ms) : m_tiempo(tiempo_ms) {}

    QSslSocket& socket() { return m_socket; }
    bool rota() const { return m_rota; }
    const QStringList& capacidades() const { return m_capacidades; }

    void abrir(const QString& host, int puerto, bool tls_directo, const QSslConfiguration& conf) {
        m_socket.setSslConfiguration(conf);
        m_socket.setPeerVerifyName(host);
        if (tls_directo) {
            m_socket.connectToHostEncrypted(host, quint16(puerto));
            if (!m_socket.waitForEncrypted(m_tiempo)) fallar_tls();
        } else {
            m_socket.connectToHost(host, quint16(puerto));
            if (!m_socket.waitForConnected(m_tiempo)) fallar();
        }
        // Commands are small and each waits for its reply: do not let Nagle hold them.
        m_socket.setSocketOption(QAbstractSocket::LowDelayOption, 1);
    }

    void iniciar_tls() {
        // Nothing read in the clear may survive the upgrade, neither here nor
        // still waiting in the socket.
        m_buffer.clear();
        m_socket.readAll();
        m_socket.startClientEncryption();
        if (!m_socket.waitForEncrypted(m_tiempo)) fallar_tls();
    }

    void escribir(const QByteArray& datos) {
        if (m_socket.write(datos) != datos.size()) fallar();
        while (m_socket.bytesToWrite() > 0) {
            if (!m_socket.waitForBytesWritten(m_tiempo)) fallar();
        }
    }

    Respuesta leer_respuesta() {
        Respuesta r;
        for (;;) {
            const QByteArray linea = leer_linea();
            bool ok = false;
            const int codigo = linea.left(3).toInt(&ok);
            if (!ok || linea.size() < 3) {
                m_rota = true;
                throw FalloRed{QStringLiteral("respuesta no válida del servidor: ") +
                               QString::fromUtf8(linea.left(80))};
            }
            r.codigo = codigo;
            if (r.lineas.size() >= LINEAS_MAXIMAS_RESPUESTA)
                fallar_protocolo(
                    QStringLiteral("más de %1 líneas en una sola respuesta").arg(LINEAS_MAXIMAS_RESPUESTA));
            r.lineas << linea.mid(4);
            if (linea.size() == 3 || linea.at(3) != '-') return r;
        }
    }

    // QUIT, failures ignored, and the connection dropped. A broken session
    // is just dropped.
    void despedir() {
        if (!m_rota) {
            try {
                comando("QUIT");
            } catch (...) {
                // The session is being dropped anyway.
            }
        }
        m_socket.abort();
    }

    Respuesta comando(const QByteArray& linea) {
        escribir(linea + "\r\n");
        return leer_respuesta();
    }

    // EHLO, falling back to HELO for old servers. Keeps the capabilities.
    void saludar() {
        const QByteArray nombre = nombre_ehlo(m_socket).toUtf8();
        Respuesta r = comando("EHLO " + nombre);
        m_capacidades.clear();
        if (r.codigo == 250) {
            for (qsizetype i = 1; i < r.lineas.size(); ++i)
                m_capacidades << QString::fromUtf8(r.lineas[i]).trimmed().toUpper();
            return;
        }
        r = comando("HELO " + nombre);
        if (r.codigo != 250) throw r.fallo();
    }

    bool ofrece(const QString& palabra) const {
        for (const QString& c : m_capacidades)
            if (c == palabra || c.startsWith(palabra + QLatin1Char(' '))) return true;
        return false;
    }

    QStringList mecanismos_auth() const {
        QStringList r;
        for (const QString& c : m_capacidades) {
            if (c.startsWith(QLatin1String("AUTH ")) || c.startsWith(QLatin1String("AUTH=")))
                r << c.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
        return r;
    }

    // One AUTH exchange; true when the server accepted it, otherwise `ultimo` holds the refusal.
    bool autenticar(const QString& mecanismo, const QString& usuario, const QString& password, FalloRespuesta& ultimo) {
        const QByteArray u = usuario.toUtf8();
        const QByteArray p = password.toUtf8();
        Respuesta r;
        if (mecanismo == QLatin1String("CRAM-MD5")) {
            r = comando("AUTH CRAM-MD5");
            if (r.codigo == 334) {
                const QByteArray reto = QByteArray::fromBase64(r.lineas.value(0).trimmed());
                const QByteArray firma = QMessageAuthenticationCode::hash(reto, p, QCryptographicHash::Md5).toHex();
                r = comando(b64(u + ' ' + firma));
            }
        } else if (mecanismo == QLatin1String("PLAIN")) {
            r = comando("AUTH PLAIN " + b64(QByteArray(1, '\0') + u + '\0' + p));
        } else {
            r = comando("AUTH LOGIN");
            if (r.codigo == 334) r = comando(b64(u));
            if (r.codigo == 334) r = comando(b64(p));
        }
        // Only 235 is a login; 503 says the server does not take AUTH here at all.
        if (r.codigo == 235) return true;
        if (r.codigo == 334) r = comando("*");  // abandon an exchange left half-way
        ultimo = r.fallo();
        return false;
    }

    // AUTH XOAUTH2 with the initial response. A refused token gets a 334
    // carrying the server's reasons; the exchange ends with an empty line,
    // after which the server gives the final refusal.
    bool autenticar_xoauth2(const QString& usuario, const QString& token, FalloRespuesta& ultimo) {
        const QByteArray inicial = "user=" + usuario.toUtf8() +
                                   "\x01"
                                   "auth=Bearer " +
                                   token.toUtf8() + "\x01\x01";
        Respuesta r = comando("AUTH XOAUTH2 " + b64(inicial));
        if (r.codigo == 334) r = comando(QByteArray());
        if (r.codigo == 235) return true;
        ultimo = r.fallo();
        return false;
    }

private:
    QByteArray leer_linea() {
        for (;;) {
            const qsizetype fin = m_buffer.indexOf('\n');
            if (fin > LARGO_MAXIMO_LINEA || (fin < 0 && m_buffer.size() > LARGO_MAXIMO_LINEA))
                fallar_protocolo(QStringLiteral("una línea de respuesta de más de %1 bytes").arg(LARGO_MAXIMO_LINEA));
            if (fin >= 0) {
                QByteArray linea = m_buffer.left(fin);
                m_buffer.remove(0, fin + 1);
                if (linea.endsWith('\r')) linea.chop(1);
                return linea;
            }
            if (m_socket.bytesAvailable() == 0 && !m_socket.waitForReadyRead(m_tiempo)) fallar();
            // Never more than one line's worth past the limit, whatever the server sends.
            m_buffer += m_socket.read(LARGO_MAXIMO_LINEA + 1 - m_buffer.size());
        }
    }

    // A reply the client will not take: the connection is dropped.
    [[noreturn]] void fallar_protocolo(const QString& detalle) {
        m_rota = true;
        m_socket.abort();
        m_buffer.clear();
        throw FalloRed{QStringLiteral("respuesta no válida del servidor: ") + detalle};
    }

    [[noreturn]] void fallar() {
        m_rota = true;
        FalloRed f{texto_error_socket(m_socket), tipo_error_socket(m_socket)};
        if (m_socket.error() == QAbstractSocket::SocketTimeoutError)
            f = {QStringLiteral("se agotó el tiempo de espera (%1 s)").arg(m_tiempo / 1000.0), TipoFallo::TIEMPO};
        m_socket.abort();
        throw f;
    }

    [[noreturn]] void fallar_tls() {
        const QList<QSslError> errores = m_socket.sslHandshakeErrors();
        if (errores.isEmpty() && m_socket.error() != QAbstractSocket::SslHandshakeFailedError) fallar();
        const QString prefijo = QStringLiteral("no se pudo establecer la conexión cifrada: ");
        if (errores.isEmpty()) {
            const QString t = m_socket.errorString();
            m_rota = true;
            m_socket.abort();
            throw FalloRed{prefijo + t};
        }
        // The certificate did not verify: say why and which certificate it was.
        QStringList t;
        for (const QSslError& e : errores) {
            const QString d = describir_error_ssl(e, m_socket.peerVerifyName());
            if (!t.contains(d)) t << d;
        }
        QSslCertificate certificado = m_socket.peerCertificate();
        for (const QSslError& e : errores)
            if (certificado.isNull()) certificado = e.certificate();
        QString detalle = prefijo + t.join(QStringLiteral("; "));
        const QString cert = describir_certificado(certificado);
        if (!cert.isEmpty()) detalle += QStringLiteral(" (") + cert + QLatin1Char(')');
        m_rota = true;
        m_socket.abort();
        throw FalloCertificado{detalle};
    }

    QSslSocket m_socket;
    int m_tiempo;
    QByteArray m_buffer;
    QStringList m_capacidades;
    bool m_rota = false;
};

// ---------------------------------------------------------------- client

SMTPClient::SMTPClient(ConfigSMTP config, QString password)
    : m_config(std::move(config)), m_password(std::move(password)) {}

SMTPClient::~SMTPClient() { cerrar(); }

namespace {

const QString RECHAZO_CREDENCIALES = QStringLiteral(
    "El servidor rechazó el usuario o la contraseña. Si la cuenta tiene MFA, use una contraseña de "
    "aplicación o pida que habiliten SMTP AUTH.");

QString pista(const ConfigSMTP& c, TipoFallo tipo) {
    if (tipo == TipoFallo::NOMBRE)
        return QStringLiteral(
                   "El nombre «%1» no existe o no se puede resolver. Revise que esté bien escrito y "
                   "que sea el que indica su proveedor de correo; suele ser algo como "
                   "«mail.sudominio.com» o el servidor del hospedaje, no siempre coincide con el "
                   "dominio del correo.")
            .arg(c.host);
    const QString puerto = revisar_puerto_y_seguridad(c.puerto, c.seguridad);
    if (!puerto.isEmpty()) return puerto;
    if (tipo == TipoFallo::TIEMPO)
        return QStringLiteral(
            "El servidor no contestó a tiempo. Puede que el puerto esté cerrado por el "
            "cortafuegos o que el nombre apunte a otro equipo.");
    if (tipo == TipoFallo::RECHAZADA)
        return QStringLiteral(
                   "El equipo respondió pero no acepta conexiones en el puerto %1. Confirme el "
                   "puerto con su proveedor.")
            .arg(c.puerto);
    return {};
}

ErrorSMTP error_conexion(const ConfigSMTP& c, const QString& detalle, TipoFallo tipo,
                         CausaSMTP causa = CausaSMTP::CONEXION) {
    // One pass: a server or certificate text holding "%1" must stay as it is.
    QString m = QStringLiteral("No se pudo conectar con %1:%2: %3").arg(c.host, QString::number(c.puerto), detalle);
    const QString p = pista(c, tipo);
    if (!p.isEmpty()) m += QStringLiteral("\n\n") + p;
    return ErrorSMTP(m, causa == CausaSMTP::CONEXION, causa);
}

}  // namespace

std::unique_ptr<SMTPClient::Sesion> SMTPClient::abrir_sesion() {
    const int tiempo_ms = (m_config.tiempo_espera > 0 ? m_config.tiempo_espera : 30) * 1000;
    auto s = std::make_unique<Sesion>(tiempo_ms);
    const SeguridadSMTP modo = m_config.modo();

    QSslConfiguration conf = QSslConfiguration::defaultConfiguration();
    conf.setPeerVerifyMode(QSslSocket::VerifyPeer);
    if (m_autoridades) conf.setCaCertificates(*m_autoridades);

    s->abrir(m_config.host, m_config.puerto, modo == SeguridadSMTP::SSL, conf);
    try {
        negociar(*s);
    } catch (...) {
        // Also a refused login or a missing extension ends politely.
        s->despedir();
        throw;
    }
    return s;
}

void SMTPClient::negociar(Sesion& s) {
    const SeguridadSMTP modo = m_config.modo();
    const Respuesta saludo = s.leer_respuesta();
    if (saludo.codigo != 220) throw saludo.fallo();
    s.saludar();
    if (modo == SeguridadSMTP::STARTTLS) {
        // Asked for encryption: never carry on in the clear.
        if (!s.ofrece(QStringLiteral("STARTTLS"))) throw FalloRed{QStringLiteral("el servidor no ofrece STARTTLS")};
        const Respuesta r = s.comando("STARTTLS");
        if (r.codigo != 220) throw r.fallo();
        s.iniciar_tls();
        s.saludar();
    }

    const bool con_login = m_config.usa_oauth2() || !m_config.usuario.isEmpty();
    if (con_login && !s.socket().isEncrypted() && !(m_eximir_loopback && s.socket().peerAddress().isLoopback())) {
        // Anyone on the way could read the password or the token.
        const QString que = m_config.usa_oauth2() ? QStringLiteral("el inicio de sesión de la cuenta")
                                                  : QStringLiteral("la contraseña");
        throw ErrorSMTP(QStringLiteral("No se envió %1 porque la conexión con %2:%3 no está cifrada. Elija STARTTLS o "
                                       "SSL en Ajustes; sin cifrado solo se puede enviar sin iniciar sesión (deje "
                                       "vacío el usuario) o a un servidor en este mismo equipo.")
                            .arg(que, m_config.host, QString::number(m_config.puerto)),
                        false, CausaSMTP::SIN_CIFRADO);
    }

    if (m_config.usa_oauth2()) {
        iniciar_sesion_oauth2(s);
    } else if (!m_config.usuario.isEmpty()) {
        // Inside TLS the password is already protected: PLAIN, then LOGIN.
        // CRAM-MD5 only keeps it off an unencrypted line (and needs the
        // server to store it in clear, so hashed stores refuse a good one).
        const bool cifrada = s.socket().isEncrypted();
        const std::vector<const char*> preferidos = cifrada ? std::vector<const char*>{"PLAIN", "LOGIN"}
                                                            : std::vector<const char*>{"CRAM-MD5", "PLAIN", "LOGIN"};
        const QStringList ofrecidos = s.mecanismos_auth();
        QStringList mecanismos;
        for (const char* m : preferidos)
            if (ofrecidos.contains(QLatin1String(m))) mecanismos << QLatin1String(m);
        // A login is configured: never send without it.
        if (mecanismos.isEmpty())
            throw FalloRed{cifrada ? QStringLiteral("el servidor no ofrece autenticación con PLAIN o LOGIN")
                                   : QStringLiteral("el servidor no ofrece autenticación con CRAM-MD5, PLAIN o LOGIN")};
        FalloRespuesta ultimo;
        bool aceptado = false;
        for (const QString& m : mecanismos) {
            if (s.autenticar(m, m_config.usuario, m_password, ultimo)) {
                aceptado = true;
                break;
            }
            // Only a mechanism the server cannot use leads to the next one. A
            // refused password is final: trying it again with another
            // mechanism only adds failed logins (and servers lock accounts
            // for that), and a later temporary reply must not turn it into
            // something worth retrying.
            if (rechaza_credenciales(ultimo)) throw ErrorSMTP(RECHAZO_CREDENCIALES, false, CausaSMTP::CREDENCIALES);
            if (!mecanismo_no_disponible(ultimo)) break;
        }
        if (!aceptado) {
            if (ultimo.codigo == 503)
                throw ErrorSMTP(QStringLiteral("El servidor no permite iniciar sesión (%1). Revise el servidor y el "
                                               "puerto en Ajustes, o deje vacío el usuario si este servidor envía "
                                               "sin inicio de sesión.")
                                    .arg(ultimo.descripcion()),
                                false, CausaSMTP::CREDENCIALES);
            if (ultimo.codigo >= 500) throw ErrorSMTP(RECHAZO_CREDENCIALES, false, CausaSMTP::CREDENCIALES);
            throw ultimo;
        }
    }
}

QString SMTPClient::token_oauth2(bool renovar) {
    if (!m_fuente_token) return m_password;
    try {
        return m_fuente_token(renovar);
    } catch (const ErrorSMTP&) {
        throw;
    } catch (const ErrorTessivo& e) {
        // The account's session could not give a token: nothing to retry
        // until the user signs in again.
        throw ErrorSMTP(e.mensaje(), false, CausaSMTP::CREDENCIALES);
    }
}

void SMTPClient::iniciar_sesion_oauth2(Sesion& s) {
    // Signing in with the account was chosen: the password is never tried instead.
    if (!s.mecanismos_auth().contains(QLatin1String("XOAUTH2")))
        throw FalloRed{QStringLiteral(
            "el servidor no ofrece inicio de sesión con cuenta Microsoft 365 / Google (XOAUTH2). Revise el "
            "servidor y el puerto, o elija «Contraseña» en Ajustes si este servidor usa contraseña")};
    const QString cuenta = m_config.cuenta();
    FalloRespuesta ultimo;
    if (s.autenticar_xoauth2(cuenta, token_oauth2(false), ultimo)) return;
    // An access token can be revoked or expire before the time it announced:
    // one fresh token, one more try.
    if (rechaza_credenciales(ultimo) && m_fuente_token) {
        log::info(LOGGER_SMTP, QStringLiteral("El servidor rechazo el token de %1; se renueva una vez.").arg(cuenta));
        if (s.autenticar_xoauth2(cuenta, token_oauth2(true), ultimo)) return;
    }
    if (ultimo.codigo >= 500)
        throw ErrorSMTP(QStringLiteral("El servidor rechazó el inicio de sesión de la cuenta %1 (%2). Inicie sesión de "
                                       "nuevo en Ajustes con «Iniciar sesión en el navegador»; si vuelve a pasar, pida "
                                       "al administrador que habilite SMTP AUTH para ese buzón.")
                            .arg(cuenta, ultimo.descripcion()),
                        false, CausaSMTP::CREDENCIALES);
    throw ultimo;
}

void SMTPClient::conectar() {
    if (m_sesion) return;
    try {
        m_sesion = abrir_sesion();
    } catch (const ErrorSMTP&) {
        throw;
    } catch (const FalloRed& f) {
        throw error_conexion(m_config, f.detalle, f.tipo);
    } catch (const FalloCertificado& f) {
        throw error_conexion(m_config, f.detalle, TipoFallo::OTRO, CausaSMTP::CERTIFICADO);
    } catch (const FalloRespuesta& f) {
        throw error_conexion(m_config, f.descripcion(), TipoFallo::OTRO);
    }
}

void SMTPClient::reiniciar_transaccion() {
    try {
        if (m_sesion && m_sesion->comando("RSET").exito()) return;
    } catch (const FalloRed&) {
        // Broken: closed below like any other.
    }
    cerrar();
}

void SMTPClient::cerrar() {
    if (!m_sesion) return;
    std::unique_ptr<Sesion> s = std::move(m_sesion);
    s->despedir();
}

std::pair<bool, QString> SMTPClient::probar() {
    std::pair<bool, QString> r;
    try {
        conectar();
        const Respuesta noop = m_sesion->comando("NOOP");
        if (!noop.exito()) throw noop.fallo();
        r = {true, QStringLiteral("Conexión correcta con %1:%2 (%3).")
                       .arg(m_config.host, QString::number(m_config.puerto), m_config.seguridad)};
    } catch (const ErrorSMTP& e) {
        r = {false, e.mensaje()};
    } catch (const FalloRed& f) {
        r = {false, QStringLiteral("Error inesperado: ") + f.detalle};
    } catch (const FalloRespuesta& f) {
        r = {false, QStringLiteral("Error inesperado: ") + f.descripcion()};
    } catch (const std::exception& e) {
        r = {false, QStringLiteral("Error inesperado: ") + mensaje_de(e)};
    }
    cerrar();
    return r;
}

bool SMTPClient::esperar(double segundos, const QString& pedido) {
    if (m_esperar) return m_esperar(segundos, pedido);
    if (segundos > 0) QThread::msleep(static_cast<unsigned long>(segundos * 1000.0));
    return true;
}

bool pide_bajar_el_ritmo(int codigo, const QString& texto) {
    if (codigo < 400 || codigo >= 500) return false;
    const QString ampliado = codigo_ampliado(texto);
    if (ampliado.startsWith(QLatin1String("4.7."))) return true;
    // A full mailbox speaks of its quota, but waiting on the sender's side does not empty it.
    if (ampliado == QLatin1String("4.2.2")) return false;
    static const QRegularExpression ritmo(
        QStringLiteral("rate|throttl|too many|too fast|too quickly|limit|quota|l[ií]mite|cuota|demasiad"),
        QRegularExpression::CaseInsensitiveOption);
    return (codigo == 421 || codigo == 450 || codigo == 451 || codigo == 452) && ritmo.match(texto).hasMatch();
}

bool limite_de_envio_agotado(int codigo, const QString& texto) {
    if (codigo < 500 || codigo >= 600) return false;
    const QString c = codigo_ampliado(texto);
    if (!c.startsWith(QLatin1String("5.7.")) && c != QLatin1String("5.4.5")) return false;
    static const QRegularExpression limite(QStringLiteral("limit|quota|exceed|l[ií]mite|cuota|excedi"),
                                           QRegularExpression::CaseInsensitiveOption);
    return limite.match(texto).hasMatch();
}

std::optional<double> espera_nombrada(const QString& texto) {
    static const QRegularExpression segundos(QStringLiteral("(\\d{1,5})\\s*(?:seconds?|secs?|segundos?|s)\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = segundos.match(texto);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toDouble();
}

ResultadoEnvio SMTPClient::enviar(Mensaje m, int reintentos, double espera) {
    ResultadoEnvio res;
    const QStringList destinatarios = m.destinatarios_reales();
    if (destinatarios.isEmpty()) {
        res.error = QStringLiteral("El mensaje no tiene destinatarios.");
        return res;
    }
    if (m.remitente.isEmpty()) m.remitente = m_config.remitente;
    if (m.nombre_remitente.isEmpty()) m.nombre_remitente = m_config.nombre_visible;
    if (m.responder_a.isEmpty()) m.responder_a = m_config.responder_a;
    reintentos = std::max(0, reintentos);

    // Envelope addresses go on command lines: no CR or LF may split them.
    const QByteArray remitente = sin_saltos(m.remitente).trimmed().toUtf8();
    QString ultimo;
    int esperas_por_limite = 0;
    for (int intento = 0; intento <= reintentos; ++intento) {
        ++res.intentos;
        bool limitado = false;
        try {
            conectar();
            const MensajeMime mime = construir(m);
            Sesion& s = *m_sesion;

            Respuesta r = s.comando("MAIL FROM:<" + remitente + ">");
            if (!r.exito()) throw r.fallo();
            std::vector<std::pair<QString, QString>> rechazos;
            int aceptados = 0;
            bool todos_permanentes = true;
            for (const QString& d : destinatarios) {
                r = s.comando("RCPT TO:<" + sin_saltos(d).trimmed().toUtf8() + ">");
                if (r.exito()) {
                    ++aceptados;
                    continue;
                }
                const FalloRespuesta f = r.fallo();
                // A request to slow down or a used-up sending quota speaks for
                // the account, not for this address: it is met as the same
                // reply to MAIL or to the data is, before any data goes out.
                if (pide_bajar_el_ritmo(f.codigo, f.texto) || limite_de_envio_agotado(f.codigo, f.texto)) throw f;
                rechazos.emplace_back(d, f.descripcion());
                if (!respuesta_permanente(f.codigo)) todos_permanentes = false;
            }
            QStringList partes;
            for (const auto& [d, t] : rechazos) partes << d + QStringLiteral(": ") + t;
            if (aceptados == 0) {
                const QString detalle = QStringLiteral("El servidor rechazó a todos los destinatarios: ") +
                                        partes.join(QStringLiteral("; "));
                // Addresses that do not exist stay so: no new login, no waits.
                if (!todos_permanentes) throw TodosRechazados{detalle};
                reiniciar_transaccion();
                res.error = detalle;
                return res;
            }
            r = s.comando("DATA");
            if (r.codigo != 354) throw r.fallo();
            s.escribir(con_puntos(mime.datos));
            r = s.leer_respuesta();
            if (!r.exito()) throw r.fallo();

            res.message_id = mime.message_id;
            m_limites_seguidos = 0;
            if (!rechazos.empty()) {
                res.error = QStringLiteral("Destinatarios rechazados: ") + partes.join(QStringLiteral("; "));
                std::map<QString, QString> mapa;
                for (const auto& [d, t] : rechazos) mapa.emplace(d, t);
                res.rechazados = std::move(mapa);
                return res;
            }
            res.exito = true;
            return res;
        } catch (const ErrorAdjunto& e) {
            res.error = e.mensaje();
            return res;
        } catch (const FalloRespuesta& f) {
            ultimo = f.descripcion();
            cerrar();
            if (limite_de_envio_agotado(f.codigo, f.texto)) {
                res.error = ultimo;
                res.limite_agotado = true;
                return res;
            }
            if (respuesta_permanente(f.codigo)) {
                res.error = ultimo;
                return res;
            }
            limitado = pide_bajar_el_ritmo(f.codigo, f.texto);
        } catch (const ErrorSMTP& e) {
            ultimo = e.mensaje();
            cerrar();
            if (!e.reintentable) {
                res.error = ultimo;
                res.login_rechazado = e.causa == CausaSMTP::CREDENCIALES;
                res.certificado_rechazado = e.causa == CausaSMTP::CERTIFICADO;
                res.sin_cifrado = e.causa == CausaSMTP::SIN_CIFRADO;
                return res;
            }
        } catch (const FalloRed& f) {
            ultimo = f.detalle;
            cerrar();
        } catch (const TodosRechazados& f) {
            ultimo = f.detalle;
            cerrar();
        }
        if (limitado && esperas_por_limite < ESPERAS_POR_LIMITE) {
            // Pushing on gets the mailbox blocked: wait longer each time the
            // server asks, and do not spend the ordinary retries on it.
            ++esperas_por_limite;
            const double doble = (espera > 0 ? espera : 1.0) * std::pow(2.0, m_limites_seguidos);
            ++m_limites_seguidos;
            const double pausa = std::min(espera_nombrada(ultimo).value_or(doble), ESPERA_MAXIMA_LIMITE);
            log::warning(LOGGER_SMTP,
                         QStringLiteral("El servidor pidió esperar antes de enviar a %1 (%2). Nuevo intento en %3s")
                             .arg(m.para.join(QStringLiteral(", ")), ultimo, QString::number(pausa, 'f', 1)));
            if (!esperar(pausa, ultimo)) break;
            --intento;
            continue;
        }
        if (intento < reintentos) {
            const double pausa = espera * (intento + 1);
            // One pass: a server text holding "%2" or the like must not be taken for a placeholder.
            log::warning(LOGGER_SMTP, QStringLiteral("Fallo el envio a %1 (%2). Reintento %3 de %4 en %5s")
                                          .arg(m.para.join(QStringLiteral(", ")), ultimo, QString::number(intento + 1),
                                               QString::number(reintentos), QString::number(pausa, 'f', 1)));
            if (!esperar(pausa, QString())) break;
        }
    }
    res.error = ultimo.isEmpty() ? QStringLiteral("Error desconocido") : ultimo;
    return res;
}

}  // namespace tessivo::correo

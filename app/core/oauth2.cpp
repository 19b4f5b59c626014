#include "app/core/oauth2.h"

#include "app/core/settings.h"
#include "app/log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QEventLoop>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRandomGenerator>
#include <QSslConfiguration>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrlQuery>

#include <map>
#include <mutex>

namespace tessivo {
namespace {

constexpr const char* LOGGER = "oauth2";
// The token endpoint gets this long to answer a renewal.
constexpr int ESPERA_TOKEN_MS = 30000;

// Every request goes out trusting only the given authorities, when some are given.
class GestorRed : public QNetworkAccessManager {
public:
    GestorRed(std::optional<QList<QSslCertificate>> autoridades, QObject* padre = nullptr)
        : QNetworkAccessManager(padre), m_autoridades(std::move(autoridades)) {}

protected:
    QNetworkReply* createRequest(Operation op, const QNetworkRequest& original, QIODevice* datos) override {
        QNetworkRequest r(original);
        if (m_autoridades) {
            QSslConfiguration conf = r.sslConfiguration();
            conf.setCaCertificates(*m_autoridades);
            r.setSslConfiguration(conf);
        }
        return QNetworkAccessManager::createRequest(op, r, datos);
    }

private:
    std::optional<QList<QSslCertificate>> m_autoridades;
};

// ---------------------------------------------------------------- tokens in memory

struct TokenAcceso {
    QString token;
    QDateTime renovar_desde;  // UTC: from then on a new one is asked for
};

std::mutex g_mutex;
std::map<QString, TokenAcceso> g_tokens;
// One renewal at a time: providers may retire a refresh token once used, so
// two threads renewing with the same one would have the second refused.
std::mutex g_renovacion;

// One account of one application at one provider: switching any of them
// must not reuse a token.
QString clave_memoria(const ConfigSMTP& smtp) {
    return smtp.cuenta() + QLatin1Char('\n') + smtp.oauth2.client_id.trimmed() + QLatin1Char('\n') +
           smtp.oauth2.extremos().token;
}

// `vida`: the seconds the provider says the token lives. It is renewed
// MARGEN_RENOVACION_S before it expires, or halfway through a shorter life,
// so that a token is never renewed again right after it was issued.
void recordar(const ConfigSMTP& smtp, const QString& token, qint64 vida) {
    const qint64 antes = vida > 2 * MARGEN_RENOVACION_S ? MARGEN_RENOVACION_S : vida / 2;
    std::lock_guard<std::mutex> b(g_mutex);
    g_tokens[clave_memoria(smtp)] = {token, QDateTime::currentDateTimeUtc().addSecs(vida - antes)};
}

std::optional<QString> en_memoria(const ConfigSMTP& smtp) {
    std::lock_guard<std::mutex> b(g_mutex);
    const auto it = g_tokens.find(clave_memoria(smtp));
    if (it == g_tokens.end()) return std::nullopt;
    if (QDateTime::currentDateTimeUtc() >= it->second.renovar_desde) return std::nullopt;
    return it->second.token;
}

void olvidar(const ConfigSMTP& smtp) {
    std::lock_guard<std::mutex> b(g_mutex);
    g_tokens.erase(clave_memoria(smtp));
}

// Without a lifetime, an hour: what both providers give.
constexpr qint64 VIDA_SUPUESTA_S = 3600;

qint64 vida(const QJsonObject& o) {
    const qint64 segundos = o.value(QStringLiteral("expires_in")).toVariant().toLongLong();
    return segundos > 0 ? segundos : VIDA_SUPUESTA_S;
}

QString sin_sesion(const QString& cuenta) {
    return QStringLiteral(
               "No hay una sesión iniciada con la cuenta %1. En Ajustes, con «%2» elegido, pulse «Iniciar sesión "
               "en el navegador».")
        .arg(cuenta, nombre(AutenticacionSMTP::OAUTH2));
}

// The provider's own words about a refused token request ("invalid_grant: ..."), when it gave any.
QString motivo_proveedor(const QByteArray& cuerpo) {
    const QJsonObject o = QJsonDocument::fromJson(cuerpo).object();
    const QString error = o.value(QStringLiteral("error")).toString();
    const QString descripcion = o.value(QStringLiteral("error_description")).toString().left(300);
    if (error.isEmpty()) return {};
    return descripcion.isEmpty() ? error : error + QStringLiteral(": ") + descripcion;
}

QByteArray base64url(const QByteArray& datos) {
    return datos.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// A query or form value as its bytes percent-encoded: QUrlQuery would keep a
// '+' as it is (read as a blank by the server) and a '%' followed by two hex
// digits as an escape.
QString codificado(const QString& valor) { return QString::fromLatin1(QUrl::toPercentEncoding(valor)); }

QByteArray aleatorio(int bytes) {
    QByteArray b(bytes, Qt::Uninitialized);
    QRandomGenerator* g = QRandomGenerator::system();
    for (char& c : b) c = static_cast<char>(g->generate() & 0xff);
    return b;
}

// The accounts an id_token names (its email, preferred_username and upn
// claims), in lower case; empty without a readable token. The token came
// straight from the provider over TLS, so its claims are read, not verified.
QStringList cuentas_del_id_token(const QString& id_token) {
    const QStringList partes = id_token.split(QLatin1Char('.'));
    if (partes.size() < 2) return {};
    const QJsonObject claims =
        QJsonDocument::fromJson(QByteArray::fromBase64(partes[1].toLatin1(), QByteArray::Base64UrlEncoding)).object();
    QStringList r;
    for (const char* clave : {"email", "preferred_username", "upn"}) {
        const QString v = claims.value(QLatin1String(clave)).toString().trimmed().toLower();
        if (!v.isEmpty() && !r.contains(v)) r << v;
    }
    return r;
}

}  // namespace

void olvidar_tokens_en_memoria() {
    std::lock_guard<std::mutex> b(g_mutex);
    g_tokens.clear();
}

// ---------------------------------------------------------------- token service

ServicioOAuth2::ServicioOAuth2(ConfigSMTP smtp) : m_smtp(std::move(smtp)) {}

bool ServicioOAuth2::sesion_guardada() const {
    return SettingsService().consultar_sesion_oauth2(m_smtp.cuenta()).password.has_value();
}

void ServicioOAuth2::cerrar_sesion() const {
    olvidar(m_smtp);
    SettingsService().borrar_sesion_oauth2(m_smtp.cuenta());
}

correo::FuenteToken ServicioOAuth2::fuente() const {
    return [servicio = *this](bool renovar) { return servicio.token_de_acceso(renovar); };
}

QString ServicioOAuth2::token_de_acceso(bool forzar) const {
    if (!forzar)
        if (std::optional<QString> t = en_memoria(m_smtp)) return *t;
    const std::lock_guard<std::mutex> una_a_la_vez(g_renovacion);
    // Another thread may have renewed it while this one waited.
    if (!forzar)
        if (std::optional<QString> t = en_memoria(m_smtp)) return *t;
    const QString cuenta = m_smtp.cuenta();
    const ConfigOAuth2& c = m_smtp.oauth2;
    if (const QString p = c.problema_tenant(); !p.isEmpty()) throw ErrorOAuth2(p);

    const LecturaPassword lectura = SettingsService().consultar_sesion_oauth2(cuenta);
    if (lectura.almacen_fallo()) throw ErrorOAuth2(lectura.mensaje());
    if (!lectura.password || lectura.password->isEmpty()) throw ErrorOAuth2(sin_sesion(cuenta));

    const ExtremosOAuth2 extremos = c.extremos();
    const auto secreto = SettingsService().leer_secreto_aplicacion(c.client_id.trimmed());
    QByteArray respuesta;
    int estado = 0;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    QString detalle_red;
    const auto pedir = [&](const QString& refresh) {
        QUrlQuery cuerpo;
        cuerpo.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("refresh_token"));
        cuerpo.addQueryItem(QStringLiteral("refresh_token"), codificado(refresh));
        cuerpo.addQueryItem(QStringLiteral("client_id"), codificado(c.client_id.trimmed()));
        cuerpo.addQueryItem(QStringLiteral("scope"), codificado(extremos.alcance));
        if (secreto && !secreto->isEmpty()) cuerpo.addQueryItem(QStringLiteral("client_secret"), codificado(*secreto));

        // A token request of our own on the calling thread (a worker's, as a
        // rule): nothing here touches the interface.
        GestorRed red(m_autoridades);
        QNetworkRequest peticion{QUrl(extremos.token)};
        peticion.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
        peticion.setTransferTimeout(ESPERA_TOKEN_MS);
        QNetworkReply* r = red.post(peticion, cuerpo.query(QUrl::FullyEncoded).toUtf8());
        QEventLoop bucle;
        QObject::connect(r, &QNetworkReply::finished, &bucle, &QEventLoop::quit);
        if (!r->isFinished()) bucle.exec();
        respuesta = r->readAll();
        estado = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        error = r->error();
        detalle_red = r->errorString();
        delete r;
    };
    QString refresh = *lectura.password;
    pedir(refresh);
    if (estado >= 400 && estado < 500) {
        // Another process (a second window, the command line) may have renewed
        // the same session meanwhile: the provider then retires the token this
        // one read, and the store already holds its successor.
        const LecturaPassword otra = SettingsService().consultar_sesion_oauth2(cuenta);
        if (otra.password && !otra.password->isEmpty() && *otra.password != refresh) {
            log::info(LOGGER,
                      QStringLiteral("La sesion de %1 se renovo en otro proceso; se usa la nueva.").arg(cuenta));
            refresh = *otra.password;
            pedir(refresh);
        }
    }

    const QJsonObject o = QJsonDocument::fromJson(respuesta).object();
    const QString token = o.value(QStringLiteral("access_token")).toString();
    if (error == QNetworkReply::NoError && !token.isEmpty()) {
        recordar(m_smtp, token, vida(o));
        // Providers may hand out a new refresh token with each renewal; the old one then stops working.
        const QString nuevo = o.value(QStringLiteral("refresh_token")).toString();
        if (!nuevo.isEmpty() && nuevo != refresh) {
            try {
                SettingsService().guardar_sesion_oauth2(cuenta, nuevo);
            } catch (const ErrorTessivo& e) {
                log::warning(LOGGER, e.mensaje());
            }
        }
        log::info(LOGGER, QStringLiteral("Acceso renovado para %1.").arg(cuenta));
        return token;
    }
    if (estado >= 400 && estado < 500) {
        // The provider answered and said no: the session is over (revoked,
        // expired, password changed, another application id).
        const QString motivo = motivo_proveedor(respuesta);
        olvidar(m_smtp);  // whatever token is left in memory belongs to a session that is over
        log::warning(LOGGER, QStringLiteral("El proveedor rechazo renovar la sesion de %1 (HTTP %2 %3).")
                                 .arg(cuenta, QString::number(estado), motivo));
        throw ErrorOAuth2(QStringLiteral("La sesión de la cuenta %1 ya no es válida: el proveedor rechazó renovarla%2. "
                                         "Inicie sesión de nuevo en Ajustes con «Iniciar sesión en el navegador»; "
                                         "no se envió nada.")
                              .arg(cuenta, motivo.isEmpty() ? QString() : QStringLiteral(" (") + motivo + ')'));
    }
    const QString detalle = error != QNetworkReply::NoError
                                ? detalle_red
                                : QStringLiteral("el proveedor no entregó un token de acceso (HTTP %1)").arg(estado);
    log::warning(LOGGER, QStringLiteral("No se pudo renovar el acceso de %1: %2").arg(cuenta, detalle));
    throw ErrorOAuth2(
        QStringLiteral("No se pudo renovar el acceso de la cuenta %1 con %2: %3. Revise la conexión a internet.")
            .arg(cuenta, QUrl(extremos.token).host(), detalle));
}

std::unique_ptr<correo::SMTPClient> crear_cliente_smtp(const ConfigSMTP& smtp, const QString& password,
                                                       const std::optional<QList<QSslCertificate>>& autoridades) {
    std::unique_ptr<correo::SMTPClient> cliente;
    if (smtp.usa_oauth2()) {
        ServicioOAuth2 oauth(smtp);
        if (autoridades) oauth.confiar_solo_en(*autoridades);
        cliente = std::make_unique<correo::SMTPClient>(smtp, oauth.token_de_acceso());
        cliente->usar_oauth2(oauth.fuente());
    } else {
        cliente = std::make_unique<correo::SMTPClient>(smtp, password);
    }
    if (autoridades) cliente->confiar_solo_en(*autoridades);
    return cliente;
}

// ---------------------------------------------------------------- sign-in

namespace {

// Receives the browser's answer on a loopback port. It reads one request head
// of at most LIMITE_PETICION bytes, answers, and drops the client, so a local
// program cannot make the sign-in hold hundreds of megabytes.
class ReceptorLocal : public QObject {
public:
    static constexpr qint64 LIMITE_PETICION = 16 * 1024;
    static constexpr int ESPERA_CLIENTE_MS = 10000;
    // The query items of a request for "/", decoded.
    using AlRecibir = std::function<void(const QMap<QString, QString>&)>;

    explicit ReceptorLocal(QObject* padre) : QObject(padre), m_servidor(new QTcpServer(this)) {
        m_servidor->listen(QHostAddress(QHostAddress::LocalHost), 0);
        QObject::connect(m_servidor, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = m_servidor->nextPendingConnection()) atender(s);
        });
    }

    bool escuchando() const { return m_servidor->isListening(); }
    void cerrar() { m_servidor->close(); }
    void fijar_texto(const QString& texto) { m_texto = texto; }
    void al_recibir(AlRecibir f) { m_al_recibir = std::move(f); }

    // The redirect address the provider sends the browser back to.
    QString direccion() const { return QStringLiteral("http://127.0.0.1:%1/").arg(m_servidor->serverPort()); }

private:
    void atender(QTcpSocket* s) {
        // Qt stops reading from the system once this much waits unread.
        s->setReadBufferSize(LIMITE_PETICION);
        QObject::connect(s, &QTcpSocket::disconnected, s, &QObject::deleteLater);
        QTimer::singleShot(ESPERA_CLIENTE_MS, s, [s] { s->abort(); });
        QObject::connect(s, &QTcpSocket::readyRead, this, [this, s] { leer(s); });
    }

    static void responder(QTcpSocket* s, const QByteArray& estado, const QByteArray& html) {
        s->write("HTTP/1.0 " + estado + "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                 QByteArray::number(html.size()) + "\r\nConnection: close\r\n\r\n" + html);
        s->disconnectFromHost();
    }

    void leer(QTcpSocket* s) {
        if (s->property("respondido").toBool()) return;
        const QByteArray cabeza = s->peek(LIMITE_PETICION);
        if (cabeza.indexOf("\r\n\r\n") < 0 && cabeza.indexOf("\n\n") < 0) {
            if (cabeza.size() >= LIMITE_PETICION) {
                s->setProperty("respondido", true);
                responder(s, "431 Request Header Fields Too Large", {});
            }
            return;
        }
        s->setProperty("respondido", true);
        const QList<QByteArray> linea = cabeza.left(cabeza.indexOf('\n')).trimmed().split(' ');
        const QUrl url = linea.size() == 3 ? QUrl::fromEncoded(linea[1], QUrl::StrictMode) : QUrl();
        if (linea.size() != 3 || linea[0] != "GET" || !linea[1].startsWith('/') || !url.isValid() ||
            url.path() != QStringLiteral("/")) {
            responder(s, "404 Not Found", {});
            return;
        }
        QMap<QString, QString> datos;
        for (const auto& [clave, valor] : QUrlQuery(url.query(QUrl::FullyEncoded)).queryItems(QUrl::FullyDecoded))
            if (!datos.contains(clave)) datos.insert(clave, valor);
        // The page answers first: the handler may end the sign-in and close this listener.
        responder(s, "200 OK", "<html><body>" + m_texto.toHtmlEscaped().toUtf8() + "</body></html>");
        if (m_al_recibir) m_al_recibir(datos);
    }

    QTcpServer* m_servidor;
    QString m_texto;
    AlRecibir m_al_recibir;
};

}  // namespace

// Everything hangs from `raiz`, deleted as one.
struct InicioSesionOAuth2::Flujo {
    QObject* raiz = nullptr;
    GestorRed* red = nullptr;           // child of raiz
    ReceptorLocal* receptor = nullptr;  // child of raiz
    QTimer* espera = nullptr;           // child of raiz
    QPointer<QNetworkReply> canje;      // the token request, once sent
    ExtremosOAuth2 extremos;
    QString client_id;
    QString secreto;         // the application's client secret, when it has one
    QString estado;          // the `state` the browser must bring back
    QString verificador;     // PKCE: sent only with the token request
    bool respondio = false;  // the browser came back with an answer
};

InicioSesionOAuth2::InicioSesionOAuth2(ConfigSMTP smtp, QObject* parent) : QObject(parent), m_smtp(std::move(smtp)) {}

InicioSesionOAuth2::~InicioSesionOAuth2() {
    if (m_flujo) delete m_flujo->raiz;
}

void InicioSesionOAuth2::iniciar() {
    if (m_flujo) return;
    const QString cuenta = m_smtp.cuenta();
    const ConfigOAuth2& c = m_smtp.oauth2;
    if (cuenta.isEmpty()) {
        Q_EMIT terminado(false, QStringLiteral("Capture primero el usuario (la dirección de la cuenta)."));
        return;
    }
    if (c.client_id.trimmed().isEmpty()) {
        Q_EMIT terminado(false, QStringLiteral("Capture primero el id de la aplicación (client id) que registró "
                                               "el administrador con %1.")
                                    .arg(nombre(c.proveedor)));
        return;
    }
    if (const QString p = c.problema_tenant(); !p.isEmpty()) {
        Q_EMIT terminado(false, p);
        return;
    }

    m_flujo = std::make_unique<Flujo>();
    Flujo& f = *m_flujo;
    f.raiz = new QObject;
    f.red = new GestorRed(m_autoridades, f.raiz);
    f.espera = new QTimer(f.raiz);
    // Loopback only: the answer carries the authorization code, and no other
    // computer has any business connecting.
    f.receptor = new ReceptorLocal(f.raiz);
    if (!f.receptor->escuchando()) {
        fallar(QStringLiteral("No se pudo abrir un puerto local para recibir la respuesta del navegador."));
        return;
    }
    f.receptor->fijar_texto(QStringLiteral(
        "Listo: Envío Tessivo recibió la respuesta de su cuenta. Puede cerrar esta ventana y volver al programa."));
    // Only this sign-in's listener counts: a closed one waits for deletion
    // while another sign-in may have started.
    f.receptor->al_recibir([this, receptor = f.receptor](const QMap<QString, QString>& datos) {
        if (m_flujo && m_flujo->receptor == receptor) al_volver_del_navegador(datos);
    });

    f.extremos = c.extremos();
    f.client_id = c.client_id.trimmed();
    f.secreto = m_secreto ? *m_secreto : SettingsService().leer_secreto_aplicacion(f.client_id).value_or(QString());
    // The answer must bring this back: an answer without it was not asked for here.
    f.estado = QString::fromLatin1(base64url(aleatorio(24)));
    // PKCE (S256): the code is worth nothing to whoever intercepts it without
    // the verifier, which never leaves this process until the token request.
    const QByteArray v = base64url(aleatorio(48));
    f.verificador = QString::fromLatin1(v);
    const QString reto = QString::fromLatin1(base64url(QCryptographicHash::hash(v, QCryptographicHash::Sha256)));

    QString alcance = f.extremos.alcance;
    // Who signed in comes back in an id_token: the browser may be logged
    // into another mailbox than the one configured.
    if (!c.extremos_propios) alcance += QStringLiteral(" openid email");
    QUrl url(f.extremos.autorizacion);
    QUrlQuery q(url);
    const auto poner = [&q](const char* clave, const QString& valor) {
        q.addQueryItem(QLatin1String(clave), codificado(valor));
    };
    poner("response_type", QStringLiteral("code"));
    poner("client_id", f.client_id);
    poner("redirect_uri", f.receptor->direccion());
    poner("scope", alcance);
    poner("state", f.estado);
    poner("code_challenge", reto);
    poner("code_challenge_method", QStringLiteral("S256"));
    poner("login_hint", cuenta);
    if (c.proveedor == ProveedorOAuth2::GOOGLE && !c.extremos_propios) {
        // Google hands out a refresh token only when asked for offline access.
        poner("access_type", QStringLiteral("offline"));
        poner("prompt", QStringLiteral("consent"));
    }
    url.setQuery(q);

    f.espera->setSingleShot(true);
    connect(f.espera, &QTimer::timeout, this, [this] {
        fallar(QStringLiteral("Pasaron %1 minutos sin respuesta del navegador; se canceló el inicio de sesión. "
                              "Vuelva a intentarlo.")
                   .arg(m_espera_ms / 60000 > 0 ? QString::number(m_espera_ms / 60000) : QStringLiteral("los")));
    });
    f.espera->start(m_espera_ms);
    log::info(LOGGER, QStringLiteral("Inicio de sesion de %1: se abre el navegador.").arg(cuenta));
    if (m_navegador) m_navegador(url);
}

void InicioSesionOAuth2::al_volver_del_navegador(const QMap<QString, QString>& datos) {
    // Every request to the local port arrives here: only the first that
    // carries an answer counts (the browser then asks for an icon and the like).
    const bool respuesta = datos.contains(QStringLiteral("code")) || datos.contains(QStringLiteral("state")) ||
                           datos.contains(QStringLiteral("error"));
    if (!m_flujo || m_flujo->respondio || !respuesta) return;
    Flujo& f = *m_flujo;
    f.respondio = true;
    const QString error = datos.value(QStringLiteral("error"));
    if (!error.isEmpty()) {
        // Forms encode blanks as '+'.
        const QString d = QString(datos.value(QStringLiteral("error_description"))).replace(QLatin1Char('+'), u' ');
        fallar(QStringLiteral("La cuenta no concedió el acceso (%1%2).")
                   .arg(error, d.isEmpty() ? QString() : QStringLiteral(": ") + d.left(300)));
        return;
    }
    const QString estado = datos.value(QStringLiteral("state"));
    if (estado.isEmpty() || estado != f.estado) {
        fallar(
            QStringLiteral("La respuesta que llegó del navegador no corresponde a este inicio de sesión y se "
                           "descartó por seguridad. Vuelva a intentarlo."));
        return;
    }
    const QString codigo = datos.value(QStringLiteral("code"));
    if (codigo.isEmpty()) {
        fallar(
            QStringLiteral("La respuesta que llegó del navegador no trae el código de autorización. Vuelva a "
                           "intentarlo."));
        return;
    }

    QUrlQuery cuerpo;
    cuerpo.addQueryItem(QStringLiteral("grant_type"), QStringLiteral("authorization_code"));
    cuerpo.addQueryItem(QStringLiteral("code"), codificado(codigo));
    cuerpo.addQueryItem(QStringLiteral("redirect_uri"), codificado(f.receptor->direccion()));
    cuerpo.addQueryItem(QStringLiteral("client_id"), codificado(f.client_id));
    cuerpo.addQueryItem(QStringLiteral("code_verifier"), codificado(f.verificador));
    if (!f.secreto.isEmpty()) cuerpo.addQueryItem(QStringLiteral("client_secret"), codificado(f.secreto));
    QNetworkRequest peticion{QUrl(f.extremos.token)};
    peticion.setHeader(QNetworkRequest::ContentTypeHeader, QStringLiteral("application/x-www-form-urlencoded"));
    peticion.setTransferTimeout(ESPERA_TOKEN_MS);
    f.canje = f.red->post(peticion, cuerpo.query(QUrl::FullyEncoded).toUtf8());
    connect(f.canje, &QNetworkReply::finished, this, [this, r = f.canje.data()] { al_canjear(r); });
}

void InicioSesionOAuth2::al_canjear(QNetworkReply* r) {
    if (!m_flujo || m_flujo->canje != r) return;
    const QByteArray respuesta = r->readAll();
    if (r->error() != QNetworkReply::NoError) {
        const QString motivo = motivo_proveedor(respuesta);
        fallar(QStringLiteral("El proveedor rechazó entregar el acceso: %1.")
                   .arg(motivo.isEmpty() ? r->errorString() : motivo));
        return;
    }
    const QJsonObject o = QJsonDocument::fromJson(respuesta).object();
    const QString token = o.value(QStringLiteral("access_token")).toString();
    if (token.isEmpty()) {
        fallar(QStringLiteral("El proveedor rechazó entregar el acceso: no entregó un token de acceso (HTTP %1).")
                   .arg(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt()));
        return;
    }
    const QString cuenta = m_smtp.cuenta();
    const QStringList firmadas = cuentas_del_id_token(o.value(QStringLiteral("id_token")).toString());
    if (!firmadas.isEmpty() && !firmadas.contains(cuenta.trimmed().toLower())) {
        fallar(QStringLiteral("Se inició sesión con la cuenta %1, pero el usuario configurado es %2: los envíos "
                              "fallarían al iniciar sesión. Cierre en el navegador la sesión de %1 e inicie "
                              "sesión con %2, o corrija el usuario en Ajustes. No se guardó la sesión.")
                   .arg(firmadas.first(), cuenta));
        return;
    }
    const QString refresh = o.value(QStringLiteral("refresh_token")).toString();
    if (refresh.isEmpty()) {
        fallar(
            QStringLiteral("El proveedor no entregó un token de renovación, así que la sesión no se podría "
                           "mantener. Revise que la aplicación registrada permita el acceso sin conexión "
                           "(offline_access)."));
        return;
    }
    try {
        SettingsService().guardar_sesion_oauth2(cuenta, refresh);
    } catch (const ErrorTessivo& e) {
        fallar(e.mensaje());
        return;
    }
    recordar(m_smtp, token, vida(o));
    log::info(LOGGER, QStringLiteral("Sesion iniciada con la cuenta %1.").arg(cuenta));
    terminar(true, QStringLiteral("Sesión iniciada como %1.").arg(cuenta));
}

void InicioSesionOAuth2::cancelar() {
    if (m_flujo) fallar(QStringLiteral("Se canceló el inicio de sesión."));
}

void InicioSesionOAuth2::fallar(const QString& mensaje) {
    log::warning(LOGGER, QStringLiteral("Inicio de sesion de %1 sin terminar: %2").arg(m_smtp.cuenta(), mensaje));
    terminar(false, mensaje);
}

void InicioSesionOAuth2::terminar(bool exito, const QString& mensaje) {
    if (!m_flujo) return;
    const std::unique_ptr<Flujo> f = std::move(m_flujo);
    // Stop listening at once; this may run inside one of the listener's or
    // the reply's own handlers, so they go (with the rest) when control is
    // back in the loop.
    f->espera->stop();
    f->receptor->cerrar();
    if (f->canje) {
        f->canje->disconnect(this);
        f->canje->abort();
    }
    f->espera->disconnect(this);
    f->raiz->deleteLater();
    Q_EMIT terminado(exito, mensaje);
}

}  // namespace tessivo

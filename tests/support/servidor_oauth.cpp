/*
 * Wraps the OAuth2 peer script: the constructor passes the client id, secret and access lifetime
 * on its command line and reads the peer's port from listo.json. Tests steer the running peer
 * through control.json, where m_control keeps every switch set so far and each setter rewrites the
 * whole file. caducar_accesos and tokens_emitidos read or rewrite the peer's token file directly.
 * extremos, config and opciones_smtp point the SMTP client and the SMTP test server at this peer,
 * and navegador plays the browser that follows the authorization redirect.
 */
#include "tests/support/servidor_oauth.h"

#include "tests/support/entorno.h"

#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <memory>

namespace tessivo::pruebas {
namespace {

// A missing or unreadable file yields an empty object, so callers see no tokens instead of an
// error.
QJsonObject leer_json(const QString& ruta) {
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Written whole and renamed, so the peers never read half a file.
void escribir_json(const QString& ruta, const QJsonObject& o) {
    QSaveFile f(ruta);
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(o).toJson());
        f.commit();
    }
}

}  // namespace

ServidorOAuth::ServidorOAuth(OpcionesServidorOAuth opciones)
    : m_opciones(std::move(opciones)),
      m_par(dir_fuente() + QStringLiteral("/tests/peers/servidor_oauth.py"),
            {QStringLiteral("--client-id"), m_opciones.client_id, QStringLiteral("--vida-acceso"),
             QString::number(m_opciones.vida_acceso), QStringLiteral("--client-secret"), m_opciones.client_secret}) {
    if (!m_par.iniciado()) {
        m_error = m_par.error();
        return;
    }
    m_puerto = m_par.listo().value(QStringLiteral("https")).toInt();
    // A missing "https" key reads as 0 through toInt, so an incomplete listo.json leaves the
    // server marked as not started.
    m_iniciado = m_puerto > 0;
    if (!m_iniciado) m_error = QStringLiteral("listo.json del servidor OAuth2 incompleto.");
}

ExtremosOAuth2 ServidorOAuth::extremos() const {
    const QString base = QStringLiteral("https://127.0.0.1:%1").arg(m_puerto);
    return {base + QStringLiteral("/authorize"), base + QStringLiteral("/token"),
            QStringLiteral("https://outlook.office.com/SMTP.Send offline_access")};
}

QList<QSslCertificate> ServidorOAuth::certificados_ca() const {
    return QSslCertificate::fromPath(m_par.listo().value(QStringLiteral("ca")).toString(), QSsl::Pem);
}

QString ServidorOAuth::ruta_tokens() const { return m_par.listo().value(QStringLiteral("tokens")).toString(); }

// Hands the SMTP test server this peer's token file, with XOAUTH2 listed first among the offered
// mechanisms.
OpcionesServidorSMTP ServidorOAuth::opciones_smtp(const QString& usuario) const {
    OpcionesServidorSMTP base;
    base.usuario = usuario;
    base.mecanismos = QStringList{QStringLiteral("XOAUTH2"), QStringLiteral("PLAIN"), QStringLiteral("LOGIN")};
    base.tokens_oauth2 = ruta_tokens();
    return base;
}

// Every other field of base is kept; only authentication is switched to Microsoft OAuth2, with
// this peer's endpoints in place of the provider's own.
ConfigSMTP ServidorOAuth::config(ConfigSMTP base) const {
    base.autenticacion = AutenticacionSMTP::OAUTH2;
    base.oauth2.proveedor = ProveedorOAuth2::MICROSOFT;
    base.oauth2.client_id = m_opciones.client_id;
    base.oauth2.extremos_propios = extremos();
    return base;
}

void ServidorOAuth::escribir_control() { escribir_json(m_par.ruta(QStringLiteral("control.json")), m_control); }

void ServidorOAuth::rechazar_renovaciones(bool si) {
    m_control.insert(QStringLiteral("rechazar_refresh"), si);
    escribir_control();
}

// This request is written once and then dropped from m_control, so a later setter's rewrite of
// control.json does not send it again.
void ServidorOAuth::otro_proceso_renueva(const QString& servicio, const QString& cuenta) {
    m_control.insert(QStringLiteral("otro_proceso_renueva"),
                     QJsonObject{{QStringLiteral("servicio"), servicio}, {QStringLiteral("cuenta"), cuenta}});
    escribir_control();
    m_control.remove(QStringLiteral("otro_proceso_renueva"));  // the server clears it once done
}

void ServidorOAuth::firmar_como(const QString& cuenta) {
    m_control.insert(QStringLiteral("cuenta_firmada"), cuenta);
    escribir_control();
}

void ServidorOAuth::responder_con_otro_estado(bool si) {
    m_control.insert(QStringLiteral("estado_falso"), si);
    escribir_control();
}

// Sets caduca to 0 on every access token in the token file and leaves refresh tokens as they are,
// so each access token now reads as expired.
void ServidorOAuth::caducar_accesos() {
    QJsonObject t = leer_json(ruta_tokens());
    QJsonObject acceso = t.value(QStringLiteral("acceso")).toObject();
    for (auto it = acceso.begin(); it != acceso.end(); ++it) {
        QJsonObject a = it.value().toObject();
        a.insert(QStringLiteral("caduca"), 0);
        it.value() = a;
    }
    t.insert(QStringLiteral("acceso"), acceso);
    escribir_json(ruta_tokens(), t);
}

std::vector<QJsonObject> ServidorOAuth::peticiones() const {
    return lineas_json(m_par.ruta(QStringLiteral("peticiones.jsonl")));
}

// The whole log is read and filtered on each call; an entry without grant_type matches only an
// empty argument.
std::vector<QJsonObject> ServidorOAuth::peticiones_token(const QString& grant_type) const {
    std::vector<QJsonObject> r;
    for (const QJsonObject& p : peticiones())
        if (p.value(QStringLiteral("grant_type")).toString() == grant_type) r.push_back(p);
    return r;
}

QStringList ServidorOAuth::tokens_emitidos() const {
    const QJsonObject t = leer_json(ruta_tokens());
    // Used refresh tokens stay listed (marked used), so nothing issued is missing.
    QStringList r = t.value(QStringLiteral("acceso")).toObject().keys();
    r << t.value(QStringLiteral("refresh")).toObject().keys();
    return r;
}

// The CA list is copied into the returned function, which captures nothing else from this object.
std::function<void(const QUrl&)> ServidorOAuth::navegador() const {
    const QList<QSslCertificate> ca = certificados_ca();
    return [ca](const QUrl& url) {
        // Lives until the loopback answer arrives; the flow does not wait for us.
        auto* red = new QNetworkAccessManager;
        QNetworkRequest p(url);
        QSslConfiguration conf = p.sslConfiguration();
        conf.setCaCertificates(ca);
        p.setSslConfiguration(conf);
        p.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
        QNetworkReply* r = red->get(p);
        // Redirects are handled by hand so the first reply's Location can be followed; with no
        // valid target the manager is released and the chain stops there.
        QObject::connect(r, &QNetworkReply::finished, red, [red, r] {
            const QUrl destino = r->attribute(QNetworkRequest::RedirectionTargetAttribute).toUrl();
            r->deleteLater();
            if (!destino.isValid() || destino.isEmpty()) {
                red->deleteLater();
                return;
            }
            // https → http on loopback: a browser goes there, Qt's default policy would not.
            const QUrl regreso = r->url().resolved(destino);
            QNetworkReply* vuelta = red->get(QNetworkRequest(regreso));
            QObject::connect(vuelta, &QNetworkReply::finished, red, [red, vuelta, regreso] {
                vuelta->deleteLater();
                // And then, as browsers do, the page's icon from the same address.
                QNetworkReply* icono =
                    red->get(QNetworkRequest(regreso.resolved(QUrl(QStringLiteral("/favicon.ico")))));
                // The manager is deleted only when the icon reply finishes, which ends the chain
                // of up to three requests.
                QObject::connect(icono, &QNetworkReply::finished, red, [red, icono] {
                    icono->deleteLater();
                    red->deleteLater();
                });
            });
        });
    };
}

}  // namespace tessivo::pruebas

/*
 * Drives the HTTPS peer script started through ProcesoPar. The constructor reads its https and
 * http ports from listo.json; fijar keeps every route set so far in m_rutas and rewrites the whole
 * table as rutas.json in the peer's folder, and peticiones reads back the peer's request log. Each
 * RutaHTTP factory sets one field and leaves the rest at their defaults.
 */
#include "tests/support/servidor_https.h"

#include "tests/support/entorno.h"

#include <QFile>
#include <QJsonDocument>
#include <QSaveFile>

namespace tessivo::pruebas {

RutaHTTP RutaHTTP::con(QByteArray cuerpo, int estado) {
    RutaHTTP r;
    r.cuerpo = std::move(cuerpo);
    r.estado = estado;
    return r;
}

RutaHTTP RutaHTTP::redireccion(QString destino) {
    RutaHTTP r;
    r.redirigir = std::move(destino);
    return r;
}

RutaHTTP RutaHTTP::muda() {
    RutaHTTP r;
    r.mudo = true;
    return r;
}

ServidorHTTPS::ServidorHTTPS() : m_par(dir_fuente() + QStringLiteral("/tests/peers/servidor_https.py"), {}) {
    if (!m_par.iniciado()) {
        m_error = m_par.error();
        return;
    }
    m_https = m_par.listo().value(QStringLiteral("https")).toInt();
    m_http = m_par.listo().value(QStringLiteral("http")).toInt();
    // Both ports must be positive; a key missing from listo.json reads as 0 through toInt.
    m_iniciado = m_https > 0 && m_http > 0;
    if (!m_iniciado) m_error = QStringLiteral("listo.json del servidor HTTPS incompleto.");
}

QString ServidorHTTPS::url(const QString& ruta) const {
    return QStringLiteral("https://127.0.0.1:%1%2").arg(m_https).arg(ruta);
}

QString ServidorHTTPS::url_http(const QString& ruta) const {
    return QStringLiteral("http://127.0.0.1:%1%2").arg(m_http).arg(ruta);
}

QList<QSslCertificate> ServidorHTTPS::certificados_ca() const {
    return QSslCertificate::fromPath(m_par.listo().value(QStringLiteral("ca")).toString(), QSsl::Pem);
}

void ServidorHTTPS::fijar(const QString& ruta, const RutaHTTP& r) {
    // The body goes base64-encoded inside the JSON so binary payloads survive; redirigir is added
    // only when set.
    QJsonObject o{{QStringLiteral("estado"), r.estado},
                  {QStringLiteral("cuerpo_b64"), QString::fromLatin1(r.cuerpo.toBase64())},
                  {QStringLiteral("tipo"), r.tipo},
                  {QStringLiteral("sin_longitud"), r.sin_longitud},
                  {QStringLiteral("mudo"), r.mudo},
                  {QStringLiteral("trozo"), r.trozo},
                  {QStringLiteral("pausa_ms"), r.pausa_ms}};
    if (!r.redirigir.isEmpty()) o.insert(QStringLiteral("redirigir"), r.redirigir);
    // The full table is rewritten on each call, so the file holds every route fixed so far, and
    // fixing the same ruta again replaces its earlier entry.
    m_rutas.insert(ruta, o);
    // Written whole and renamed, so the server never reads half a file.
    QSaveFile f(m_par.ruta(QStringLiteral("rutas.json")));
    if (f.open(QIODevice::WriteOnly)) {
        f.write(QJsonDocument(m_rutas).toJson());
        f.commit();
    }
}

DestinoActualizaciones ServidorHTTPS::destino(const QString& carpeta_descargas) const {
    return {url(QStringLiteral("/update.json")), certificados_ca(), carpeta_descargas};
}

std::vector<QJsonObject> ServidorHTTPS::peticiones() const {
    return lineas_json(m_par.ruta(QStringLiteral("peticiones.jsonl")));
}

QByteArray manifiesto(const QString& version, const QString& url, const QString& sha256) {
    QJsonObject o;
    // isNull, not isEmpty: a default QString leaves the member out, while an explicitly empty
    // string is still written; manifiesto("9.9", url) has no sha256 key.
    if (!version.isNull()) o.insert(QStringLiteral("version"), version);
    if (!url.isNull()) o.insert(QStringLiteral("url"), url);
    if (!sha256.isNull()) o.insert(QStringLiteral("sha256"), sha256);
    o.insert(QStringLiteral("published_at"), QStringLiteral("2026-07-01"));
    return QJsonDocument(o).toJson();
}

}  // namespace tessivo::pruebas

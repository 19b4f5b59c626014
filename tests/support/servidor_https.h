#pragma once
// The local HTTPS peer of the tests (tests/peers/servidor_https.py: Python's
// http.server wrapped in ssl, with a CA made by openssl) on free loopback
// ports for the lifetime of one object. Routes can change while it runs.
//
//   ServidorHTTPS srv;
//   ASSERT_TRUE(srv.iniciado()) << srv.error().toStdString();
//   srv.fijar("/update.json", RutaHTTP::con(manifiesto("9.9", url)));
//   ServicioActualizaciones s(srv.destino(carpeta));
#include "app/core/actualizaciones.h"
#include "tests/support/procesos.h"

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QSslCertificate>
#include <QString>
#include <memory>
#include <vector>

namespace tessivo::pruebas {

struct RutaHTTP {
    int estado = 200;
    QByteArray cuerpo;
    QString tipo = QStringLiteral("application/octet-stream");
    bool sin_longitud = false;  // no Content-Length: the body ends when the connection closes
    QString redirigir;          // answer 302 with this Location
    bool mudo = false;          // read the request and never answer
    int trozo = 65536;          // the body goes in pieces of this size...
    int pausa_ms = 0;           // ...with this pause between them

    static RutaHTTP con(QByteArray cuerpo, int estado = 200);
    static RutaHTTP redireccion(QString destino);
    static RutaHTTP muda();
    RutaHTTP& sin_largo(bool si = true) {
        sin_longitud = si;
        return *this;
    }
    RutaHTTP& a_trozos(int bytes, int pausa) {
        trozo = bytes;
        pausa_ms = pausa;
        return *this;
    }
};

class ServidorHTTPS {
public:
    ServidorHTTPS();

    bool iniciado() const { return m_iniciado; }
    QString error() const { return m_error; }

    // "https://127.0.0.1:<port>" + ruta, and the same path on the plain port.
    QString url(const QString& ruta) const;
    QString url_http(const QString& ruta) const;
    QList<QSslCertificate> certificados_ca() const;

    // What `ruta` answers from now on (every other route stays as it was).
    void fijar(const QString& ruta, const RutaHTTP& respuesta);
    // Manifest at /update.json trusted through the test CA, downloads into `carpeta`.
    DestinoActualizaciones destino(const QString& carpeta_descargas) const;

    // Requests received so far: "ruta" (with query), "esquema", "cabeceras".
    std::vector<QJsonObject> peticiones() const;

private:
    ProcesoPar m_par;
    QJsonObject m_rutas;
    bool m_iniciado = false;
    QString m_error;
    int m_https = 0, m_http = 0;
};

// A manifest text with these members (absent ones left out).
QByteArray manifiesto(const QString& version, const QString& url, const QString& sha256 = {});

}  // namespace tessivo::pruebas

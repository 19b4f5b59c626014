/*
 * Finds and downloads program updates, only over HTTPS. buscar fetches a small JSON manifest,
 * validates it and returns its data only when it announces a newer version. descargar streams the
 * named installer into a QSaveFile, hashing as it writes, and puts it in place only after the
 * size, length and SHA-256 checks pass. Both go through transferir, which runs a blocking GET in a
 * local event loop with its own certificate authorities, a timer, an abandon poll and checked
 * redirects. The manifest URL, authorities and download folder can be replaced process-wide with
 * instalar_destino_actualizaciones, under a mutex.
 */
#include "app/core/actualizaciones.h"

#include "app/config.h"
#include "app/log.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonParseError>
#include <QMutex>
#include <QMutexLocker>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QSaveFile>
#include <QSslConfiguration>
#include <QSslError>
#include <QStandardPaths>
#include <QStringDecoder>
#include <QTimer>
#include <QUrl>
#include <QUrlQuery>

#include <algorithm>
#include <memory>

namespace tessivo {

using namespace actualizaciones;

namespace {

constexpr const char* LOGGER = "actualizaciones";
// How often a wait looks at the abandon predicate.
constexpr int SONDEO_MS = 50;

// Function-local statics shared by destino_actualizaciones and instalar_destino_actualizaciones;
// each access holds this mutex.
QMutex& mutex_destino() {
    static QMutex m;
    return m;
}
std::optional<DestinoActualizaciones>& destino_instalado() {
    static std::optional<DestinoActualizaciones> d;
    return d;
}

bool es_https(const QUrl& url) {
    // The host check also rejects an https URL that parses but names no server.
    return url.isValid() && url.scheme().compare(QLatin1String("https"), Qt::CaseInsensitive) == 0 &&
           !url.host().isEmpty();
}

// What ended a transfer besides the network itself.
enum class Corte { NINGUNO, TIEMPO, ABANDONO, REDIRECCION_INSEGURA, LOCAL };

// Outcome of one transfer; exito counts it as success only with no cut, no network error and
// either no HTTP status or a 2xx one.
struct Transferencia {
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
    int estado_http = 0;
    Corte corte = Corte::NINGUNO;
    QUrl redireccion;  // the refused non-HTTPS address
    QList<QSslError> errores_tls;
};

// Recognised certificate problems in Spanish; Qt's own texts are English.
QString describir_tls(const QList<QSslError>& errores) {
    // Returns the text for the first recognised error in list order; any other error gets the
    // untrusted-authority text.
    for (const QSslError& e : errores) {
        switch (e.error()) {
        case QSslError::HostNameMismatch:
            return QStringLiteral("el certificado del servidor no corresponde a su nombre");
        case QSslError::CertificateExpired: return QStringLiteral("el certificado del servidor ya venció");
        case QSslError::CertificateNotYetValid: return QStringLiteral("el certificado del servidor aún no es válido");
        case QSslError::CertificateRevoked: return QStringLiteral("el certificado del servidor fue revocado");
        default: break;
        }
    }
    return QStringLiteral("el certificado del servidor no es de una autoridad de confianza");
}

QString describir(const Transferencia& t, const QUrl& url) {
    const QString host = url.host();
    // A cut takes precedence over everything else. For example, a timeout aborts the reply, which
    // then carries a cancellation error, yet the text still reports the timeout because corte is
    // checked first. Then come TLS errors, then an HTTP status of 400 or more, then the network
    // error code.
    switch (t.corte) {
    case Corte::TIEMPO: return QStringLiteral("el servidor %1 no respondió a tiempo").arg(host);
    case Corte::ABANDONO: return QStringLiteral("la descarga se interrumpió al cerrar el programa");
    case Corte::REDIRECCION_INSEGURA:
        return QStringLiteral("el servidor redirigió a una dirección que no es HTTPS (%1)")
            .arg(t.redireccion.toString(QUrl::RemoveUserInfo));
    case Corte::LOCAL:
    case Corte::NINGUNO: break;
    }
    if (!t.errores_tls.isEmpty()) return describir_tls(t.errores_tls);
    if (t.estado_http >= 400) return QStringLiteral("el servidor respondió con el estado HTTP %1").arg(t.estado_http);
    switch (t.error) {
    case QNetworkReply::ConnectionRefusedError: return QStringLiteral("el servidor %1 rechazó la conexión").arg(host);
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("el servidor %1 cerró la conexión antes de terminar").arg(host);
    case QNetworkReply::HostNotFoundError: return QStringLiteral("no se encontró el servidor %1").arg(host);
    case QNetworkReply::TimeoutError: return QStringLiteral("el servidor %1 no respondió a tiempo").arg(host);
    case QNetworkReply::SslHandshakeFailedError:
        return QStringLiteral("no se pudo establecer la conexión cifrada con %1").arg(host);
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError: return QStringLiteral("no hay conexión a la red");
    case QNetworkReply::TooManyRedirectsError: return QStringLiteral("el servidor redirigió demasiadas veces");
    case QNetworkReply::InsecureRedirectError:
        return QStringLiteral("el servidor redirigió a una dirección que no es HTTPS");
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
    case QNetworkReply::UnknownProxyError: return QStringLiteral("falló la conexión a través del proxy");
    default: break;
    }
    // The numeric code is kept so that unlisted errors can still be told apart in logs.
    return QStringLiteral("falló la conexión con %1 (código de red %2)").arg(host).arg(static_cast<int>(t.error));
}

// Sends one GET and runs a local event loop until it ends. `al_recibir` sees
// the reply whenever data arrives and once more when it finished without
// error (`final` true); returning false stops the transfer (Corte::LOCAL).
// The clock runs for `limite_ms` from the start, or, with `por_inactividad`,
// restarts whenever data arrives.
Transferencia transferir(QNetworkRequest peticion, const QList<QSslCertificate>& autoridades, int limite_ms,
                         bool por_inactividad, const ServicioActualizaciones::Abandonar& abandonar,
                         const std::function<bool(QNetworkReply&, bool final)>& al_recibir) {
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    // The server's certificate must chain to one of the given authorities.
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // Setting the list also stops Qt from loading the system's roots on demand.
    tls.setCaCertificates(autoridades);
    peticion.setSslConfiguration(tls);
    // Each redirect is looked at: only HTTPS may follow HTTPS.
    peticion.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::UserVerifiedRedirectPolicy);

    Transferencia t;
    QNetworkAccessManager red;
    QEventLoop bucle;
    // Declared after the manager, so the reply is destroyed before it when the function returns.
    std::unique_ptr<QNetworkReply> respuesta(red.get(peticion));
    QNetworkReply* r = respuesta.get();
    // What is not taken yet stays in the socket, not in memory.
    r->setReadBufferSize(actualizaciones::TAMANO_BLOQUE);

    auto cortar = [&](Corte corte) {
        // Only the first reason is kept; for example, a timeout followed by an abandon is still
        // reported as a timeout.
        if (t.corte == Corte::NINGUNO) t.corte = corte;
        r->abort();
    };
    QTimer reloj;
    reloj.setSingleShot(true);
    QObject::connect(&reloj, &QTimer::timeout, &bucle, [&] { cortar(Corte::TIEMPO); });
    QTimer sondeo;
    // abandonar is a plain predicate with no signal, so it is polled, and an abandon takes effect
    // within about one poll interval.
    if (abandonar) {
        QObject::connect(&sondeo, &QTimer::timeout, &bucle, [&] {
            if (abandonar()) cortar(Corte::ABANDONO);
        });
        sondeo.start(SONDEO_MS);
    }
    QObject::connect(r, &QNetworkReply::redirected, &bucle, [&](const QUrl& destino) {
        if (es_https(destino)) {
            Q_EMIT r->redirectAllowed();
        } else {
            t.redireccion = destino;
            cortar(Corte::REDIRECCION_INSEGURA);
        }
    });
    QObject::connect(r, &QNetworkReply::sslErrors, &bucle,
                     [&](const QList<QSslError>& errores) { t.errores_tls = errores; });
    QObject::connect(r, &QNetworkReply::readyRead, &bucle, [&] {
        // With por_inactividad each arrival restarts the clock, so a slow but steady download is
        // not cut; the manifest instead gets one limit for the whole transfer.
        if (por_inactividad) reloj.start(limite_ms);
        // After any cut, late data is no longer passed to the callback.
        if (t.corte == Corte::NINGUNO && !al_recibir(*r, false)) cortar(Corte::LOCAL);
    });
    QObject::connect(r, &QNetworkReply::finished, &bucle, &QEventLoop::quit);

    reloj.start(limite_ms);
    // The loop is skipped if the reply has already finished, since its finished signal would not
    // come again to quit the loop.
    if (!r->isFinished()) bucle.exec();
    reloj.stop();
    sondeo.stop();

    t.error = r->error();
    // The status is 0 when no HTTP response arrived.
    t.estado_http = r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    // The final call lets the callback flush what it holds; it happens only when nothing was cut
    // and there was no error, and a false return marks the transfer as a local cut.
    if (t.corte == Corte::NINGUNO && t.error == QNetworkReply::NoError && !al_recibir(*r, true)) t.corte = Corte::LOCAL;
    return t;
}

bool exito(const Transferencia& t) {
    // A missing status (0) counts as success only together with NoError.
    return t.corte == Corte::NINGUNO && t.error == QNetworkReply::NoError &&
           (t.estado_http == 0 || (t.estado_http >= 200 && t.estado_http < 300));
}

QString texto_de(const QJsonObject& o, const char* clave) {
    const QJsonValue v = o.value(QLatin1String(clave));
    // Numbers, null and other non-string values give an empty string, the same as an absent key.
    return v.isString() ? v.toString() : QString();
}

// The installer kind follows the platform; on Linux the url's file name says
// whether it is a Debian package or an AppImage.
QString extension_instalador(const QString& url) {
#ifndef Q_OS_WIN
    // For example, a url ending in "setup.deb" gives ".deb"; a Linux name matching neither suffix
    // also falls through to ".exe".
    const QString nombre = QUrl(url).fileName();
    if (nombre.endsWith(QLatin1String(".deb"), Qt::CaseInsensitive)) return QStringLiteral(".deb");
    if (nombre.endsWith(QLatin1String(".AppImage"), Qt::CaseInsensitive)) return QStringLiteral(".AppImage");
#else
    Q_UNUSED(url);
#endif
    return QStringLiteral(".exe");
}

}  // namespace

// Collects each run of ASCII digits as a number and skips everything else, so "v1.10-rc2" gives
// [1, 10, 2]. Non-ASCII digits are skipped, and a string with no digits gives [0].
std::vector<qulonglong> numeros_de_version(QStringView version) {
    std::vector<qulonglong> numeros;
    qsizetype i = 0;
    while (i < version.size()) {
        if (!version[i].isDigit() || version[i].unicode() > 0x7F) {
            ++i;
            continue;
        }
        qulonglong n = 0;
        while (i < version.size() && version[i].unicode() >= '0' && version[i].unicode() <= '9') {
            // Saturate instead of wrapping: an absurdly long run stays the biggest.
            const qulonglong digito = version[i].unicode() - '0';
            // n*10+digito would exceed the maximum exactly when n > (max-digito)/10.
            n = n > (~0ULL - digito) / 10 ? ~0ULL : n * 10 + digito;
            ++i;
        }
        numeros.push_back(n);
    }
    if (numeros.empty()) numeros.push_back(0);
    return numeros;
}

bool version_mas_nueva(QStringView remota, QStringView local) {
    std::vector<qulonglong> a = numeros_de_version(remota);
    std::vector<qulonglong> b = numeros_de_version(local);
    // The shorter list is padded with zeros, so "1.2" equals "1.2.0". Then remote is newer only if
    // local sorts strictly before it: "1.10" against "1.9" compares [1,10] with [1,9] and is
    // newer, and equal versions give false.
    const size_t n = std::max(a.size(), b.size());
    a.resize(n, 0);
    b.resize(n, 0);
    return std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end());
}

bool version_segura(QStringView version) {
    if (version.isEmpty()) return false;
    // Only ASCII letters, digits, '.', '-' and '_' pass, so the version cannot add a path
    // separator to the installer's file name; an empty version fails.
    return std::all_of(version.begin(), version.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '.' || u == '-' ||
               u == '_';
    });
}

QString nombre_instalador(const InfoActualizacion& info) {
    // For example, version "2.1.0" with a url ending in ".deb" on Linux gives
    // "Tessivo_Setup_2.1.0.deb".
    return QStringLiteral("Tessivo_Setup_") + info.version + extension_instalador(info.url);
}

QList<QSslCertificate> autoridades_de_actualizacion() {
    const QString ruta = QDir(resources_dir()).filePath(QString::fromLatin1(ARCHIVO_AUTORIDADES));
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly)) {
        log::warning(LOGGER, QStringLiteral("No se encontro el archivo de autoridades %1.").arg(ruta));
        // A missing file gives an empty authority list, with only a warning logged.
        return {};
    }
    return QSslCertificate::fromData(f.readAll(), QSsl::Pem);
}

QString carpeta_descargas_del_usuario() {
#ifdef Q_OS_WIN
    return QDir(QDir::homePath()).filePath(QStringLiteral("Downloads"));
#else
    const QString sistema = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    return sistema.isEmpty() ? QDir(QDir::homePath()).filePath(QStringLiteral("Downloads")) : sistema;
#endif
}

DestinoActualizaciones destino_actualizaciones() {
    {
        QMutexLocker bloqueo(&mutex_destino());
        if (destino_instalado()) return *destino_instalado();
    }
    // An installed destination wins. Otherwise the compiled-in URL is used, the authorities file
    // is read again on each call outside the lock, and the folder is left empty so that the user's
    // Downloads folder is chosen when downloading.
    return {QString::fromUtf8(ACTUALIZACION_MANIFEST_URL), autoridades_de_actualizacion(), QString()};
}

void instalar_destino_actualizaciones(std::optional<DestinoActualizaciones> destino) {
    QMutexLocker bloqueo(&mutex_destino());
    // Passing nullopt restores the built-in destination.
    destino_instalado() = std::move(destino);
}

// The destination is captured at construction, so a later install does not affect services that
// already exist.
ServicioActualizaciones::ServicioActualizaciones() : m_destino(destino_actualizaciones()) {}

ServicioActualizaciones::ServicioActualizaciones(DestinoActualizaciones destino) : m_destino(std::move(destino)) {}

std::optional<InfoActualizacion> ServicioActualizaciones::buscar(const QString& version_actual,
                                                                 const Abandonar& abandonar) const {
    QUrl url(m_destino.manifiesto);
    // Every failure in buscar returns nullopt and is logged, never thrown.
    if (!es_https(url)) {
        log::warning(LOGGER, QStringLiteral("La direccion del manifiesto no es HTTPS: %1").arg(m_destino.manifiesto));
        return std::nullopt;
    }
    // A fresh query each time so that no cache on the way answers with an old copy.
    QUrlQuery consulta(url);
    // The timestamp changes every second, giving each query a distinct URL.
    consulta.addQueryItem(QStringLiteral("_t"), QString::number(QDateTime::currentSecsSinceEpoch()));
    url.setQuery(consulta);
    QNetworkRequest peticion(url);
    peticion.setRawHeader("Cache-Control", "no-cache");

    QByteArray cuerpo;
    bool demasiado = false;
    const Transferencia t =
        transferir(peticion, m_destino.autoridades, REQUEST_TIMEOUT_SEGUNDOS * 1000, false, abandonar,
                   [&](QNetworkReply& r, bool) {
                       // At most one byte beyond the limit is ever read, so an oversized body is
                       // detected while holding no more than limit+1 bytes; an announced
                       // Content-Length over the limit stops the transfer even earlier.
                       cuerpo += r.read(MANIFIESTO_MAX_BYTES + 1 - cuerpo.size());
                       demasiado = cuerpo.size() > MANIFIESTO_MAX_BYTES ||
                                   r.header(QNetworkRequest::ContentLengthHeader).toLongLong() > MANIFIESTO_MAX_BYTES;
                       return !demasiado;
                   });
    // Checked before exito, because stopping for size shows up there only as a local cut.
    if (demasiado) {
        log::warning(
            LOGGER,
            QStringLiteral("Se ignoro un manifiesto de actualizaciones de mas de %1 bytes.").arg(MANIFIESTO_MAX_BYTES));
        return std::nullopt;
    }
    if (!exito(t)) {
        log::info(LOGGER,
                  QStringLiteral("No se pudo consultar el manifiesto de actualizaciones: %1.").arg(describir(t, url)));
        return std::nullopt;
    }

    QStringDecoder utf8(QStringDecoder::Utf8);
    // Decoding separately lets hasError reject invalid UTF-8 that the JSON parser alone might not
    // report.
    const QString texto = utf8.decode(cuerpo);
    QJsonParseError error;
    const QJsonDocument doc = QJsonDocument::fromJson(texto.toUtf8(), &error);
    if (utf8.hasError() || error.error != QJsonParseError::NoError || !doc.isObject()) {
        log::info(LOGGER, QStringLiteral("El manifiesto de actualizaciones no es un objeto JSON valido."));
        return std::nullopt;
    }
    const QJsonObject m = doc.object();
    const QJsonValue sha = m.value(QLatin1String("sha256"));
    InfoActualizacion info{texto_de(m, "version"), texto_de(m, "url"), texto_de(m, "sha256"),
                           texto_de(m, "published_at")};
    if (info.version.isEmpty() || info.url.isEmpty()) return std::nullopt;
    // sha256 may be absent or null, but a non-string value is refused; texto_de would otherwise
    // turn it into an empty string and silently skip the hash check.
    if (!sha.isUndefined() && !sha.isNull() && !sha.isString()) return std::nullopt;
    // An update that is not newer is dropped without logging, since that is the usual answer.
    if (!version_mas_nueva(info.version, version_actual)) return std::nullopt;
    // The version becomes part of a file name and the url is fetched later:
    // anything that could leave the Downloads folder or travel in the clear is
    // not offered at all.
    if (!version_segura(info.version) || !es_https(QUrl(info.url))) {
        log::warning(LOGGER, QStringLiteral("Se ignoro un manifiesto con version o direccion no admitidas."));
        return std::nullopt;
    }
    return info;
}

QString ServicioActualizaciones::descargar(const InfoActualizacion& info, const QString& carpeta,
                                           const ProgresoDescarga& progreso, const Abandonar& abandonar) const {
    // The same checks as in buscar are repeated because a caller may pass any InfoActualizacion.
    if (!version_segura(info.version))
        throw ErrorActualizacion(QStringLiteral("La versión anunciada no es válida para un nombre de archivo."));
    const QUrl url(info.url);
    if (!es_https(url)) throw ErrorActualizacion(QStringLiteral("La dirección del instalador no es HTTPS."));

    QString destino = carpeta;
    // The folder comes from the argument, then from the destination, then from the user's
    // Downloads folder.
    if (destino.isEmpty()) destino = m_destino.carpeta_descargas;
    if (destino.isEmpty()) destino = carpeta_descargas_del_usuario();
    if (!QDir().mkpath(destino))
        throw ErrorActualizacion(
            QStringLiteral("No se pudo crear la carpeta %1.").arg(QDir::toNativeSeparators(destino)));
    const QString ruta = QFileInfo(QDir(destino).filePath(nombre_instalador(info))).absoluteFilePath();

    QNetworkRequest peticion(url);
    // The bytes as they are on the server: the digest and the length refer to them.
    peticion.setRawHeader("Accept-Encoding", "identity");

    QSaveFile archivo(ruta);
    // QSaveFile writes to a temporary file and replaces ruta only on commit; with the fallback off
    // it never writes straight into ruta.
    archivo.setDirectWriteFallback(false);
    bool demasiado = false;
    QCryptographicHash digesto(QCryptographicHash::Sha256);
    // Holds up to one block, so that writes, hashing and progress calls happen in whole blocks
    // except for the last.
    QByteArray pendiente;
    qint64 escritos = 0;
    // Taken from Content-Length; it stays 0 when the length is unknown and is passed to progreso
    // as it is.
    qint64 total = 0;
    bool fallo_escritura = false;

    auto escribir = [&](const QByteArray& bloque) {
        // The limit is checked before the write, so the temporary file never holds more than
        // DESCARGA_MAX_BYTES.
        if (escritos + bloque.size() > DESCARGA_MAX_BYTES) {
            demasiado = true;
            return false;
        }
        if (archivo.write(bloque) != bloque.size()) {
            fallo_escritura = true;
            return false;
        }
        digesto.addData(bloque);
        escritos += bloque.size();
        if (progreso) progreso(escritos, total);
        return true;
    };
    const Transferencia t =
        transferir(peticion, m_destino.autoridades, DESCARGA_TIMEOUT_SEGUNDOS * 1000, true, abandonar,
                   [&](QNetworkReply& r, bool final) {
                       const int estado = r.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
                       // The body of a non-2xx reply is drained and dropped; returning true lets
                       // the transfer end normally, so exito reports the status afterwards.
                       if (estado < 200 || estado >= 300) {
                           r.readAll();  // an error page is not the installer
                           return true;
                       }
                       // The file is opened only once the server has agreed to send it,
                       // so a refused request leaves an earlier download untouched.
                       if (!archivo.isOpen()) {
                           // A missing or negative length becomes 0, meaning unknown.
                           total = std::max<qint64>(0, r.header(QNetworkRequest::ContentLengthHeader).toLongLong());
                           if (total > DESCARGA_MAX_BYTES) {
                               demasiado = true;
                               return false;
                           }
                           if (!archivo.open(QIODevice::WriteOnly)) {
                               fallo_escritura = true;
                               return false;
                           }
                       }
                       // A block at a time: the memory held stays near one block
                       // whatever the installer's size.
                       while (r.bytesAvailable() > 0) {
                           // Each read tops the buffer up to exactly one block. For example, with
                           // two and a half blocks available, two blocks are written and the last
                           // half waits for more data or the final call.
                           pendiente += r.read(TAMANO_BLOQUE - pendiente.size());
                           if (pendiente.size() < TAMANO_BLOQUE) continue;
                           if (!escribir(pendiente)) return false;
                           pendiente.clear();
                       }
                       // The final call writes the partial block left over.
                       if (final && !pendiente.isEmpty()) {
                           if (!escribir(pendiente)) return false;
                           pendiente.clear();
                       }
                       return true;
                   });
    // Nothing is kept unless everything below checks out.
    const auto descartar = [&] { archivo.cancelWriting(); };

    // Size, write failure, transfer result, length and hash are checked in this order; each
    // failure discards the temporary file before throwing.
    if (demasiado) {
        descartar();
        throw ErrorActualizacion(QStringLiteral("El instalador pasa de %1 MB, el tamaño máximo que se acepta.")
                                     .arg(DESCARGA_MAX_BYTES >> 20));
    }
    if (fallo_escritura) {
        descartar();
        throw ErrorActualizacion(
            QStringLiteral("No se pudo escribir el instalador en %1.").arg(QDir::toNativeSeparators(ruta)));
    }
    if (!exito(t)) {
        descartar();
        const QString detalle = describir(t, url);
        log::warning(LOGGER,
                     QStringLiteral("Fallo la descarga de %1: %2.").arg(url.toString(QUrl::RemoveUserInfo), detalle));
        QString frase = detalle;
        // describir always returns non-empty text, so capitalising the first character is always
        // possible.
        frase[0] = frase[0].toUpper();
        throw ErrorActualizacion(frase + QLatin1Char('.'));
    }

    // Skipped when the length was unknown (total 0).
    if (total > 0 && escritos != total) {
        descartar();
        throw ErrorActualizacion(
            QStringLiteral("La descarga llegó incompleta (%1 de %2 bytes).").arg(escritos).arg(total));
    }
    const QString esperado = info.sha256.trimmed().toLower();
    // The digest is compared as lowercase hex against the trimmed, lowercased manifest value; an
    // empty or absent hash skips the check.
    if (!esperado.isEmpty() && QString::fromLatin1(digesto.result().toHex()) != esperado) {
        descartar();
        throw ErrorActualizacion(
            QStringLiteral("El instalador descargado no coincide con el hash esperado (SHA-256)."));
    }
    // An empty reply opened no file: there is nothing to put in place.
    if (!archivo.isOpen() && !archivo.open(QIODevice::WriteOnly)) fallo_escritura = true;
    // commit is what replaces any earlier file at ruta with the new one.
    if (fallo_escritura || !archivo.commit())
        throw ErrorActualizacion(
            QStringLiteral("No se pudo escribir el instalador en %1.").arg(QDir::toNativeSeparators(ruta)));
    log::info(LOGGER, QStringLiteral("Instalador %1 descargado en %2 (%3 bytes).")
                          .arg(info.version, QDir::toNativeSeparators(ruta))
                          .arg(escritos));
    // The absolute path, as built from the chosen folder and nombre_instalador.
    return ruta;
}

}  // namespace tessivo

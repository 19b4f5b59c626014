/*
 * Loads and saves the settings as text key/value pairs through ConfigRepo, using lenient parsers
 * that fall back to defaults. SMTP passwords, OAuth2 refresh tokens and application secrets are
 * kept in the system credential store through QtKeychain. Each credential job is sent to one
 * dedicated thread and run there in a local event loop with a timeout, so a caller on any thread
 * blocks until the store answers or the time runs out. Writes throw ErrorCredenciales on failure,
 * reads return a LecturaPassword carrying the failure text, and deletes ignore the outcome. A
 * one-off migration moves a password stored under the bare account name to the key that also names
 * the server.
 */
#include "app/core/settings.h"

#include "app/config.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/log.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QLocale>
#include <QThread>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <cmath>
#include <functional>
#include <map>
#include <vector>

namespace tessivo {

namespace {

// Logger name used for every message in this file.
constexpr const char* LOGGER = "ajustes";

// Long enough for a slow store, short enough that a store waiting on a
// prompt nobody will answer does not freeze the caller for good.
constexpr int ESPERA_ALMACEN_MS = 30000;

// The base service name, extended below for the OAuth2 and application entries.
QString servicio() { return QString::fromUtf8(SERVICIO_CREDENCIALES); }

// QtKeychain serialises its jobs through one process-wide executor object
// that is not thread-safe and lives in the thread that used the library
// first; a job started elsewhere waits for that thread's event loop. So every
// credential operation runs on one thread of our own, whatever thread asks
// for it, and the caller waits for the answer.
QObject* contexto_credenciales() {
    // Initialised once. The thread and the object are never deleted, and the object's affinity
    // makes it the target for queued calls on that thread.
    static QObject* contexto = [] {
        auto* hilo = new QThread;
        hilo->setObjectName(QStringLiteral("credenciales"));
        auto* objeto = new QObject;
        objeto->moveToThread(hilo);
        hilo->start();
        // Stop it with the application: a QThread must not outlive it running.
        qAddPostRoutine([] {
            // This runs after the static is set, so the call returns the same object. quit and
            // wait let the thread end before the application is torn down.
            if (QThread* h = contexto_credenciales()->thread()) {
                h->quit();
                h->wait();
            }
        });
        return objeto;
    }();
    return contexto;
}

void en_hilo_credenciales(const std::function<void()>& tarea) {
    QObject* contexto = contexto_credenciales();
    // Runs the task inline on the credential thread itself, where a blocking queued call would
    // deadlock. It also runs inline once the thread has stopped, where a queued call would never
    // be served.
    if (QThread::currentThread() == contexto->thread() || !contexto->thread()->isRunning()) {
        tarea();
        return;
    }
    // Blocks until the task returns, which keeps the caller's locals captured by reference alive
    // while the task uses them.
    QMetaObject::invokeMethod(contexto, tarea, Qt::BlockingQueuedConnection);
}

// Runs one job to its end in a local event loop of the credential thread.
// `al_terminar` sees the finished job. Returns false when the job did not
// finish in time (it then deletes itself whenever the store answers; the
// connections die with the local loop, so nothing here is touched later).
bool ejecutar(QKeychain::Job* job, const std::function<void(QKeychain::Job*)>& al_terminar = {}) {
    // Set only by the finished handler, and read after the loop to tell completion from timeout.
    bool terminado = false;
    {
        QEventLoop bucle;
        QObject::connect(job, &QKeychain::Job::finished, &bucle, [&](QKeychain::Job* j) {
            if (al_terminar) al_terminar(j);
            terminado = true;
            bucle.quit();
        });
        QTimer::singleShot(ESPERA_ALMACEN_MS, &bucle, &QEventLoop::quit);
        job->start();
        // If the job already finished during start(), exec is skipped. Otherwise exec returns on
        // the finished signal or on the timer.
        if (!terminado) bucle.exec();
    }
    if (!terminado) {
        // On timeout the job is left to delete itself. Its connection died with bucle, so the
        // dangling captures are never reached.
        job->setAutoDelete(true);
        return false;
    }
    // Callers turn auto-deletion off, so the job is still alive here and is owned by this
    // function.
    delete job;
    return true;
}

// The store's own texts are English and technical: the user gets a Spanish
// reading of the error code, the log keeps the original.
QString describir_fallo(QKeychain::Error error) {
    // Any code not listed, including OtherError, falls to the generic message.
    switch (error) {
    case QKeychain::NoBackendAvailable:
        return QStringLiteral("no hay un almacén de credenciales disponible en este equipo");
    case QKeychain::AccessDeniedByUser: return QStringLiteral("el usuario negó el acceso");
    case QKeychain::AccessDenied: return QStringLiteral("el sistema negó el acceso");
    case QKeychain::NotImplemented: return QStringLiteral("el almacén de este equipo no admite la operación");
    case QKeychain::CouldNotDeleteEntry: return QStringLiteral("no se pudo reemplazar la entrada anterior");
    default: return QStringLiteral("el servicio de credenciales del sistema no está disponible o está bloqueado");
    }
}

// Used as the detail when the store did not answer within ESPERA_ALMACEN_MS.
const QString SIN_RESPUESTA = QStringLiteral("el almacén no respondió a tiempo");

// A missing key gives nullopt so the parsers use their default. A stored empty value comes back as
// empty text.
std::optional<QString> valor(const std::map<QString, QString>& todos, const QString& clave) {
    auto it = todos.find(clave);
    if (it == todos.end()) return std::nullopt;
    return it->second;
}

// For example, the days of one kind are stored under "vigencia." plus the kind's text plus
// ".dias".
QString clave_vigencia(TipoDoc tipo, const char* campo) {
    return QStringLiteral("vigencia.%1.%2").arg(texto(tipo), QLatin1String(campo));
}

}  // namespace

// Surrounding spaces are trimmed. Base 10 means "010" reads as 10. "0x10", "3.5" or an
// out-of-range number falls back to the default.
int entero_de_texto(const std::optional<QString>& texto, int defecto) {
    if (!texto) return defecto;
    const QString t = texto->trimmed();
    if (t.isEmpty()) return defecto;
    bool ok = false;
    const int n = t.toInt(&ok, 10);
    return ok ? n : defecto;
}

double real_de_texto(const std::optional<QString>& texto, double defecto) {
    if (!texto) return defecto;
    const QString t = texto->trimmed();
    if (t.isEmpty()) return defecto;
    bool ok = false;
    const double d = t.toDouble(&ok);
    // "inf" and "nan" would turn a pause or a threshold into nonsense.
    return ok && std::isfinite(d) ? d : defecto;
}

// Only a missing or empty value gives the default. Whitespace-only or any text outside the list,
// such as "no", gives false.
bool booleano_de_texto(const std::optional<QString>& texto, bool defecto) {
    if (!texto || texto->isEmpty()) return defecto;
    const QString t = texto->trimmed().toLower();
    return t == QLatin1String("1") || t == QLatin1String("si") || t == QStringLiteral("sí") ||
           t == QLatin1String("yes") || t == QLatin1String("true");
}

// 'f' with the shortest round-trip precision uses the C locale. Whole values gain ".0", so 2
// becomes "2.0" and 1.5 stays "1.5". NaN and infinity are left as the number call writes them.
QString texto_de_real(double valor) {
    QString s = QString::number(valor, 'f', QLocale::FloatingPointShortest);
    if (std::isfinite(valor) && !s.contains(QLatin1Char('.'))) s += QStringLiteral(".0");
    return s;
}

// One read session fetches every pair. Each missing or unparseable value takes the matching field
// of a default-constructed ConfigSMTP or LimitesEnvio.
Ajustes SettingsService::cargar() const {
    const auto todos = session_lectura([](Sesion& s) { return ConfigRepo(s).todos(); });
    auto texto_de = [&](const char* clave, const QString& defecto) {
        return valor(todos, QLatin1String(clave)).value_or(defecto);
    };
    auto entero = [&](const char* clave, int defecto) {
        return entero_de_texto(valor(todos, QLatin1String(clave)), defecto);
    };
    auto real = [&](const char* clave, double defecto) {
        return real_de_texto(valor(todos, QLatin1String(clave)), defecto);
    };

    Ajustes a;
    const ConfigSMTP d;
    // An unknown or missing provider becomes OTRO, not the struct's default.
    a.smtp.proveedor = proveedor_desde_texto(texto_de("smtp.proveedor", QString())).value_or(ProveedorCorreo::OTRO);
    a.smtp.host = texto_de("smtp.host", d.host);
    a.smtp.puerto = entero("smtp.puerto", d.puerto);
    a.smtp.seguridad = texto_de("smtp.seguridad", d.seguridad);
    a.smtp.usuario = texto_de("smtp.usuario", d.usuario);
    a.smtp.remitente = texto_de("smtp.remitente", d.remitente);
    a.smtp.nombre_visible = texto_de("smtp.nombre_visible", d.nombre_visible);
    a.smtp.responder_a = texto_de("smtp.responder_a", d.responder_a);
    a.smtp.tiempo_espera = entero("smtp.tiempo_espera", d.tiempo_espera);
    a.smtp.autenticacion =
        autenticacion_desde_texto(texto_de("smtp.autenticacion", QString())).value_or(d.autenticacion);
    a.smtp.oauth2.proveedor =
        proveedor_oauth2_desde_texto(texto_de("oauth2.proveedor", QString())).value_or(d.oauth2.proveedor);
    a.smtp.oauth2.client_id = texto_de("oauth2.client_id", d.oauth2.client_id);
    a.smtp.oauth2.tenant = texto_de("oauth2.tenant", d.oauth2.tenant);

    // Only TIPOS_ADJUNTABLES are read. A missing amber threshold defaults to 0.8.
    for (TipoDoc tipo : TIPOS_ADJUNTABLES) {
        ReglaVigencia r;
        r.dias_maximos = entero_de_texto(valor(todos, clave_vigencia(tipo, "dias")), vigencia_default_dias(tipo));
        r.bloquea = booleano_de_texto(valor(todos, clave_vigencia(tipo, "bloquea")), bloquea_default(tipo));
        r.umbral_ambar = real_de_texto(valor(todos, clave_vigencia(tipo, "umbral_ambar")), 0.8);
        a.vigencia[tipo] = r;
    }

    const LimitesEnvio l;
    a.limites.pausa_segundos = real("limites.pausa", l.pausa_segundos);
    a.limites.tope_por_lote = entero("limites.tope_lote", l.tope_por_lote);
    a.limites.reintentos = entero("limites.reintentos", l.reintentos);
    a.limites.espera_reintento = real("limites.espera_reintento", l.espera_reintento);
    a.limites.aviso_tamano_mb = real("limites.aviso_tamano_mb", l.aviso_tamano_mb);
    return a;
}

// All pairs go in one write session. Reals pass through texto_de_real so real_de_texto reads them
// back.
void SettingsService::guardar(const Ajustes& a) const {
    std::vector<std::pair<QString, QString>> pares{
        {QStringLiteral("smtp.proveedor"), texto(a.smtp.proveedor)},
        {QStringLiteral("smtp.host"), a.smtp.host},
        {QStringLiteral("smtp.puerto"), QString::number(a.smtp.puerto)},
        {QStringLiteral("smtp.seguridad"), a.smtp.seguridad},
        {QStringLiteral("smtp.usuario"), a.smtp.usuario},
        {QStringLiteral("smtp.remitente"), a.smtp.remitente},
        {QStringLiteral("smtp.nombre_visible"), a.smtp.nombre_visible},
        {QStringLiteral("smtp.responder_a"), a.smtp.responder_a},
        {QStringLiteral("smtp.tiempo_espera"), QString::number(a.smtp.tiempo_espera)},
        {QStringLiteral("smtp.autenticacion"), texto(a.smtp.autenticacion)},
        {QStringLiteral("oauth2.proveedor"), texto(a.smtp.oauth2.proveedor)},
        {QStringLiteral("oauth2.client_id"), a.smtp.oauth2.client_id},
        {QStringLiteral("oauth2.tenant"), a.smtp.oauth2.tenant},
        {QStringLiteral("limites.pausa"), texto_de_real(a.limites.pausa_segundos)},
        {QStringLiteral("limites.tope_lote"), QString::number(a.limites.tope_por_lote)},
        {QStringLiteral("limites.reintentos"), QString::number(a.limites.reintentos)},
        {QStringLiteral("limites.espera_reintento"), texto_de_real(a.limites.espera_reintento)},
        {QStringLiteral("limites.aviso_tamano_mb"), texto_de_real(a.limites.aviso_tamano_mb)},
    };
    for (const auto& [tipo, regla] : a.vigencia) {
        if (tipo == TipoDoc::DESCONOCIDO) continue;  // has no keys
        pares.emplace_back(clave_vigencia(tipo, "dias"), QString::number(regla.dias_maximos));
        // Written as "1"/"0", which booleano_de_texto reads back.
        pares.emplace_back(clave_vigencia(tipo, "bloquea"), regla.bloquea ? QStringLiteral("1") : QStringLiteral("0"));
        pares.emplace_back(clave_vigencia(tipo, "umbral_ambar"), texto_de_real(regla.umbral_ambar));
    }
    session_scope([&](Sesion& s) { ConfigRepo(s).fijar_varios(pares); });
}

namespace {

// The credential-store operations, for the SMTP password and the OAuth2
// session alike: only the service name and the words of the log differ.
void escribir_secreto(const QString& servicio_, const QString& cuenta, const QString& secreto, const char* que) {
    // Filled by the callback on the credential thread, and read here only after
    // en_hilo_credenciales has returned.
    QKeychain::Error error = QKeychain::NoError;
    QString tecnico;
    bool termino = false;
    en_hilo_credenciales([&] {
        auto* job = new QKeychain::WritePasswordJob(servicio_);
        // Auto-deletion is off so ejecutar decides when the job is freed.
        job->setAutoDelete(false);
        job->setKey(cuenta);
        job->setTextData(secreto);
        termino = ejecutar(job, [&](QKeychain::Job* j) {
            error = j->error();
            tecnico = j->errorString();
        });
    });
    // The log gets the store's own text when it answered, and the timeout text otherwise. The user
    // gets the Spanish reading.
    if (termino && error == QKeychain::NoError) return;
    const QString detalle = termino ? describir_fallo(error) : SIN_RESPUESTA;
    log::warning(
        LOGGER,
        QStringLiteral("No se guardo %1 de %2: %3").arg(QString::fromUtf8(que), cuenta, termino ? tecnico : detalle));
    throw ErrorCredenciales(QStringLiteral("No se pudo guardar %1 en el almacén de credenciales del sistema: %2.")
                                .arg(QString::fromUtf8(que), detalle));
}

LecturaPassword leer_secreto(const QString& servicio_, const QString& cuenta, const char* que) {
    LecturaPassword r;
    QKeychain::Error error = QKeychain::NoError;
    QString tecnico;
    bool termino = false;
    en_hilo_credenciales([&] {
        auto* job = new QKeychain::ReadPasswordJob(servicio_);
        job->setAutoDelete(false);
        job->setKey(cuenta);
        termino = ejecutar(job, [&](QKeychain::Job* j) {
            error = j->error();
            tecnico = j->errorString();
            // textData is read only when the job reported no error.
            if (error == QKeychain::NoError) r.password = static_cast<QKeychain::ReadPasswordJob*>(j)->textData();
        });
    });
    // EntryNotFound is not a failure. password stays empty and fallo stays empty, so callers can
    // tell "no entry" from "store failed".
    if (!termino) {
        log::warning(LOGGER, QStringLiteral("El almacen de credenciales no respondio a tiempo."));
        r.fallo = SIN_RESPUESTA;
    } else if (error != QKeychain::NoError && error != QKeychain::EntryNotFound) {
        log::warning(LOGGER, QStringLiteral("No se pudo leer %1 de %2: %3").arg(QString::fromUtf8(que), cuenta, tecnico));
        r.fallo = describir_fallo(error);
    }
    return r;
}

// The result is ignored, so an error or a timeout while deleting is silent.
void borrar_secreto(const QString& servicio_, const QString& cuenta) {
    en_hilo_credenciales([&] {
        auto* job = new QKeychain::DeletePasswordJob(servicio_);
        job->setAutoDelete(false);
        job->setKey(cuenta);
        ejecutar(job);
    });
}

// The OAuth2 sessions live beside the SMTP passwords under a service of
// their own, so that the password entries stay one per login name.
QString servicio_oauth2() { return servicio() + QStringLiteral("/OAuth2"); }
// Separate service names keep an account name and a client id from colliding with a password key.
QString servicio_aplicaciones() { return servicio_oauth2() + QStringLiteral("/aplicaciones"); }

}  // namespace

// The key joins the trimmed user, the trimmed lowercased host, the port and the mode text. For
// example, " usuario1 " on "Mail.Example.org" port 587 gives "usuario1 en mail.example.org:587 ("
// plus the mode and ")".
QString cuenta_credencial(const ConfigSMTP& servidor, const QString& usuario) {
    return QStringLiteral("%1 en %2:%3 (%4)")
        .arg(usuario.trimmed(), servidor.host.trimmed().toLower(), QString::number(servidor.puerto),
             texto(servidor.modo()));
}

// Builds both keys with an empty user, so servers match when host (ignoring case and spaces), port
// and mode agree.
bool mismo_servidor(const ConfigSMTP& a, const ConfigSMTP& b) {
    return cuenta_credencial(a, QString()) == cuenta_credencial(b, QString());
}

bool servidor_es_local(const QString& host) {
    const QString h = host.trimmed().toLower();
    if (h == QLatin1String("localhost")) return true;
    QHostAddress direccion;
    // "[::1]" as some people write it in a URL.
    const QString sin_corchetes =
        h.startsWith(QLatin1Char('[')) && h.endsWith(QLatin1Char(']')) ? h.mid(1, h.size() - 2) : h;
    return direccion.setAddress(sin_corchetes) && direccion.isLoopback();
}

void SettingsService::guardar_password(const ConfigSMTP& servidor, const QString& usuario,
                                       const QString& password) const {
    escribir_secreto(servicio(), cuenta_credencial(servidor, usuario), password, "la contraseña");
}

// Empty text when the read did not fail.
QString LecturaPassword::mensaje() const {
    if (fallo.isEmpty()) return {};
    return QStringLiteral("No se pudo leer el almacén de credenciales: %1").arg(fallo);
}

LecturaPassword SettingsService::consultar_password(const ConfigSMTP& servidor, const QString& usuario) const {
    return leer_secreto(servicio(), cuenta_credencial(servidor, usuario), "la contraseña SMTP");
}

// Discards the failure, so a missing entry and a store failure both give nullopt.
std::optional<QString> SettingsService::leer_password(const ConfigSMTP& servidor, const QString& usuario) const {
    return consultar_password(servidor, usuario).password;
}

void SettingsService::borrar_password(const ConfigSMTP& servidor, const QString& usuario) const {
    borrar_secreto(servicio(), cuenta_credencial(servidor, usuario));
}

// Once the marker is set the method does nothing. The marker is written when the move succeeds or
// has nothing to do, or when ultima_vez forces it after a failure so the attempts stop.
void SettingsService::migrar_password_antigua(bool ultima_vez) const {
    static const QString MARCA = QStringLiteral("smtp.credencial_migrada");
    const auto todos = session_lectura([](Sesion& s) { return ConfigRepo(s).todos(); });
    if (booleano_de_texto(valor(todos, MARCA), false)) return;
    const auto mover = [&] {
        const ConfigSMTP smtp = cargar().smtp;
        const QString cuenta = smtp.cuenta();
        // Nothing configured: an old entry has no server to belong to, and
        // none is guessed later.
        if (cuenta.isEmpty() || smtp.host.trimmed().isEmpty()) return true;
        const LecturaPassword antigua = leer_secreto(servicio(), cuenta, "la contraseña SMTP anterior");
        // A failing store returns false and leaves the marker unset, so a later call retries.
        if (antigua.almacen_fallo()) return false;
        if (!antigua.password) return true;
        const LecturaPassword nueva = consultar_password(smtp, cuenta);
        if (nueva.almacen_fallo()) return false;
        try {
            // An entry already stored under the new key wins. The old one is deleted either way.
            if (!nueva.password) guardar_password(smtp, cuenta, *antigua.password);
        } catch (const ErrorCredenciales&) {
            return false;  // the old entry stays until it can be moved
        }
        // The delete's outcome is not checked.
        borrar_secreto(servicio(), cuenta);
        log::info(
            LOGGER,
            QStringLiteral("La contrasena de %1 quedo guardada para %2").arg(cuenta, cuenta_credencial(smtp, cuenta)));
        return true;
    };
    if (mover() || ultima_vez) session_scope([&](Sesion& s) { ConfigRepo(s).fijar(MARCA, QStringLiteral("1")); });
}

// One refresh token per account, under the OAuth2 service.
void SettingsService::guardar_sesion_oauth2(const QString& cuenta, const QString& refresh_token) const {
    escribir_secreto(servicio_oauth2(), cuenta, refresh_token, "la sesión de la cuenta");
}

LecturaPassword SettingsService::consultar_sesion_oauth2(const QString& cuenta) const {
    return leer_secreto(servicio_oauth2(), cuenta, "la sesión de la cuenta");
}

void SettingsService::borrar_sesion_oauth2(const QString& cuenta) const { borrar_secreto(servicio_oauth2(), cuenta); }

void SettingsService::guardar_secreto_aplicacion(const QString& client_id, const QString& secreto) const {
    escribir_secreto(servicio_aplicaciones(), client_id, secreto, "el secreto de la aplicación");
}

// Any read failure is dropped here, so a failure and a missing secret look the same.
std::optional<QString> SettingsService::leer_secreto_aplicacion(const QString& client_id) const {
    return leer_secreto(servicio_aplicaciones(), client_id, "el secreto de la aplicación").password;
}

void SettingsService::borrar_secreto_aplicacion(const QString& client_id) const {
    borrar_secreto(servicio_aplicaciones(), client_id);
}

}  // namespace tessivo

/*
 * Starts the SMTP peer script as a child process through ProcesoPar, passing the options as
 * command-line switches, and takes the ports and CA path from the object the process reports once
 * it is ready. Afterwards it only reads what the process leaves in its folder: each accepted
 * message as an .eml file with a .json file of the same name holding the envelope, and an event
 * log with one JSON object per line. `config` turns a mode into ConfigSMTP settings aimed at the
 * matching port. Construct the object and check `iniciado()` before asking for ports, messages or
 * events. A free function runs a Python script that reads a saved message.
 */
#include "tests/support/servidor_smtp.h"

#include "tests/support/entorno.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>

namespace tessivo::pruebas {
namespace {

// A file that cannot be opened reads as empty, so a missing sidecar or log gives default fields or
// no events rather than an error.
QByteArray leer(const QString& ruta) {
    QFile f(ruta);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// A value that is not an array gives an empty list, and each element that is not a string becomes
// an empty string.
QStringList lista(const QJsonValue& v) {
    QStringList r;
    for (const auto& x : v.toArray()) r << x.toString();
    return r;
}

}  // namespace

ServidorSMTP::ServidorSMTP(OpcionesServidorSMTP opciones) : m_opciones(std::move(opciones)) {
    // These four switches are always passed, even at their defaults; `data_421` goes as a plain
    // number, so -1 reaches the script as "-1".
    QStringList args{QStringLiteral("--usuario"),    m_opciones.usuario,
                     QStringLiteral("--password"),   m_opciones.password,
                     QStringLiteral("--mecanismos"), m_opciones.mecanismos.join(QLatin1Char(',')),
                     QStringLiteral("--data-421"),   QString::number(m_opciones.data_421)};
    // Repeatable switches: one flag and value pair for each entry, in the order of the list.
    for (const auto& r : m_opciones.rechazar_rcpt) args << QStringLiteral("--rechazar-rcpt") << r;
    for (const auto& r : m_opciones.respuestas_rcpt) args << QStringLiteral("--rcpt-respuesta") << r;
    // The count only matters together with reply overrides, so it is sent just when there is at
    // least one.
    if (!m_opciones.respuestas_rcpt.isEmpty())
        args << QStringLiteral("--rcpt-veces") << QString::number(m_opciones.rcpt_veces);
    if (m_opciones.rechazar_mail) args << QStringLiteral("--rechazar-mail");
    if (!m_opciones.respuesta_data.isEmpty()) args << QStringLiteral("--data-respuesta") << m_opciones.respuesta_data;
    if (m_opciones.noop_falla) args << QStringLiteral("--noop-falla");
    for (const auto& r : m_opciones.respuestas_auth) args << QStringLiteral("--auth-respuesta") << r;
    if (!m_opciones.tokens_oauth2.isEmpty()) args << QStringLiteral("--tokens") << m_opciones.tokens_oauth2;

    // `m_par` is created even when the process fails to start, so the accessors that dereference
    // it later still find an object.
    m_par = std::make_unique<ProcesoPar>(dir_fuente() + QStringLiteral("/tests/peers/servidor_smtp.py"), args);
    if (!m_par->iniciado()) {
        m_error = m_par->error();
        return;
    }
    const QJsonObject& o = m_par->listo();
    m_starttls = o.value(QStringLiteral("starttls")).toInt();
    m_ssl = o.value(QStringLiteral("ssl")).toInt();
    m_llano = o.value(QStringLiteral("llano")).toInt();
    m_mudo = o.value(QStringLiteral("mudo")).toInt();
    m_llano_auth = o.value(QStringLiteral("llano_auth")).toInt();
    m_sin_fin = o.value(QStringLiteral("sin_fin")).toInt();
    m_sin_fin_lineas = o.value(QStringLiteral("sin_fin_lineas")).toInt();
    m_host465 = o.value(QStringLiteral("host465")).toString();
    m_ruta_ca = o.value(QStringLiteral("ca")).toString();
    // Every port must be positive for the server to count as started; `host465` and the CA path
    // are not checked, since an empty `host465` only means port 465 was not bound.
    m_iniciado = m_starttls > 0 && m_ssl > 0 && m_llano > 0 && m_mudo > 0 && m_llano_auth > 0 && m_sin_fin > 0 &&
                 m_sin_fin_lineas > 0;
    if (!m_iniciado) m_error = QStringLiteral("Archivo listo.json incompleto.");
}

ServidorSMTP::~ServidorSMTP() = default;

int ServidorSMTP::puerto(Modo modo) const {
    switch (modo) {
    case Modo::STARTTLS: return m_starttls;
    case Modo::SSL: return m_ssl;
    case Modo::LLANO: return m_llano;
    case Modo::MUDO: return m_mudo;
    case Modo::LLANO_AUTH: return m_llano_auth;
    case Modo::SIN_FIN: return m_sin_fin;
    case Modo::SIN_FIN_LINEAS: return m_sin_fin_lineas;
    }
    // Only reached for a value outside the enumeration.
    return 0;
}

ConfigSMTP ServidorSMTP::config(Modo modo, int tiempo_espera) const {
    ConfigSMTP c;
    c.host = host();
    c.puerto = puerto(modo);
    switch (modo) {
    case Modo::STARTTLS: c.seguridad = QStringLiteral("STARTTLS"); break;
    case Modo::SSL: c.seguridad = QStringLiteral("SSL"); break;
    case Modo::LLANO:
    case Modo::MUDO:
    case Modo::LLANO_AUTH:
    case Modo::SIN_FIN:
    case Modo::SIN_FIN_LINEAS: c.seguridad = QStringLiteral("NINGUNA"); break;
    }
    // The LLANO port offers no AUTH, so its settings carry no login; every other mode uses the
    // configured user, even modes that never get as far as AUTH.
    c.usuario = modo == Modo::LLANO ? QString() : m_opciones.usuario;
    c.remitente = QStringLiteral("envios@orlesa.mx");
    c.nombre_visible = QStringLiteral("Orlesa Contadores");
    c.responder_a = QStringLiteral("atencion@orlesa.mx");
    c.tiempo_espera = tiempo_espera;
    return c;
}

QList<QSslCertificate> ServidorSMTP::certificados_ca() const { return QSslCertificate::fromPath(m_ruta_ca, QSsl::Pem); }

QString ServidorSMTP::carpeta_mensajes() const { return m_par->ruta(QStringLiteral("mensajes")); }

std::vector<MensajeGuardado> ServidorSMTP::mensajes() const {
    std::vector<MensajeGuardado> r;
    QDir d(carpeta_mensajes());
    // Sorted by name, so messages come back in a stable order between calls.
    const QStringList emls = d.entryList({QStringLiteral("*.eml")}, QDir::Files, QDir::Name);
    for (const QString& nombre : emls) {
        MensajeGuardado m;
        m.ruta_eml = d.filePath(nombre);
        m.contenido = leer(m.ruta_eml);
        QString json = m.ruta_eml;
        // Drops the 4 characters of ".eml" to reach the sidecar, e.g. ".../m1.eml" becomes
        // ".../m1" and then ".../m1.json".
        json.chop(4);
        const QJsonObject o = QJsonDocument::fromJson(leer(json + QStringLiteral(".json"))).object();
        m.remitente = o.value(QStringLiteral("remitente")).toString();
        m.destinatarios = lista(o.value(QStringLiteral("destinatarios")));
        m.usuario = o.value(QStringLiteral("usuario")).toString();
        m.tls = o.value(QStringLiteral("tls")).toBool();
        r.push_back(std::move(m));
    }
    return r;
}

std::vector<EventoSMTP> ServidorSMTP::eventos() const {
    std::vector<EventoSMTP> r;
    // A log ending in a newline leaves an empty last piece after the split; blank pieces are
    // skipped below. A line that is not valid JSON yields an empty object, so its event has an
    // empty name.
    const QList<QByteArray> lineas = leer(m_par->ruta(QStringLiteral("eventos.jsonl"))).split('\n');
    for (const QByteArray& l : lineas) {
        if (l.trimmed().isEmpty()) continue;
        const QJsonObject o = QJsonDocument::fromJson(l).object();
        r.push_back({o.value(QStringLiteral("evento")).toString(), o.value(QStringLiteral("t")).toDouble(), o});
    }
    return r;
}

std::vector<EventoSMTP> ServidorSMTP::eventos(const QString& nombre) const {
    std::vector<EventoSMTP> r = eventos();
    // Filters in place and keeps the log's order.
    r.erase(std::remove_if(r.begin(), r.end(), [&](const EventoSMTP& e) { return e.evento != nombre; }), r.end());
    return r;
}

QJsonObject leer_mensaje_con_python(const QString& ruta_eml) {
    const Resultado r =
        ejecutar(python_del_sistema(), {dir_fuente() + QStringLiteral("/tests/peers/leer_mensaje.py"), ruta_eml});
    // ADD_FAILURE marks the test failed without leaving it, so the caller carries on with the
    // empty object.
    if (r.codigo != 0) {
        ADD_FAILURE() << "leer_mensaje.py fallo: " << r.errores.toStdString();
        return {};
    }
    QJsonParseError e;
    const QJsonDocument d = QJsonDocument::fromJson(r.salida.toUtf8(), &e);
    // The parsed object is returned even after a parse error; for invalid output it is empty.
    if (e.error != QJsonParseError::NoError) ADD_FAILURE() << "Salida no JSON de leer_mensaje.py";
    return d.object();
}

}  // namespace tessivo::pruebas

/*
 * Stores and rebuilds the record of a batch. recordar_envio writes each field as text under its
 * own configuration key in one unit of work, and envio_recordado reads the whole table back,
 * falling to a default for anything unreadable. eleccion_de_lote builds the same record from a
 * batch of the history. It first reads the batch, and which of its RFCs are catalogue clients, in
 * one read session. It then sorts each attachment into the vault, a folder or an extra file. The
 * period helpers pick the month a new batch is about from today's date and whether the vault
 * already has a folder for this month.
 */
#include "app/core/ultimo_envio.h"

#include "app/core/boveda.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/texto/texto.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>

#include <set>

namespace tessivo {

namespace {

QString clave(const char* c) { return QString::fromLatin1(c); }

// A compact JSON array, the form lista_de reads back; an empty list is stored as "[]".
QString json_de(const QStringList& lista) {
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(lista)).toJson(QJsonDocument::Compact));
}

// A stored list; anything that is not a JSON array of texts reads as empty.
QStringList lista_de(const QString& json) {
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    QStringList r;
    if (!doc.isArray()) return r;
    // Non-text and empty entries are skipped, so a stored list with "" in it comes back shorter.
    for (const QJsonValue& v : doc.array())
        if (v.isString() && !v.toString().isEmpty()) r << v.toString();
    return r;
}

// The path as the vault root compares: absolute and clean.
QString limpia(const QString& ruta) { return QDir::cleanPath(QFileInfo(ruta).absoluteFilePath()); }

// Only strictly below the root counts, and the root itself does not. The added '/' keeps a sibling
// such as "/b/vault2" from matching "/b/vault". An empty root (no vault configured) contains
// nothing.
bool dentro_de(const QString& ruta, const QString& raiz) {
    return !raiz.isEmpty() && limpia(ruta).startsWith(limpia(raiz) + QLatin1Char('/'));
}

// A kind text that is unknown, or reads as DESCONOCIDO, marks a file handed out by name rather
// than a classified document.
bool es_extra(const EnvioAdjunto& a) {
    return tipo_doc_desde_texto(a.tipo_doc).value_or(TipoDoc::DESCONOCIDO) == TipoDoc::DESCONOCIDO;
}

}  // namespace

// CATALOGO breaks out to the shared return, so any value not matched by a case also gives
// "catalogo".
QString texto(FuenteDestinatarios f) {
    switch (f) {
    case FuenteDestinatarios::ARCHIVO: return QStringLiteral("archivo");
    case FuenteDestinatarios::PEGADO: return QStringLiteral("pegado");
    case FuenteDestinatarios::CATALOGO: break;
    }
    return QStringLiteral("catalogo");
}

// Exact, case-sensitive match against texto of each source; any other text is absent and the
// caller picks the default.
std::optional<FuenteDestinatarios> fuente_desde_texto(QStringView s) {
    for (FuenteDestinatarios f :
         {FuenteDestinatarios::CATALOGO, FuenteDestinatarios::ARCHIVO, FuenteDestinatarios::PEGADO})
        if (s == texto(f)) return f;
    return std::nullopt;
}

// Every key is written, empty ones included, so a field left blank in `e` overwrites what an
// earlier batch stored. An absent plantilla_id is stored as empty text.
void recordar_envio(const EleccionEnvio& e) {
    using namespace ultimo_envio;
    const std::vector<std::pair<QString, QString>> pares{
        {clave(CLAVE_PLANTILLA_ID), e.plantilla_id ? QString::number(*e.plantilla_id) : QString()},
        {clave(CLAVE_PLANTILLA), e.plantilla_nombre},
        {clave(CLAVE_TIPO), texto(e.tipo)},
        {clave(CLAVE_PERIODO), e.periodo},
        {clave(CLAVE_FUENTE), texto(e.fuente)},
        {clave(CLAVE_CLIENTES), json_de(e.rfcs)},
        {clave(CLAVE_ARCHIVO), e.archivo},
        {clave(CLAVE_PEGADO), e.pegado},
        {clave(CLAVE_BOVEDA), e.boveda ? QStringLiteral("1") : QStringLiteral("0")},
        {clave(CLAVE_CARPETAS), json_de(e.carpetas)},
    };
    session_scope([&](Sesion& s) { ConfigRepo(s).fijar_varios(pares); });
}

std::optional<EleccionEnvio> envio_recordado() {
    using namespace ultimo_envio;
    // The whole table is read once and keys are looked up in memory; a missing key reads as empty
    // text.
    const auto valores = session_lectura([](Sesion& s) { return ConfigRepo(s).todos(); });
    const auto valor = [&](const char* c) {
        const auto it = valores.find(clave(c));
        return it == valores.end() ? QString() : it->second;
    };
    EleccionEnvio e;
    bool ok = false;
    // Only a positive whole number is an id: empty text, "0" or "abc" leave it absent.
    const qint64 id = valor(CLAVE_PLANTILLA_ID).toLongLong(&ok);
    if (ok && id > 0) e.plantilla_id = id;
    e.plantilla_nombre = valor(CLAVE_PLANTILLA);
    e.tipo = tipo_envio_desde_texto(valor(CLAVE_TIPO)).value_or(TipoEnvio::MASIVO);
    e.periodo = valor(CLAVE_PERIODO);
    e.fuente = fuente_desde_texto(valor(CLAVE_FUENTE)).value_or(FuenteDestinatarios::CATALOGO);
    e.rfcs = lista_de(valor(CLAVE_CLIENTES));
    e.archivo = valor(CLAVE_ARCHIVO);
    e.pegado = valor(CLAVE_PEGADO);
    // Only exactly "1" turns the vault on; "0", empty or anything else is off.
    e.boveda = valor(CLAVE_BOVEDA) == QLatin1String("1");
    e.carpetas = lista_de(valor(CLAVE_CARPETAS));
    // Pasted text made of blanks alone counts as no recipients.
    const bool hay_destinatarios = !e.rfcs.isEmpty() || !e.archivo.isEmpty() || !e.pegado.trimmed().isEmpty();
    // Type, period, vault and folders alone are not enough to repeat: with no id, no name and no
    // recipients the record is absent.
    if (!e.plantilla_id && e.plantilla_nombre.isEmpty() && !hay_destinatarios) return std::nullopt;
    return e;
}

std::optional<EleccionEnvio> eleccion_de_lote(std::int64_t envio_id) {
    struct Lectura {
        std::optional<Envio> envio;
        std::set<QString> en_catalogo;
    };
    // The catalogue lookups happen inside the read session; everything after it works on the
    // copies in `l`.
    const Lectura l = session_lectura([envio_id](Sesion& s) {
        Lectura r;
        r.envio = EnvioRepo(s).por_id(envio_id);
        if (r.envio)
            for (const EnvioItem& it : r.envio->items)
                if (it.rfc && ClienteRepo(s).por_rfc(*it.rfc)) r.en_catalogo.insert(*it.rfc);
        return r;
    });
    if (!l.envio) return std::nullopt;
    const Envio& lote = *l.envio;
    EleccionEnvio e;
    e.plantilla_id = lote.plantilla_id;
    e.plantilla_nombre = lote.plantilla_nombre;
    e.tipo = tipo_envio_desde_texto(lote.tipo).value_or(TipoEnvio::MASIVO);
    e.periodo = lote.periodo.value_or(QString());

    QStringList lineas;
    bool todos_en_catalogo = true;
    // An empty root makes dentro_de false, so every classified document then adds its folder to
    // carpetas.
    const QString raiz = BovedaService().ruta();
    bool de_boveda = false;
    for (const EnvioItem& it : lote.items) {
        const QString rfc = it.rfc.value_or(QString());
        // Each RFC is kept once, in first-seen order. An item without an RFC, or one repeating an
        // RFC already seen, is skipped with all its attachments.
        if (rfc.isEmpty() || e.rfcs.contains(rfc)) continue;
        e.rfcs << rfc;
        // A recipient outside the catalogue is written back as the batch
        // addressed it; a client only by its RFC, so that it gets the
        // catalogue's addresses of today.
        if (l.en_catalogo.count(rfc)) {
            lineas << rfc;
        } else {
            todos_en_catalogo = false;
            lineas << QStringList{rfc, it.razon_social.value_or(QString()), it.destinatarios}.join(
                QStringLiteral("; "));
        }
        for (const EnvioAdjunto& a : it.adjuntos) {
            if (a.ruta.isEmpty()) continue;
            if (es_extra(a)) {
                // Extras are kept only while the file still exists, once per exact path.
                if (QFileInfo(a.ruta).isFile() && !e.extras.contains(a.ruta)) e.extras << a.ruta;
            } else if (dentro_de(a.ruta, raiz)) {
                de_boveda = true;
            } else {
                // Any other document outside the vault contributes its folder, once.
                const QString carpeta = QFileInfo(a.ruta).absolutePath();
                if (!e.carpetas.contains(carpeta)) e.carpetas << carpeta;
            }
        }
    }
    e.boveda = de_boveda;
    // One recipient outside the catalogue switches the whole list to pasted lines, with catalogue
    // clients as bare RFCs. Otherwise fuente stays CATALOGO and e.rfcs carries them. archivo is
    // never filled here.
    if (!todos_en_catalogo) {
        e.fuente = FuenteDestinatarios::PEGADO;
        e.pegado = lineas.join(QLatin1Char('\n'));
    }
    return e;
}

// The name comes from MESES_NOMBRE in lower case, or the month number when the table lacks it. For
// example month 11 of 2026 named "Noviembre" gives "noviembre 2026".
QString texto_periodo(const QDate& fecha) {
    const auto it = MESES_NOMBRE.find(fecha.month());
    const QString mes = it == MESES_NOMBRE.end() ? QString::number(fecha.month()) : it->second.toLower();
    return mes + QLatin1Char(' ') + QString::number(fecha.year());
}

// With DIAS_DE_GRACIA 10: 7 March with no March folder gives 1 February. 7 March with one, or 11
// March either way, gives 1 March. Day 10 still counts as a grace day.
QDate periodo_sugerido(const QDate& hoy, bool boveda_tiene_el_mes) {
    const QDate mes(hoy.year(), hoy.month(), 1);
    if (hoy.day() <= ultimo_envio::DIAS_DE_GRACIA && !boveda_tiene_el_mes) return mes.addMonths(-1);
    return mes;
}

bool boveda_tiene_mes(const QDate& fecha) {
    const QString raiz = BovedaService().ruta();
    // A vault that is not configured, or whose folder is missing, counts as not having the month.
    if (raiz.isEmpty()) return false;
    const QString mes = etiqueta_mes(fecha);
    const QDir dir(raiz);
    if (!dir.exists()) return false;
    // One look per RFC folder; the month folders themselves are not listed.
    for (const QString& rfc : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        if (QFileInfo(dir.filePath(rfc + QLatin1Char('/') + mes)).isDir()) return true;
    return false;
}

QDate periodo_por_defecto(const QDate& hoy) {
    // Past the first days the answer does not depend on the vault.
    if (hoy.day() > ultimo_envio::DIAS_DE_GRACIA) return periodo_sugerido(hoy, true);
    // Only within the grace days is the vault's folder tree listed.
    return periodo_sugerido(hoy, boveda_tiene_mes(hoy));
}

}  // namespace tessivo

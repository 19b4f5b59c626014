#include "app/core/historial.h"

#include "app/core/envio.h"
#include "app/core/matching.h"
#include "app/core/settings.h"
#include "app/data/db.h"
#include "app/data/repos.h"

#include <QFileInfo>
#include <QSet>

namespace tessivo {
namespace {

QStringList partir_direcciones(const QString& s) {
    QStringList r;
    for (const QString& p : s.split(QLatin1Char(','))) {
        const QString t = p.trimmed();
        if (!t.isEmpty()) r << t;
    }
    return r;
}

QString sin_archivo(const EnvioAdjunto& a) {
    // A record with no path names an empty folder in the message.
    const QString carpeta = a.ruta.isEmpty() ? QString() : QFileInfo(a.ruta).path();
    return QStringLiteral("El archivo ") + a.nombre_archivo + QStringLiteral(" ya no está en ") + carpeta +
           QStringLiteral("; vuelva a cargarlo.");
}

bool existe(const EnvioAdjunto& a) { return !a.ruta.isEmpty() && QFileInfo(a.ruta).isFile(); }

// Extra files are recorded under the one kind no document slot has.
bool es_extra(const EnvioAdjunto& a) {
    // A kind text that does not parse counts as extra too, not only DESCONOCIDO.
    return tipo_doc_desde_texto(a.tipo_doc).value_or(TipoDoc::DESCONOCIDO) == TipoDoc::DESCONOCIDO;
}

// Keeps the order of `direcciones`. Addresses are compared as exact text.
QStringList solo(const QStringList& direcciones, const QSet<QString>& elegidas) {
    QStringList r;
    for (const QString& d : direcciones)
        if (elegidas.contains(d)) r << d;
    return r;
}

// The addresses of a row rebuilt from an item. A message refused for some
// recipients goes again only to them: those who accepted it never get it twice.
void poner_direcciones(FilaValidacion& f, const EnvioItem& it) {
    f.correos = partir_direcciones(it.destinatarios);
    f.cc = partir_direcciones(it.cc);
    f.cco = partir_direcciones(it.cco);
    // Each pair is (address, server response); only the address is used here.
    const auto rechazados = it.rechazados();
    if (rechazados.empty()) return;
    QSet<QString> refusadas;
    QStringList nombres;
    for (const auto& [d, respuesta] : rechazados) {
        refusadas.insert(d);
        nombres << d;
    }
    // The accepted addresses are collected before the lists are cut down, because afterwards only
    // the refused ones remain.
    QStringList aceptados;
    for (const QStringList* l : {&f.correos, &f.cc, &f.cco})
        for (const QString& d : *l)
            if (!refusadas.contains(d)) aceptados << d;
    f.correos = solo(f.correos, refusadas);
    f.cc = solo(f.cc, refusadas);
    f.cco = solo(f.cco, refusadas);
    const QString ya = aceptados.join(QStringLiteral(", "));
    const QString faltan = nombres.join(QStringLiteral(", "));
    // For example, with To a and CC b where only b was refused, To is left empty and the row is
    // omitted. With To a and c where c was refused, the message goes again to c only.
    if (f.correos.isEmpty()) {
        // A message needs a To address; the one it had already received it.
        f.omitido = true;
        f.motivo_omision = QStringLiteral("El correo ya llegó a ") + ya +
                           QStringLiteral("; solo se rechazaron copias (") + faltan +
                           QStringLiteral("). No se reenvía para no duplicarlo.");
    } else {
        f.avisos << QStringLiteral("El correo ya llegó a ") + ya + QStringLiteral("; se reenviará solo a ") + faltan +
                        QStringLiteral(", que el servidor rechazo.");
    }
}

// A batch with its items and the template it was sent with, when both still exist.
struct LoteYPlantilla {
    std::optional<Envio> envio;
    std::optional<Plantilla> plantilla;
};

LoteYPlantilla leer_lote_y_plantilla(std::int64_t envio_id) {
    return session_lectura([&](Sesion& s) {
        LoteYPlantilla r;
        r.envio = EnvioRepo(s).por_id(envio_id);
        // The template is absent when the batch records none or when that template no longer
        // exists.
        if (r.envio && r.envio->plantilla_id) r.plantilla = PlantillaRepo(s).por_id(*r.envio->plantilla_id);
        return r;
    });
}

}  // namespace

QString fecha_historial(const QDateTime& momento) {
    // An invalid moment gives an empty text; otherwise the format is day/month/year hours:minutes.
    if (!momento.isValid()) return {};
    return momento.toString(QStringLiteral("dd/MM/yyyy HH:mm"));
}

ResumenLote resumen_de(const Envio& e) {
    ResumenLote r;
    r.id = e.id;
    r.fecha = fecha_historial(e.iniciado_en);
    r.plantilla = e.plantilla_nombre;
    r.tipo = e.tipo;
    r.periodo = e.periodo.value_or(QString());
    r.total = e.total;
    r.exitosos = e.exitosos;
    r.fallidos = e.fallidos;
    r.omitidos = e.omitidos;
    r.cancelado = e.cancelado;
    // A batch with no end time is either being sent now by this process or was cut short. A
    // finished batch leaves both flags false.
    if (!e.terminado_en) {
        r.en_curso = lote_en_curso(e.id);
        r.interrumpido = !r.en_curso;
    }
    return r;
}

DetalleItem detalle_de(const EnvioItem& it) {
    DetalleItem d;
    d.id = it.id;
    d.rfc = it.rfc.value_or(QString());
    d.razon_social = it.razon_social.value_or(QString());
    d.destinatarios = it.destinatarios;
    d.asunto = it.asunto_final;
    d.cuerpo = it.cuerpo_final;
    // Only this program writes the column; a text it does not know reads as
    // neither sent nor failed.
    d.estado = estado_item_desde_texto(it.estado).value_or(EstadoItem::PENDIENTE);
    d.error = it.error.value_or(QString());
    d.enviado_en = it.enviado_en ? fecha_historial(*it.enviado_en) : QString();
    for (const EnvioAdjunto& a : it.adjuntos) d.adjuntos << a.nombre_archivo;
    d.intentos = it.intentos;
    d.message_id = it.message_id.value_or(QString());
    d.rechazados = it.rechazados();
    d.cc = it.cc;
    d.cco = it.cco;
    // A pending item with entregando_desde set was marked just before being handed to the server.
    // If its batch is no longer running, nobody knows whether it arrived.
    d.entregando = d.estado == EstadoItem::PENDIENTE && it.entregando_desde.has_value();
    d.quizas_entregado = d.entregando && !lote_en_curso(it.envio_id);
    d.reenviado_en_lote = it.reenviado_lote;
    if (it.reenviado_lote && it.reenviado_en) d.reenviado_en = fecha_historial(*it.reenviado_en);
    return d;
}

QString estado_visible(const DetalleItem& d) {
    // The checks run in order of precedence: resent, maybe delivered, being delivered, then the
    // state itself, with only its first letter kept upper case ("ENVIADO" becomes "Enviado").
    if (d.reenviado_en_lote) {
        QString r = QStringLiteral("Reenviado en el lote %1").arg(*d.reenviado_en_lote);
        if (!d.reenviado_en.isEmpty()) r += QStringLiteral(" el ") + d.reenviado_en;
        return r;
    }
    if (d.quizas_entregado) return QStringLiteral("Desconocido: puede haberse entregado");
    if (d.entregando) return QStringLiteral("Enviándose");
    const QString t = texto(d.estado);
    return t.left(1) + t.mid(1).toLower();
}

QString estado_exportado(const DetalleItem& d) {
    // Upper case, as the state text. An item still being delivered has no wording of its own here
    // and exports its state.
    if (d.reenviado_en_lote) return QStringLiteral("REENVIADO EN EL LOTE %1").arg(*d.reenviado_en_lote);
    if (d.quizas_entregado) return QStringLiteral("DESCONOCIDO: PUEDE HABERSE ENTREGADO");
    return texto(d.estado);
}

// Empty parts are skipped, so no "CC: " label appears without addresses. CCO is included only when
// `con_cco` is set.
QString destinatarios_completos(const DetalleItem& d, bool con_cco, const QString& separador) {
    QStringList partes;
    if (!d.destinatarios.isEmpty()) partes << d.destinatarios;
    if (!d.cc.isEmpty()) partes << QStringLiteral("CC: ") + d.cc;
    if (con_cco && !d.cco.isEmpty()) partes << QStringLiteral("CCO: ") + d.cco;
    return partes.join(separador);
}

HistoryService::HistoryService(std::optional<Ajustes> ajustes)
    : m_ajustes(ajustes ? std::move(*ajustes) : SettingsService().cargar()) {}

std::vector<ResumenLote> HistoryService::listar(const std::optional<QDate>& desde, const std::optional<QDate>& hasta,
                                                const QString& texto, int limite) const {
    // A `limite` of zero or less asks for every batch.
    const std::vector<Envio> lotes = session_lectura([&](Sesion& s) {
        // SQLite reads a negative LIMIT as no limit at all.
        return EnvioRepo(s).listar_lotes(desde, hasta, texto, limite > 0 ? limite : -1);
    });
    std::vector<ResumenLote> r;
    r.reserve(lotes.size());
    for (const Envio& e : lotes) r.push_back(resumen_de(e));
    return r;
}

std::vector<DetalleItem> HistoryService::detalle(std::int64_t envio_id) const {
    const std::optional<Envio> e = session_lectura([&](Sesion& s) { return EnvioRepo(s).por_id(envio_id); });
    std::vector<DetalleItem> r;
    if (!e) return r;
    r.reserve(e->items.size());
    for (const EnvioItem& it : e->items) r.push_back(detalle_de(it));
    return r;
}

std::map<QString, qint64> HistoryService::estadisticas() const {
    return session_lectura([](Sesion& s) { return EnvioRepo(s).estadisticas(); });
}

QString HistoryService::motivo_para_no_eliminar(std::int64_t envio_id) {
    // An empty result means the batch may be deleted.
    if (lote_en_curso(envio_id))
        return QStringLiteral(
            "No se puede eliminar un lote mientras se envía: su registro es lo que dice qué correos ya salieron. "
            "Espere a que termine o cancélelo.");
    return {};
}

void HistoryService::eliminar(std::int64_t envio_id) const {
    // The check runs before the write session, so a batch still being sent is never touched.
    if (const QString motivo = motivo_para_no_eliminar(envio_id); !motivo.isEmpty()) throw ErrorHistorial(motivo);
    session_scope([&](Sesion& s) { EnvioRepo(s).eliminar(envio_id); });
}

std::optional<ResumenLote> HistoryService::resumen(std::int64_t envio_id) const {
    const std::optional<Envio> e = session_lectura([&](Sesion& s) { return EnvioRepo(s).por_id(envio_id); });
    if (!e) return std::nullopt;
    return resumen_de(*e);
}

std::vector<LoteCompleto> HistoryService::todo() const {
    std::vector<LoteCompleto> r;
    recorrer(
        [&](const std::vector<ResumenLote>& lotes) {
            // One entry per batch, each with an empty item list, before any item arrives.
            r.reserve(lotes.size());
            for (const ResumenLote& l : lotes) r.push_back({l, {}});
        },
        // Summaries and items come in the same order: each item belongs to
        // the last batch started, or to a later one.
        [&, i = size_t(0)](const ResumenLote& l, const DetalleItem& d) mutable {
            while (r[i].resumen.id != l.id) ++i;
            r[i].items.push_back(d);
        });
    return r;
}

void HistoryService::recorrer(const std::function<void(const std::vector<ResumenLote>&)>& lotes,
                              const std::function<void(const ResumenLote&, const DetalleItem&)>& item) const {
    // Summaries and items come from a single read session, so the items match the summaries handed
    // out first.
    session_lectura([&](Sesion& s) {
        EnvioRepo repo(s);
        std::vector<ResumenLote> resumenes;
        for (const Envio& e : repo.listar_lotes(std::nullopt, std::nullopt, {}, -1)) resumenes.push_back(resumen_de(e));
        lotes(resumenes);
        for (const ResumenLote& l : resumenes)
            repo.recorrer_items(
                l.id, [&](const EnvioItem& it) { item(l, detalle_de(it)); }, false);
    });
}

void HistoryService::recorrer_detalle(std::int64_t envio_id,
                                      const std::function<void(const DetalleItem&)>& item) const {
    session_lectura([&](Sesion& s) {
        EnvioRepo(s).recorrer_items(
            envio_id, [&](const EnvioItem& it) { item(detalle_de(it)); }, false);
    });
}

std::pair<std::vector<FilaValidacion>, std::optional<Plantilla>> HistoryService::filas_para_reenviar(
    std::int64_t envio_id) const {
    const LoteYPlantilla l = leer_lote_y_plantilla(envio_id);
    std::vector<FilaValidacion> filas;
    // An unknown batch gives no rows and no template.
    if (!l.envio) return {filas, std::nullopt};
    // The batch being sent is still delivering its pending items.
    if (lote_en_curso(envio_id)) return {filas, l.plantilla};
    // An item counts only if it has not already been resent in another batch.
    const auto fallido = [](const EnvioItem& it) {
        return !it.reenviado_lote &&
               (it.estado == texto(EstadoItem::ERROR) || it.estado == texto(EstadoItem::PENDIENTE));
    };

    // The documents still in place are read again, as on a first send: what
    // the history kept (kind and date) says nothing of the verdict or expiry.
    QStringList rutas;
    // Paths are collected without repeats over all failed items, so a file shared by several items
    // is parsed only once.
    for (const EnvioItem& it : l.envio->items)
        if (fallido(it))
            for (const EnvioAdjunto& a : it.adjuntos)
                if (!es_extra(a) && existe(a) && !rutas.contains(a.ruta)) rutas << a.ruta;
    std::map<QString, DocumentoParseado> leidos;
    if (!rutas.isEmpty()) {
        const LoteParseado lote = MatchingService().parsear_lote(rutas);
        for (const DocumentoParseado& d : lote.documentos) leidos.emplace(d.ruta, d);
    }

    const ValidationService validacion(m_ajustes);
    for (const EnvioItem& it : l.envio->items) {
        if (!fallido(it)) continue;
        FilaValidacion f;
        f.rfc = it.rfc.value_or(QString());
        f.razon_social = it.razon_social.value_or(QString());
        f.cliente_id = it.cliente_id;
        f.reenvia_item = it.id;
        poner_direcciones(f, it);
        // An item handed to the server but never resolved starts omitted and carries the reason.
        // The user can still include it.
        if (it.estado == texto(EstadoItem::PENDIENTE) && it.entregando_desde) {
            // Handed to the server when the program stopped: nobody knows
            // whether it arrived. Left out unless the user says otherwise.
            f.quizas_entregado = true;
            f.omitido = true;
            f.motivo_omision = QStringLiteral(
                "Desconocido: puede haberse entregado (el programa se detuvo mientras se enviaba). Inclúyalo solo "
                "si confirma con el cliente que no le llegó.");
        }
        QStringList avisos_documentos;
        for (const EnvioAdjunto& a : it.adjuntos) {
            if (es_extra(a)) {
                if (existe(a))
                    f.agregar_extra(a.ruta);
                else
                    f.avisos << sin_archivo(a);
                continue;
            }
            // A non-extra record means its kind text parsed, so the value is present.
            const TipoDoc tipo = *tipo_doc_desde_texto(a.tipo_doc);
            const OrigenAdjunto origen = origen_adjunto_desde_texto(a.origen).value_or(OrigenAdjunto::AUTO);
            // A missing file, or one the parse did not return, becomes a red "Archivo no
            // encontrado" that blocks the row as the settings' rule for its kind says.
            const auto leido = existe(a) ? leidos.find(a.ruta) : leidos.end();
            if (leido == leidos.end()) {
                f.avisos << sin_archivo(a);
                EstadoDocumento falta;
                falta.tipo = tipo;
                falta.semaforo = Semaforo::ROJO;
                falta.motivo = QStringLiteral("Archivo no encontrado");
                falta.origen = origen;
                falta.bloquea = m_ajustes.regla(tipo).bloquea;
                f.documentos.poner(tipo, falta);
                continue;
            }
            DocumentoParseado d = leido->second;
            // The document's RFC differs from the row's. A recorded hash that does not match means
            // another file now sits at that path, so the kind is evaluated as having no document.
            // A matching hash, or none recorded, only adds a warning.
            if (d.rfc && !f.rfc.isEmpty() && *d.rfc != f.rfc) {
                if (a.hash_sha256 && *a.hash_sha256 != d.hash_sha256) {
                    // Another file took its place since: never another client's document.
                    f.avisos << QStringLiteral("El archivo ") + a.nombre_archivo +
                                    QStringLiteral(" que se envió ya no está en ") + QFileInfo(a.ruta).path() +
                                    QStringLiteral(": en su lugar hay un documento del RFC ") + *d.rfc +
                                    QStringLiteral("; vuelva a cargarlo.");
                    f.documentos.poner(tipo, validacion.evaluar(tipo, std::nullopt, origen));
                    continue;
                }
                // The very file sent before, chosen by hand for this row.
                d.avisos << QStringLiteral("Ojo: el documento es del RFC ") + *d.rfc + QStringLiteral(", no de ") +
                                f.rfc + QLatin1Char('.');
            }
            avisos_documentos << d.avisos;
            f.documentos.poner(tipo, validacion.evaluar(tipo, d, origen));
        }
        // Document warnings follow the address and missing-file warnings of the same row.
        f.avisos << avisos_documentos;
        filas.push_back(std::move(f));
    }
    return {std::move(filas), l.plantilla};
}

std::pair<QStringList, std::optional<Plantilla>> HistoryService::duplicar_como_nuevo(std::int64_t envio_id) const {
    const LoteYPlantilla l = leer_lote_y_plantilla(envio_id);
    QStringList rfcs;
    if (!l.envio) return {rfcs, std::nullopt};
    for (const EnvioItem& it : l.envio->items)
        if (it.rfc && !it.rfc->isEmpty()) rfcs << *it.rfc;
    return {rfcs, l.plantilla};
}

}  // namespace tessivo

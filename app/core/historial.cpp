#include "app/core/historial.h"

#include "app/core/settings.h"
#include "app/data/db.h"
#include "app/data/repos.h"

#include <QFileInfo>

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

// A batch with its items and the template it was sent with, when both still exist.
struct LoteYPlantilla {
    std::optional<Envio> envio;
    std::optional<Plantilla> plantilla;
};

LoteYPlantilla leer_lote_y_plantilla(std::int64_t envio_id) {
    return session_lectura([&](Sesion& s) {
        LoteYPlantilla r;
        r.envio = EnvioRepo(s).por_id(envio_id);
        if (r.envio && r.envio->plantilla_id) r.plantilla = PlantillaRepo(s).por_id(*r.envio->plantilla_id);
        return r;
    });
}

} // namespace

QString fecha_historial(const QDateTime& momento) {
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
    d.estado = it.estado;
    d.error = it.error.value_or(QString());
    d.enviado_en = it.enviado_en ? fecha_historial(*it.enviado_en) : QString();
    for (const EnvioAdjunto& a : it.adjuntos) d.adjuntos << a.nombre_archivo;
    return d;
}

HistoryService::HistoryService(std::optional<Ajustes> ajustes)
    : m_ajustes(ajustes ? std::move(*ajustes) : SettingsService().cargar()) {}

std::vector<ResumenLote> HistoryService::listar(const std::optional<QDate>& desde,
                                                const std::optional<QDate>& hasta, const QString& texto,
                                                int limite) const {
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

void HistoryService::eliminar(std::int64_t envio_id) const {
    session_scope([&](Sesion& s) { EnvioRepo(s).eliminar(envio_id); });
}

std::optional<ResumenLote> HistoryService::resumen(std::int64_t envio_id) const {
    const std::optional<Envio> e = session_lectura([&](Sesion& s) { return EnvioRepo(s).por_id(envio_id); });
    if (!e) return std::nullopt;
    return resumen_de(*e);
}

std::vector<LoteCompleto> HistoryService::todo() const {
    std::vector<Envio> lotes = session_lectura([](Sesion& s) { return EnvioRepo(s).listar({}, {}, {}, -1); });
    std::vector<LoteCompleto> r;
    r.reserve(lotes.size());
    for (Envio& e : lotes) {
        LoteCompleto l;
        l.resumen = resumen_de(e);
        l.items.reserve(e.items.size());
        for (EnvioItem& it : e.items) {
            DetalleItem d = detalle_de(it);
            d.cuerpo.clear();  // not exported; the bodies are most of the history's weight
            l.items.push_back(std::move(d));
        }
        // Free each batch as soon as it is converted, so the history is not held twice.
        e.items = {};
        r.push_back(std::move(l));
    }
    return r;
}

std::pair<std::vector<FilaValidacion>, std::optional<Plantilla>> HistoryService::filas_para_reenviar(
    std::int64_t envio_id) const {
    const LoteYPlantilla l = leer_lote_y_plantilla(envio_id);
    std::vector<FilaValidacion> filas;
    if (!l.envio) return {filas, std::nullopt};

    const ValidationService validacion(m_ajustes);
    for (const EnvioItem& it : l.envio->items) {
        if (it.estado != texto(EstadoItem::ERROR)) continue;
        FilaValidacion f;
        f.rfc = it.rfc.value_or(QString());
        f.razon_social = it.razon_social.value_or(QString());
        f.correos = partir_direcciones(it.destinatarios);
        f.cc = partir_direcciones(it.cc);
        f.cco = partir_direcciones(it.cco);
        f.cliente_id = it.cliente_id;
        for (const EnvioAdjunto& a : it.adjuntos) {
            const TipoDoc tipo = tipo_doc_desde_texto(a.tipo_doc).value_or(TipoDoc::DESCONOCIDO);
            const QFileInfo fi(a.ruta);
            if (a.ruta.isEmpty() || !fi.isFile()) {
                const QString carpeta = a.ruta.isEmpty() ? QString() : fi.path();
                f.avisos << QStringLiteral("El archivo ") + a.nombre_archivo + QStringLiteral(" ya no esta en ") +
                                carpeta + QStringLiteral("; vuelva a cargarlo.");
                EstadoDocumento vacio;
                vacio.tipo = tipo;
                f.documentos.poner(tipo, vacio);
                continue;
            }
            DocumentoParseado d;
            d.ruta = a.ruta;
            d.hash_sha256 = a.hash_sha256.value_or(QString());
            d.tipo = tipo;
            d.rfc = it.rfc;
            d.razon_social = it.razon_social;
            d.fecha_emision = a.fecha_doc;
            d.sentido = Sentido::NO_APLICA;
            d.origen_rfc = QStringLiteral("texto");
            const OrigenAdjunto origen = origen_adjunto_desde_texto(a.origen).value_or(OrigenAdjunto::AUTO);
            f.documentos.poner(tipo, validacion.evaluar(tipo, d, origen));
        }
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

} // namespace tessivo

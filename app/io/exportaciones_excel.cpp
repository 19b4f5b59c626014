#include "app/io/exportaciones_excel.h"

#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/io/archivos.h"
#include "app/io/libro_xlsx.h"

#include <QDateTime>
#include <algorithm>
#include <memory>
#include <optional>

namespace tessivo::excel {
namespace {

using xlsx::Celda;

const QStringList COLUMNAS_DETALLE{QStringLiteral("RFC"),     QStringLiteral("Razon social"),
                                   QStringLiteral("Destinatarios"), QStringLiteral("Asunto"),
                                   QStringLiteral("Estado"),  QStringLiteral("Enviado"),
                                   QStringLiteral("Adjuntos"), QStringLiteral("Error")};

std::vector<Celda> celdas_detalle(const DetalleItem& d) {
    return {d.rfc, d.razon_social, d.destinatarios, d.asunto, texto(d.estado), d.enviado_en,
            d.adjuntos.join(QStringLiteral(", ")), d.error};
}

std::uint32_t relleno(Semaforo s) {
    switch (s) {
    case Semaforo::VERDE: return 0xD6F0DF;
    case Semaforo::AMBAR: return 0xFDF0CC;
    case Semaforo::ROJO: return 0xFADBDF;
    case Semaforo::GRIS: break;
    }
    return 0xECEDEF;
}

QString ruta_xlsx(const QString& destino) { return con_extension(destino, QString::fromLatin1(EXTENSION)); }

// A HistoryService given by the caller, or one of our own.
class Historial {
public:
    explicit Historial(const HistoryService* h) {
        if (h)
            m_h = h;
        else {
            m_propio = std::make_unique<HistoryService>();
            m_h = m_propio.get();
        }
    }
    const HistoryService* operator->() const { return m_h; }

private:
    const HistoryService* m_h = nullptr;
    std::unique_ptr<HistoryService> m_propio;
};

} // namespace

QString exportar_historial(const QString& destino, const HistoryService* historial) {
    const QString ruta = ruta_xlsx(destino);
    const std::vector<LoteCompleto> lotes = Historial(historial)->todo();
    xlsx::Libro libro(ruta);
    libro.hoja(QStringLiteral("Lotes"),
               {QStringLiteral("ID"), QStringLiteral("Fecha"), QStringLiteral("Plantilla"), QStringLiteral("Tipo"),
                QStringLiteral("Periodo"), QStringLiteral("Total"), QStringLiteral("Enviados"),
                QStringLiteral("Fallidos"), QStringLiteral("Omitidos")});
    for (const LoteCompleto& l : lotes) {
        const ResumenLote& r = l.resumen;
        libro.fila({std::int64_t(r.id), r.fecha, r.plantilla, r.tipo, r.periodo, std::int64_t(r.total),
                    std::int64_t(r.exitosos), std::int64_t(r.fallidos), std::int64_t(r.omitidos)});
    }
    libro.hoja(QStringLiteral("Detalle"), QStringList{QStringLiteral("Lote")} + COLUMNAS_DETALLE);
    for (const LoteCompleto& l : lotes)
        for (const DetalleItem& d : l.items) {
            std::vector<Celda> c{std::int64_t(l.resumen.id)};
            for (Celda& x : celdas_detalle(d)) c.push_back(std::move(x));
            libro.fila(c);
        }
    libro.cerrar();
    return ruta;
}

QString exportar_lote(const QString& destino, std::int64_t envio_id, const HistoryService* historial) {
    const QString ruta = ruta_xlsx(destino);
    const std::vector<DetalleItem> items = Historial(historial)->detalle(envio_id);
    xlsx::Libro libro(ruta);
    libro.hoja(QStringLiteral("Lote ") + QString::number(envio_id), COLUMNAS_DETALLE);
    for (const DetalleItem& d : items) libro.fila(celdas_detalle(d));
    libro.cerrar();
    return ruta;
}

QString exportar_validacion(const QString& destino, const std::vector<FilaValidacion>& filas) {
    const QString ruta = ruta_xlsx(destino);
    std::vector<TipoDoc> tipos;
    for (const FilaValidacion& f : filas)
        for (TipoDoc t : f.documentos.tipos())
            if (std::find(tipos.begin(), tipos.end(), t) == tipos.end()) tipos.push_back(t);
    std::sort(tipos.begin(), tipos.end(), [](TipoDoc a, TipoDoc b) { return texto(a) < texto(b); });

    QStringList encabezados{QStringLiteral("RFC"), QStringLiteral("Razon social"), QStringLiteral("Correos")};
    for (TipoDoc t : tipos) {
        const QString e = etiqueta_corta(t);
        encabezados << e + QStringLiteral(" archivo") << e + QStringLiteral(" fecha") << e + QStringLiteral(" dias")
                    << e + QStringLiteral(" estado");
    }
    encabezados << QStringLiteral("Se envia") << QStringLiteral("Motivo");

    xlsx::Libro libro(ruta);
    libro.hoja(QStringLiteral("Validacion"), encabezados);
    for (const FilaValidacion& f : filas) {
        std::vector<Celda> c{f.rfc, f.razon_social, f.correos.join(QStringLiteral(", "))};
        for (TipoDoc t : tipos) {
            auto it = f.documentos.find(t);
            if (it == f.documentos.end()) {
                c.insert(c.end(), {QStringLiteral("-"), Celda{}, Celda{}, QStringLiteral("no requerido")});
                continue;
            }
            const EstadoDocumento& e = it->second;
            const std::optional<QDate> fecha = e.fecha();
            c.push_back(e.nombre_archivo());
            c.push_back(fecha ? Celda{fecha->toString(QStringLiteral("dd/MM/yyyy"))} : Celda{});
            c.push_back(e.antiguedad_dias ? Celda{std::int64_t(*e.antiguedad_dias)} : Celda{});
            c.push_back(e.motivo);
        }
        c.push_back(f.enviable() ? QStringLiteral("Si") : QStringLiteral("No"));
        c.push_back(f.motivo_bloqueo());
        libro.fila(c, relleno(f.semaforo()));
    }
    libro.cerrar();
    return ruta;
}

QString exportar_clientes(const QString& destino) {
    const QString ruta = ruta_xlsx(destino);
    const std::vector<Cliente> clientes = session_lectura([](Sesion& s) { return ClienteRepo(s).listar(); });
    xlsx::Libro libro(ruta);
    libro.hoja(QStringLiteral("Clientes"),
               {QStringLiteral("RFC"), QStringLiteral("Razon social"), QStringLiteral("Alias"), QStringLiteral("Email"),
                QStringLiteral("CC"), QStringLiteral("CCO"), QStringLiteral("Activo"), QStringLiteral("Notas")});
    const QString sep = QStringLiteral(", ");
    for (const Cliente& c : clientes)
        libro.fila({c.rfc, c.razon_social, c.alias.value_or(QString()), c.correos(RolContacto::PARA).join(sep),
                    c.correos(RolContacto::CC).join(sep), c.correos(RolContacto::CCO).join(sep),
                    c.activo ? QStringLiteral("Si") : QStringLiteral("No"), c.notas.value_or(QString())});
    libro.cerrar();
    return ruta;
}

QString nombre_sugerido(const QString& prefijo) {
    return prefijo + QStringLiteral("_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmm")) +
           QString::fromLatin1(EXTENSION);
}

} // namespace tessivo::excel

/*
 * Writes the program's Excel exports (history, one batch, a validation run and the client
 * catalogue) through xlsx::Libro. Each export opens a book at an .xlsx path, opens a sheet with
 * its headers, adds rows one by one with fila, which always go to the sheet opened last, and ends
 * with cerrar. The history and batch exports take their rows from HistoryService callbacks as the
 * data is read, instead of loading it first.
 */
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

const QStringList COLUMNAS_DETALLE{
    QStringLiteral("RFC"),    QStringLiteral("Razón social"), QStringLiteral("Destinatarios"), QStringLiteral("Asunto"),
    QStringLiteral("Estado"), QStringLiteral("Enviado"),      QStringLiteral("Adjuntos"),      QStringLiteral("Error")};

// Who received it: To and Cc (the Bcc stay in the program's history). A
// message a later resend delivered shows that batch and its time.
void agregar_detalle(std::vector<Celda>& c, const DetalleItem& d) {
    // A later resend's time replaces the original one, in step with the state shown.
    const QString enviado = d.reenviado_en_lote ? d.reenviado_en : d.enviado_en;
    for (QString s : {d.rfc, d.razon_social, destinatarios_completos(d, false), d.asunto, estado_exportado(d), enviado,
                      d.adjuntos.join(QStringLiteral(", ")), d.error})
        c.emplace_back(std::move(s));
}

// Background colour of a validation row by its traffic light; GRIS and any value the switch does
// not name use the last one.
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
    // With no service given, one is created and owned here; m_propio keeps it alive as long as
    // this wrapper lives.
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

}  // namespace

QString exportar_historial(const QString& destino, const HistoryService* historial) {
    const QString ruta = ruta_xlsx(destino);
    // Ten years of batches do not fit comfortably in memory: rows are written
    // as the history is read, and go to disk one by one.
    xlsx::Libro libro(ruta, true);
    // The cell vector is cleared and reused, so each row does not allocate a fresh one.
    std::vector<Celda> c;
    // The temporary wrapper lives until the end of this full statement, so a service it creates
    // outlives both callbacks.
    Historial(historial)->recorrer(
        [&](const std::vector<ResumenLote>& lotes) {
            // The first callback receives the batch list before any item; writing the Lotes sheet
            // and then opening Detalle here means every item row below lands in Detalle.
            libro.hoja(QStringLiteral("Lotes"),
                       {QStringLiteral("ID"), QStringLiteral("Fecha"), QStringLiteral("Plantilla"),
                        QStringLiteral("Tipo"), QStringLiteral("Periodo"), QStringLiteral("Total"),
                        QStringLiteral("Enviados"), QStringLiteral("Fallidos"), QStringLiteral("Omitidos")});
            for (const ResumenLote& r : lotes)
                libro.fila({std::int64_t(r.id), r.fecha, r.plantilla, r.tipo, r.periodo, std::int64_t(r.total),
                            std::int64_t(r.exitosos), std::int64_t(r.fallidos), std::int64_t(r.omitidos)});
            libro.hoja(QStringLiteral("Detalle"), QStringList{QStringLiteral("Lote")} + COLUMNAS_DETALLE);
        },
        [&](const ResumenLote& l, const DetalleItem& d) {
            c.clear();
            // Each detail row starts with its batch id, then the same eight columns as a
            // single-batch export.
            c.push_back(std::int64_t(l.id));
            agregar_detalle(c, d);
            libro.fila(c);
        });
    libro.cerrar();
    return ruta;
}

QString exportar_lote(const QString& destino, std::int64_t envio_id, const HistoryService* historial) {
    const QString ruta = ruta_xlsx(destino);
    xlsx::Libro libro(ruta, true);
    libro.hoja(QStringLiteral("Lote ") + QString::number(envio_id), COLUMNAS_DETALLE);
    std::vector<Celda> c;
    Historial(historial)->recorrer_detalle(envio_id, [&](const DetalleItem& d) {
        c.clear();
        agregar_detalle(c, d);
        libro.fila(c);
    });
    libro.cerrar();
    return ruta;
}

QString exportar_validacion(const QString& destino, const std::vector<FilaValidacion>& filas) {
    const QString ruta = ruta_xlsx(destino);
    std::vector<TipoDoc> tipos;
    // Every document type found in any row gets its columns, even if most rows lack it.
    for (const FilaValidacion& f : filas)
        for (TipoDoc t : f.documentos.tipos())
            if (std::find(tipos.begin(), tipos.end(), t) == tipos.end()) tipos.push_back(t);
    // Sorted by text so the column order does not depend on which row a type first appeared in.
    std::sort(tipos.begin(), tipos.end(), [](TipoDoc a, TipoDoc b) { return texto(a) < texto(b); });

    QStringList encabezados{QStringLiteral("RFC"), QStringLiteral("Razón social"), QStringLiteral("Correos")};
    for (TipoDoc t : tipos) {
        const QString e = etiqueta_corta(t);
        // Four columns per type: with two types the sheet has 3 + 8 + 2 = 13 columns.
        encabezados << e + QStringLiteral(" archivo") << e + QStringLiteral(" fecha") << e + QStringLiteral(" días")
                    << e + QStringLiteral(" estado");
    }
    encabezados << QStringLiteral("Se envía") << QStringLiteral("Motivo");

    xlsx::Libro libro(ruta);
    libro.hoja(QStringLiteral("Validación"), encabezados);
    for (const FilaValidacion& f : filas) {
        std::vector<Celda> c{f.rfc, f.razon_social, f.correos.join(QStringLiteral(", "))};
        for (TipoDoc t : tipos) {
            auto it = f.documentos.find(t);
            if (it == f.documentos.end()) {
                // A row without this type still gets four cells, so the columns after it stay
                // aligned.
                c.insert(c.end(), {QStringLiteral("-"), Celda{}, Celda{}, QStringLiteral("no requerido")});
                continue;
            }
            const EstadoDocumento& e = it->second;
            const std::optional<QDate> fecha = e.fecha();
            c.push_back(e.nombre_archivo());
            c.push_back(fecha ? Celda{fecha->toString(QStringLiteral("dd/MM/yyyy"))} : Celda{});
            // Age in days is written as a number, so Excel can sort and filter it.
            c.push_back(e.antiguedad_dias ? Celda{std::int64_t(*e.antiguedad_dias)} : Celda{});
            c.push_back(e.motivo);
        }
        c.push_back(f.enviable() ? QStringLiteral("Sí") : QStringLiteral("No"));
        c.push_back(f.motivo_bloqueo());
        // The whole row is shaded by the row's traffic light.
        libro.fila(c, relleno(f.semaforo()));
    }
    libro.cerrar();
    return ruta;
}

QString exportar_clientes(const QString& destino) {
    const QString ruta = ruta_xlsx(destino);
    // Counted first: a catalogue that cannot fit is refused before it is loaded.
    const std::vector<Cliente> clientes = session_lectura([](Sesion& s) {
        ClienteRepo repo(s);
        const qint64 n = repo.contar();
        // Checked before listar, so an oversized catalogue is refused without loading it.
        if (n > xlsx::MAX_FILAS_DATOS)
            throw ErrorExportacion(QStringLiteral("El catálogo tiene %1 clientes; una hoja de Excel admite %2.")
                                       .arg(xlsx::con_miles(n), xlsx::con_miles(xlsx::MAX_FILAS_DATOS)));
        return repo.listar();
    });
    xlsx::Libro libro(ruta);
    libro.hoja(QStringLiteral("Clientes"),
               {QStringLiteral("RFC"), QStringLiteral("Razón social"), QStringLiteral("Alias"), QStringLiteral("Email"),
                QStringLiteral("CC"), QStringLiteral("CCO"), QStringLiteral("Activo"), QStringLiteral("Notas")});
    const QString sep = QStringLiteral(", ");
    for (const Cliente& c : clientes)
        libro.fila({c.rfc, c.razon_social, c.alias.value_or(QString()), c.correos(RolContacto::PARA).join(sep),
                    c.correos(RolContacto::CC).join(sep), c.correos(RolContacto::CCO).join(sep),
                    c.activo ? QStringLiteral("Sí") : QStringLiteral("No"), c.notas.value_or(QString())});
    libro.cerrar();
    return ruta;
}

QString nombre_sugerido(const QString& prefijo) {
    // The prefix, then the current time as yyyyMMdd_HHmm, then the workbook extension.
    return prefijo + QStringLiteral("_") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd_HHmm")) +
           QString::fromLatin1(EXTENSION);
}

}  // namespace tessivo::excel

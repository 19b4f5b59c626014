// Exporting a large history (2,000 batches, 100,000 items) to XLSX, against
// the way it was done before, kept here as the yardstick: the whole history
// loaded, item bodies included, before the first row was written, into a
// workbook held in memory. The same rows as CSV, streamed the same way, are
// reported beside them. Wall time and peak resident memory above what the
// process held when each run started; rounds interleaved (see rondas.h).
//   bench_exportar
#include "app/config.h"
#include "app/core/historial.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/io/exportaciones_excel.h"
#include "app/io/libro_xlsx.h"
#include "bench/rondas.h"
#include "tests/support/entorno.h"

#include <benchmark/benchmark.h>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>

using namespace tessivo;

namespace {

// 2,000 batches of 50 items each give the 100,000 items printed in main.
constexpr int LOTES = 2000;
constexpr int ITEMS_POR_LOTE = 50;

void poblar() {
    // Needs the temporary data folder from main to exist already, since the database goes under
    // db_path().
    init_db(db_path());
    const QString cuerpo =
        QStringLiteral("<p>Estimado cliente, le compartimos sus documentos del periodo.</p>").repeated(12);
    // All batches and items are written inside one session_scope.
    session_scope([&](Sesion& s) {
        EnvioRepo r(s);
        const QDateTime base(QDate(2024, 1, 1), QTime(9, 0));
        for (int l = 0; l < LOTES; ++l) {
            Envio e = r.crear(nullptr, QStringLiteral("MASIVO"), QStringLiteral("julio 2026"),
                              QStringLiteral("despacho@ejemplo.mx"));
            // Each batch starts one hour after the previous one, so batch 24 starts a day after
            // batch 0.
            e.iniciado_en = base.addSecs(qint64(l) * 3600);
            // Stores the start time that was set after crear returned.
            r.actualizar(e);
            for (int i = 0; i < ITEMS_POR_LOTE; ++i) {
                EnvioItem it;
                it.envio_id = e.id;
                // The RFC depends only on i, so the same 50 RFCs repeat in every batch.
                it.rfc = QStringLiteral("XAXX0101%1").arg(i, 5, 10, QLatin1Char('0'));
                it.razon_social = QStringLiteral("Contribuyente %1 SA de CV").arg(i);
                it.destinatarios = QStringLiteral("contabilidad%1@cliente.mx, direccion@cliente.mx").arg(i);
                it.asunto_final = QStringLiteral("Documentos fiscales de julio 2026");
                it.cuerpo_final = cuerpo;
                // Every tenth item (i = 0, 10, 20, 30, 40) fails with an error and has no send
                // time. That makes 5 failures per batch. The other items are sent 3 s × i after
                // the batch start.
                it.estado = i % 10 == 0 ? QStringLiteral("ERROR") : QStringLiteral("ENVIADO");
                if (i % 10 == 0)
                    it.error = QStringLiteral("550 5.1.1 buzon inexistente");
                else
                    it.enviado_en = e.iniciado_en.addSecs(i * 3);
                EnvioAdjunto a;
                a.nombre_archivo = QStringLiteral("CSF_%1.pdf").arg(*it.rfc);
                a.ruta = QStringLiteral("/boveda/") + a.nombre_archivo;
                a.tipo_doc = QStringLiteral("CSF");
                // b starts as a copy of a, and only its name and document type are changed.
                EnvioAdjunto b = a;
                b.nombre_archivo = QStringLiteral("Opinion_SAT_%1.pdf").arg(*it.rfc);
                b.tipo_doc = QStringLiteral("OPINION_SAT");
                it.adjuntos = {a, b};
                r.agregar_item(it);
                // e.items gathers the written items so that recalcular_totales(e) can count them.
                e.items.push_back(it);
            }
            r.recalcular_totales(e);
        }
    });
}

// The order of these headers must match fila_lote and the batch line written by exportar_csv.
const QStringList COLUMNAS_LOTES{"ID",    "Fecha",    "Plantilla", "Tipo",    "Periodo",
                                 "Total", "Enviados", "Fallidos",  "Omitidos"};
// The order of these headers must match fila_detalle and the item line written by exportar_csv.
const QStringList COLUMNAS_DETALLE{"Lote",   "RFC",     "Razon social", "Destinatarios", "Asunto",
                                   "Estado", "Enviado", "Adjuntos",     "Error"};

std::vector<xlsx::Celda> fila_lote(const ResumenLote& r) {
    // The counts are converted to std::int64_t so that each cell is built from an integer, not
    // from text.
    return {std::int64_t(r.id),
            r.fecha,
            r.plantilla,
            r.tipo,
            r.periodo,
            std::int64_t(r.total),
            std::int64_t(r.exitosos),
            std::int64_t(r.fallidos),
            std::int64_t(r.omitidos)};
}

std::vector<xlsx::Celda> fila_detalle(std::int64_t lote, const DetalleItem& d) {
    return {lote,     d.rfc,           d.razon_social, d.destinatarios,
            d.asunto, texto(d.estado), d.enviado_en,   d.adjuntos.join(QStringLiteral(", ")),
            d.error};
}

// The yardstick: every batch read with its items and their bodies, converted,
// then written into a workbook kept in memory until it is closed.
void xlsx_como_antes(const QString& ruta) {
    // The whole history is loaded at once. Every Envio and its converted copy are both held until
    // the workbook is written.
    std::vector<Envio> envios = session_lectura([](Sesion& s) { return EnvioRepo(s).listar({}, {}, {}, -1); });
    std::vector<LoteCompleto> lotes;
    for (Envio& e : envios) {
        LoteCompleto l;
        l.resumen = resumen_de(e);
        for (EnvioItem& it : e.items) {
            DetalleItem d = detalle_de(it);
            // Bodies are dropped after conversion, so the yardstick workbook holds no body text
            // either.
            d.cuerpo.clear();
            l.items.push_back(std::move(d));
        }
        // Each batch's source items are released once they have been converted.
        e.items = {};
        lotes.push_back(std::move(l));
    }
    xlsx::Libro libro(ruta);
    libro.hoja(QStringLiteral("Lotes"), COLUMNAS_LOTES);
    for (const LoteCompleto& l : lotes) libro.fila(fila_lote(l.resumen));
    libro.hoja(QStringLiteral("Detalle"), COLUMNAS_DETALLE);
    for (const LoteCompleto& l : lotes)
        for (const DetalleItem& d : l.items) libro.fila(fila_detalle(l.resumen.id, d));
    libro.cerrar();
}

// Always quotes the value and doubles any quote inside it, so a"b becomes "a""b".
QString csv(const QString& s) {
    QString t = s;
    t.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + t + QLatin1Char('"');
}

// The same two tables as CSV, streamed through the same service.
void exportar_csv(const QString& ruta) {
    QFile f(ruta);
    // If the file cannot be opened, the function returns without writing. That run's time then
    // covers no export.
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return;
    QTextStream o(&f);
    // The first callback writes the batch table and then the detail header. The second writes one
    // line per item with its batch id. The file layout therefore relies on all summaries arriving
    // before the first item.
    HistoryService(Ajustes{}).recorrer(
        [&](const std::vector<ResumenLote>& lotes) {
            o << COLUMNAS_LOTES.join(QLatin1Char(',')) << '\n';
            for (const ResumenLote& r : lotes)
                o << r.id << ',' << csv(r.fecha) << ',' << csv(r.plantilla) << ',' << csv(r.tipo) << ','
                  << csv(r.periodo) << ',' << r.total << ',' << r.exitosos << ',' << r.fallidos << ',' << r.omitidos
                  << '\n';
            o << COLUMNAS_DETALLE.join(QLatin1Char(',')) << '\n';
        },
        [&](const ResumenLote& l, const DetalleItem& d) {
            o << l.id << ',' << csv(d.rfc) << ',' << csv(d.razon_social) << ',' << csv(d.destinatarios) << ','
              << csv(d.asunto) << ',' << csv(texto(d.estado)) << ',' << csv(d.enviado_en) << ','
              << csv(d.adjuntos.join(QStringLiteral(", "))) << ',' << csv(d.error) << '\n';
        });
}

// One entry per round, in the order the rounds ran.
struct Medidas {
    std::vector<double> ms, mb;
};

void medir(Medidas& m, const std::function<void()>& trabajo) {
    // The peak is reset and the current level kept as the base. The memory cost is the new peak
    // minus that base: base 80 MB and peak 130 MB record 50 MB.
    const double inicio = bench::reiniciar_pico();
    const double t0 = bench::reloj_segundos();
    trabajo();
    m.ms.push_back((bench::reloj_segundos() - t0) * 1000);
    m.mb.push_back(bench::estado_mb("VmHWM") - inicio);
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    pruebas::CarpetaDatosTemporal datos;
    std::fprintf(stderr, "Preparando %d lotes y %d envios...\n", LOTES, LOTES * ITEMS_POR_LOTE);
    poblar();
    const QString xlsx_antes = datos.ruta(QStringLiteral("antes.xlsx"));
    const QString xlsx_ahora = datos.ruta(QStringLiteral("historial.xlsx"));
    const QString ruta_csv = datos.ruta(QStringLiteral("historial.csv"));
    // One read beforehand, so no run pays for a cold database file.
    HistoryService(Ajustes{}).recorrer([](const std::vector<ResumenLote>&) {},
                                       [](const ResumenLote&, const DetalleItem& d) { benchmark::DoNotOptimize(d); });

    Medidas antes, ahora, plano;
    std::vector<double> razon;
    for (int r = 0; r < bench::RONDAS; ++r) {
        // The three runs are wrapped so each round can rotate which one goes first.
        const std::function<void()> trabajos[] = {
            [&] { medir(antes, [&] { xlsx_como_antes(xlsx_antes); }); },
            [&] { medir(ahora, [&] { excel::exportar_historial(xlsx_ahora); }); },
            [&] { medir(plano, [&] { exportar_csv(ruta_csv); }); },
        };
        // Each round starts with another of the three.
        for (int k = 0; k < 3; ++k) trabajos[(r + k) % 3]();
        // The ratio compares two runs of the same round. 900 ms now against 1000 ms before gives
        // 0.9.
        razon.push_back(ahora.ms.back() / antes.ms.back());
    }
    std::printf("Historial de %d lotes / %d envios, %d rondas intercaladas:\n", LOTES, LOTES * ITEMS_POR_LOTE,
                bench::RONDAS);
    bench::imprimir("XLSX como antes: tiempo", antes.ms, "ms");
    bench::imprimir("XLSX como antes: pico sobre la base", antes.mb, "MB");
    bench::imprimir("XLSX ahora: tiempo", ahora.ms, "ms");
    bench::imprimir("XLSX ahora: pico sobre la base (meta <= 60)", ahora.mb, "MB");
    bench::imprimir("XLSX ahora / antes, por ronda (meta <= 1.2)", razon, "x");
    bench::imprimir("CSV: tiempo", plano.ms, "ms");
    bench::imprimir("CSV: pico sobre la base", plano.mb, "MB");
    // The sizes come from the files left by the last round.
    std::printf("  tamanos: XLSX %lld bytes (antes %lld), CSV %lld bytes\n", QFileInfo(xlsx_ahora).size(),
                QFileInfo(xlsx_antes).size(), QFileInfo(ruta_csv).size());
    return 0;
}

/*
 * Tests HistoryService against a real database, using batches built through EnvioRepo by a helper
 * that adds items and recomputes the batch counters. Resend rows are rebuilt only from failed and
 * unsent items: the attached PDFs are re-read from disk and judged against today under the
 * validity rules in Ajustes. Files that vanished or changed produce warnings. Other tests cover
 * duplicating a batch as a list of RFCs, listing by day range, text and limit, the per-item
 * detail, global statistics and deletion.
 */
#include "app/core/historial.h"

#include "app/config.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/texto/texto.h"
#include "tests/support/entorno.h"
#include "tests/support/pdf_fixture.h"

#include <QDir>
#include <QFile>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

class Historial : public ConDatos {
protected:
    // Each test initialises the database file at db_path before any session opens it.
    void SetUp() override { init_db(db_path()); }

    static EnvioItem item(const QString& rfc, const QString& estado) {
        EnvioItem it;
        if (!rfc.isEmpty()) it.rfc = rfc;
        it.razon_social = QStringLiteral("Razón de ") + rfc;
        it.destinatarios = rfc.toLower() + QStringLiteral("@ejemplo.mx");
        it.asunto_final = QStringLiteral("Documentos de ") + rfc;
        it.estado = estado;
        return it;
    }

    static EnvioAdjunto adjunto(const QString& ruta, TipoDoc tipo, std::optional<QDate> fecha,
                                OrigenAdjunto origen = OrigenAdjunto::AUTO) {
        EnvioAdjunto a;
        a.nombre_archivo = QFileInfo(ruta).fileName();
        a.ruta = ruta;
        a.tipo_doc = texto(tipo);
        a.fecha_doc = fecha;
        a.origen = texto(origen);
        // The hash is taken only when the file exists, so an attachment to a file never written,
        // like movido below, carries none.
        if (QFileInfo(ruta).isFile()) a.hash_sha256 = hash_archivo(ruta);
        return a;
    }

    // One batch with the given items, its counters recomputed, optionally started at `inicio`.
    static qint64 lote(std::vector<EnvioItem> items, const std::optional<Plantilla>& p = std::nullopt,
                       std::optional<QDateTime> inicio = std::nullopt, std::optional<QString> periodo = std::nullopt) {
        return session_scope([&](Sesion& s) {
            EnvioRepo r(s);
            Envio e = r.crear(p, QStringLiteral("MASIVO"), periodo, QStringLiteral("despacho@ejemplo.mx"));
            // Each item gets the batch id before agregar_item, and a copy goes into e.items so
            // recalcular_totales counts it.
            for (EnvioItem& it : items) {
                it.envio_id = e.id;
                r.agregar_item(it);
                e.items.push_back(it);
            }
            // iniciado_en is overwritten through actualizar only when a start time is given;
            // otherwise it is left as crear returned it.
            if (inicio) {
                e.iniciado_en = *inicio;
                r.actualizar(e);
            }
            r.recalcular_totales(e);
            return e.id;
        });
    }

    // A service with default Ajustes; the second resend test builds its own with explicit rules.
    HistoryService servicio{Ajustes{}};
};

}  // namespace

TEST_F(Historial, ReenvioReconstruyeSoloLosFallidosContraHoy) {
    const QString presente = m_datos.ruta(QStringLiteral("docs/csf.pdf"));
    // Issued ten days ago, so the re-read CSF shows an age of 10 days on whatever day the test
    // runs.
    const QDate emision = QDate::currentDate().addDays(-10);
    QDir().mkpath(QFileInfo(presente).path());
    escribir_csf(presente, QStringLiteral("GODE561231GR8"), emision);
    // Never written, so it stands for a file moved away after the batch was sent.
    const QString movido = m_datos.ruta(QStringLiteral("viejo/opinion.pdf"));

    const auto [plantilla, cliente] = session_scope([](Sesion& s) {
        Plantilla p;
        p.nombre = QStringLiteral("Mensual");
        PlantillaRepo(s).guardar(p);
        Cliente c = ClienteRepo(s).crear(QStringLiteral("GODE561231GR8"), QStringLiteral("Gomez Dena"),
                                         {QStringLiteral("uno@ejemplo.mx")});
        return std::make_pair(p, c);
    });

    EnvioItem fallido = item(QStringLiteral("GODE561231GR8"), QStringLiteral("ERROR"));
    fallido.cliente_id = cliente.id;
    // Spaces around addresses and an empty entry check how the recipient text is split.
    fallido.destinatarios = QStringLiteral(" uno@ejemplo.mx, ,dos@ejemplo.mx ");
    fallido.cc = QStringLiteral("cc@ejemplo.mx");
    fallido.adjuntos = {adjunto(presente, TipoDoc::CSF, emision, OrigenAdjunto::MANUAL),
                        adjunto(movido, TipoDoc::OPINION_SAT, emision)};
    // The batch order is sent, failed, skipped, pending; only the failed and pending items should
    // come back, in that order.
    const qint64 id = lote({item(QStringLiteral("AAA010101AAA"), QStringLiteral("ENVIADO")), fallido,
                            item(QStringLiteral("BBB010101BBB"), QStringLiteral("OMITIDO")),
                            item(QStringLiteral("CCC010101CCC"), QStringLiteral("PENDIENTE"))},
                           plantilla);

    // The client is deleted since: the history's own copies are used.
    session_scope([&](Sesion& s) { ClienteRepo(s).eliminar(cliente.id); });

    // The failed item and the one never sent (the batch was cut short); not the sent or skipped ones.
    auto [filas, p] = servicio.filas_para_reenviar(id);
    ASSERT_EQ(filas.size(), 2u);
    EXPECT_EQ(filas[1].rfc, QStringLiteral("CCC010101CCC"));
    EXPECT_FALSE(filas[1].quizas_entregado);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->nombre, QStringLiteral("Mensual"));
    const FilaValidacion& f = filas.front();
    EXPECT_EQ(f.rfc, QStringLiteral("GODE561231GR8"));
    EXPECT_EQ(f.razon_social, QStringLiteral("Razón de GODE561231GR8"));
    EXPECT_EQ(f.correos, (QStringList{QStringLiteral("uno@ejemplo.mx"), QStringLiteral("dos@ejemplo.mx")}));
    EXPECT_EQ(f.cc, QStringList{QStringLiteral("cc@ejemplo.mx")});
    EXPECT_TRUE(f.cco.isEmpty());
    // The client was deleted, so there is no cliente_id; the RFC and name come from the item
    // stored in the batch, not from the client.
    EXPECT_FALSE(f.cliente_id.has_value());
    EXPECT_FALSE(f.omitido);
    EXPECT_TRUE(f.extras.isEmpty());
    // Only the vanished file produces a warning, naming the folder it was in.
    ASSERT_EQ(f.avisos.size(), 1);
    EXPECT_EQ(f.avisos.front(), QStringLiteral("El archivo opinion.pdf ya no está en ") + QFileInfo(movido).path() +
                                    QStringLiteral("; vuelva a cargarlo."));

    // A document gone is red (its rule here does not block).
    const EstadoDocumento& sat = f.documentos.at(TipoDoc::OPINION_SAT);
    EXPECT_FALSE(sat.hay_documento());
    EXPECT_EQ(sat.semaforo, Semaforo::ROJO);
    EXPECT_EQ(sat.motivo, QStringLiteral("Archivo no encontrado"));
    EXPECT_FALSE(sat.bloquea);

    // The document in place is read again, from the file itself.
    const EstadoDocumento& csf = f.documentos.at(TipoDoc::CSF);
    ASSERT_TRUE(csf.hay_documento());
    EXPECT_EQ(csf.documento->fecha_emision, emision);
    EXPECT_EQ(csf.documento->tipo, TipoDoc::CSF);
    EXPECT_EQ(csf.documento->rfc, QStringLiteral("GODE561231GR8"));
    EXPECT_EQ(csf.antiguedad_dias, 10);
    // The origin recorded in the batch, MANUAL, is kept.
    EXPECT_EQ(csf.origen, OrigenAdjunto::MANUAL);
    EXPECT_EQ(csf.semaforo, Semaforo::VERDE);

    // With the template deleted the rows stay and the template is absent.
    session_scope([&](Sesion& s) { PlantillaRepo(s).eliminar(plantilla.id); });
    // Deleting the template loses no rows; only the template comes back empty.
    auto [filas2, p2] = servicio.filas_para_reenviar(id);
    EXPECT_EQ(filas2.size(), 2u);
    EXPECT_FALSE(p2.has_value());

    // An unknown batch id gives no rows and no template, without throwing.
    auto [nada, sin] = servicio.filas_para_reenviar(id + 100);
    EXPECT_TRUE(nada.empty());
    EXPECT_FALSE(sin.has_value());
}

TEST_F(Historial, ReenvioEvaluaCadaDocumentoComoEnElPrimerEnvio) {
    const QString rfc = QStringLiteral("GODE561231GR8");
    const QDate hoy = QDate::currentDate();
    const QString carpeta = m_datos.ruta(QStringLiteral("boveda"));
    QDir().mkpath(carpeta);
    const QString imss = carpeta + QStringLiteral("/imss.pdf");
    escribir_opinion_imss(imss, rfc, hoy.addDays(-1));  // expired at the end of its day of issue
    const QString sat = carpeta + QStringLiteral("/sat.pdf");
    OpcionesOpinionSat negativa;
    negativa.sentido = Sentido::NEGATIVO;
    escribir_opinion_sat(sat, rfc, hoy.addDays(-5), negativa);
    const QString csf = carpeta + QStringLiteral("/csf.pdf");  // moved away after the batch
    escribir_csf(csf, rfc, hoy.addDays(-5));
    const QString infonavit = carpeta + QStringLiteral("/infonavit.pdf");
    escribir_infonavit(infonavit, rfc, hoy.addDays(-3));

    EnvioItem it = item(rfc, QStringLiteral("ERROR"));
    it.adjuntos = {adjunto(imss, TipoDoc::OPINION_IMSS, hoy.addDays(-1)),
                   adjunto(sat, TipoDoc::OPINION_SAT, hoy.addDays(-5)), adjunto(csf, TipoDoc::CSF, hoy.addDays(-5)),
                   adjunto(infonavit, TipoDoc::OPINION_INFONAVIT, hoy.addDays(-3))};
    // A file chosen by hand for this row although it names another taxpayer (sent as it was).
    const QString ajeno = carpeta + QStringLiteral("/ajeno.pdf");
    escribir_csf(ajeno, QStringLiteral("AAA010101AAA"), hoy.addDays(-2));
    EnvioItem otro = item(QStringLiteral("BBB010101BBB"), QStringLiteral("ERROR"));
    otro.adjuntos = {adjunto(ajeno, TipoDoc::CSF, hoy.addDays(-2), OrigenAdjunto::MANUAL)};
    // The attachments record the hashes of the files as they were when the batch was made; the
    // files change only after this.
    const qint64 id = lote({it, otro});
    QFile::remove(csf);
    // The INFONAVIT file was replaced since by another client's document: never attached again.
    escribir_infonavit(infonavit, QStringLiteral("AAA010101AAA"), hoy.addDays(-1));

    Ajustes a;
    // Explicit rules per kind replace the defaults, so the verdicts below do not depend on
    // Ajustes{}.
    a.vigencia[TipoDoc::OPINION_IMSS] = ReglaVigencia{1, true, 0.8};
    a.vigencia[TipoDoc::OPINION_SAT] = ReglaVigencia{30, true, 0.8};
    a.vigencia[TipoDoc::CSF] = ReglaVigencia{90, true, 0.8};
    a.vigencia[TipoDoc::OPINION_INFONAVIT] = ReglaVigencia{30, false, 0.8};
    const auto [filas, p] = HistoryService(a).filas_para_reenviar(id);
    ASSERT_EQ(filas.size(), 2u);
    const FilaValidacion& f = filas[0];

    const EstadoDocumento& e_imss = f.documentos.at(TipoDoc::OPINION_IMSS);
    // Under a one-day rule, the IMSS opinion issued yesterday is red and blocks, and its reason
    // gives yesterday's date as the expiry.
    EXPECT_EQ(e_imss.semaforo, Semaforo::ROJO);
    EXPECT_EQ(e_imss.motivo, QStringLiteral("Venció el ") + hoy.addDays(-1).toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_TRUE(e_imss.bloquea);

    const EstadoDocumento& e_sat = f.documentos.at(TipoDoc::OPINION_SAT);
    // Five days old is within SAT's 30 days, but the negative sense makes it amber; it does not
    // block.
    EXPECT_EQ(e_sat.semaforo, Semaforo::AMBAR);
    EXPECT_EQ(e_sat.motivo, QStringLiteral("5 días de antigüedad | Sentido NEGATIVO"));
    EXPECT_EQ(e_sat.documento->sentido, Sentido::NEGATIVO);
    EXPECT_FALSE(e_sat.bloquea);

    const EstadoDocumento& e_csf = f.documentos.at(TipoDoc::CSF);
    // The CSF's file is gone: there is no document, and the row is red and blocking.
    EXPECT_FALSE(e_csf.hay_documento());
    EXPECT_EQ(e_csf.semaforo, Semaforo::ROJO);
    EXPECT_TRUE(e_csf.bloquea);

    const EstadoDocumento& e_inf = f.documentos.at(TipoDoc::OPINION_INFONAVIT);
    // The INFONAVIT file now holds another RFC's document, so nothing is attached and the reason
    // is just "Sin documento"; the details go to the warnings.
    EXPECT_FALSE(e_inf.hay_documento());
    EXPECT_EQ(e_inf.motivo, QStringLiteral("Sin documento"));

    EXPECT_FALSE(f.enviable());
    // motivo_bloqueo lists only the blocking documents, each with its short label and joined by ";
    // ": IMSS, then CSF. The amber SAT and the non-blocking INFONAVIT are left out.
    EXPECT_EQ(f.motivo_bloqueo(),
              QStringLiteral("Op. IMSS: ") + e_imss.motivo + QStringLiteral("; CSF: Archivo no encontrado"));
    EXPECT_TRUE(f.avisos.contains(QStringLiteral("El archivo csf.pdf ya no está en ") + carpeta +
                                  QStringLiteral("; vuelva a cargarlo.")));
    EXPECT_TRUE(f.avisos.contains(QStringLiteral("El archivo infonavit.pdf que se envió ya no está en ") + carpeta +
                                  QStringLiteral(": en su lugar hay un documento del RFC AAA010101AAA; vuelva a "
                                                 "cargarlo.")))
        << f.avisos.join(QLatin1Char('\n')).toStdString();

    // The very file sent by hand stays, with the same warning as when it was
    // chosen, and waits for the user to confirm it again for this row.
    const EstadoDocumento& e_ajeno = filas[1].documentos.at(TipoDoc::CSF);
    ASSERT_TRUE(e_ajeno.hay_documento());
    EXPECT_EQ(e_ajeno.origen, OrigenAdjunto::MANUAL);
    EXPECT_TRUE(
        filas[1].avisos.contains(QStringLiteral("Ojo: el documento es del RFC AAA010101AAA, no de BBB010101BBB.")));
    EXPECT_FALSE(filas[1].enviable());
    // Confirming the foreign CSF on a copy makes that copy sendable, while filas[1] itself stays
    // blocked.
    FilaValidacion confirmada = filas[1];
    confirmada.confirmar_ajeno(TipoDoc::CSF);
    EXPECT_TRUE(confirmada.enviable());
}

TEST_F(Historial, DuplicarConservaOrdenYRepetidos) {
    const Plantilla p = session_scope([](Sesion& s) {
        Plantilla x;
        x.nombre = QStringLiteral("Aviso");
        return PlantillaRepo(s).guardar(x);
    });
    const qint64 id =
        lote({item(QStringLiteral("AAA010101AAA"), QStringLiteral("ENVIADO")),
              item(QStringLiteral("BBB010101BBB"), QStringLiteral("ERROR")), item(QString(), QStringLiteral("OMITIDO")),
              item(QStringLiteral("AAA010101AAA"), QStringLiteral("OMITIDO")),
              item(QStringLiteral("CCC010101CCC"), QStringLiteral("PENDIENTE"))},
             p);
    auto [rfcs, plantilla] = servicio.duplicar_como_nuevo(id);
    // Only the item without an RFC is left out; repeated RFCs and every status are kept, in batch
    // order.
    EXPECT_EQ(rfcs, (QStringList{QStringLiteral("AAA010101AAA"), QStringLiteral("BBB010101BBB"),
                                 QStringLiteral("AAA010101AAA"), QStringLiteral("CCC010101CCC")}));
    ASSERT_TRUE(plantilla.has_value());
    EXPECT_EQ(plantilla->id, p.id);

    // An unknown id gives an empty list and no template.
    auto [ninguno, sin] = servicio.duplicar_como_nuevo(id + 1);
    EXPECT_TRUE(ninguno.isEmpty());
    EXPECT_FALSE(sin.has_value());
}

TEST_F(Historial, ListarDetalleEstadisticasYEliminar) {
    const QDate dia(2026, 7, 12);
    // Both ends of the day are inside; the neighbouring instants are not.
    lote({}, std::nullopt, QDateTime(dia.addDays(-1), QTime(23, 59, 59, 999)));
    // Batch a is the only one with a period, which the text filter below relies on.
    const qint64 a = lote({}, std::nullopt, QDateTime(dia, QTime(0, 0, 0)), QStringLiteral("julio 2026"));
    EnvioItem enviado = item(QStringLiteral("AAA010101AAA"), QStringLiteral("ENVIADO"));
    enviado.enviado_en = QDateTime(dia, QTime(23, 59, 30));
    // The attachments are listed b then a, and detalle must keep that order rather than sort by
    // name.
    enviado.adjuntos = {adjunto(QStringLiteral("/x/b.pdf"), TipoDoc::OPINION_SAT, std::nullopt),
                        adjunto(QStringLiteral("/x/a.pdf"), TipoDoc::CSF, std::nullopt)};
    EnvioItem fallido = item(QStringLiteral("BBB010101BBB"), QStringLiteral("ERROR"));
    fallido.error = QStringLiteral("550 buzón inexistente");
    const qint64 b = lote({enviado, fallido, item(QStringLiteral("CCC010101CCC"), QStringLiteral("OMITIDO"))},
                          std::nullopt, QDateTime(dia, QTime(23, 59, 59, 999)));
    lote({}, std::nullopt, QDateTime(dia.addDays(1), QTime(0, 0, 0)));

    // Of the four batches only a and b fall within the day, and b, the newest start at
    // 23:59:59.999, comes first.
    const auto delDia = servicio.listar(dia, dia);
    ASSERT_EQ(delDia.size(), 2u);
    EXPECT_EQ(delDia[0].id, b);
    // Dates are shown as dd/MM/yyyy HH:mm, so 23:59:59.999 appears as 23:59.
    EXPECT_EQ(delDia[0].fecha, QStringLiteral("12/07/2026 23:59"));
    EXPECT_EQ(delDia[0].plantilla, QStringLiteral("(sin plantilla)"));
    EXPECT_EQ(delDia[0].tipo, QStringLiteral("MASIVO"));
    EXPECT_TRUE(delDia[0].periodo.isEmpty());
    // The counters recomputed by lote: three items, with one each sent, failed and skipped.
    EXPECT_EQ(delDia[0].total, 3);
    EXPECT_EQ(delDia[0].exitosos, 1);
    EXPECT_EQ(delDia[0].fallidos, 1);
    EXPECT_EQ(delDia[0].omitidos, 1);
    EXPECT_EQ(delDia[1].id, a);
    EXPECT_EQ(delDia[1].fecha, QStringLiteral("12/07/2026 00:00"));
    EXPECT_EQ(delDia[1].periodo, QStringLiteral("julio 2026"));
    // The text filter matches the period regardless of case: "JULIO" finds "julio 2026", which
    // only batch a has.
    EXPECT_EQ(servicio.listar(std::nullopt, std::nullopt, QStringLiteral("JULIO")).size(), 1u);

    const auto d = servicio.detalle(b);
    ASSERT_EQ(d.size(), 3u);
    EXPECT_EQ(d[0].enviado_en, QStringLiteral("12/07/2026 23:59"));
    EXPECT_EQ(d[0].adjuntos, (QStringList{QStringLiteral("b.pdf"), QStringLiteral("a.pdf")}));
    EXPECT_EQ(d[1].estado, EstadoItem::ERROR);
    EXPECT_EQ(d[1].error, QStringLiteral("550 buzón inexistente"));
    // Items never sent have an empty enviado_en.
    EXPECT_TRUE(d[1].enviado_en.isEmpty());
    EXPECT_TRUE(d[2].enviado_en.isEmpty());
    EXPECT_TRUE(servicio.detalle(b + 100).empty());

    auto st = servicio.estadisticas();
    // Statistics cover every batch, not just the day listed: four batches, with one sent and one
    // failed item.
    EXPECT_EQ(st[QStringLiteral("lotes")], 4);
    EXPECT_EQ(st[QStringLiteral("enviados")], 1);
    EXPECT_EQ(st[QStringLiteral("fallidos")], 1);

    servicio.eliminar(b);
    // Deleting an unknown id is ignored without error.
    servicio.eliminar(b + 100);
    EXPECT_TRUE(servicio.detalle(b).empty());
    EXPECT_EQ(servicio.estadisticas()[QStringLiteral("lotes")], 3);
}

TEST_F(Historial, ListarSinFiltrosDaLosQuinientosMasRecientes) {
    session_scope([](Sesion& s) {
        EnvioRepo r(s);
        const QDateTime base(QDate(2025, 1, 1), QTime(8, 0));
        // 600 batches started an hour apart, so a later id also starts later; the ids run from 1
        // to 600.
        for (int i = 0; i < 600; ++i) {
            Envio e = r.crear(nullptr, QStringLiteral("INDIVIDUAL"), std::nullopt, QString());
            e.iniciado_en = base.addSecs(qint64(i) * 3600);
            r.actualizar(e);
        }
    });
    const auto v = servicio.listar();
    // Without filters listar returns the 500 most recent, newest first: ids 600 down to 101.
    ASSERT_EQ(v.size(), 500u);
    EXPECT_EQ(v.front().id, 600);
    EXPECT_EQ(v.back().id, 101);
    EXPECT_EQ(servicio.listar(std::nullopt, std::nullopt, {}, 0).size(), 600u);
    EXPECT_EQ(servicio.todo().size(), 600u);
    ASSERT_TRUE(servicio.resumen(1).has_value());
    // resumen gives the stored type of one batch, here the first.
    EXPECT_EQ(servicio.resumen(1)->tipo, QStringLiteral("INDIVIDUAL"));
}

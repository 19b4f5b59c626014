/*
 * Tests how the send screen picks its starting choices: the period suggested from today's date and
 * whether the vault has a folder for that month, the last choice stored in the config and read
 * back, and a choice rebuilt from one batch of the send history. The fixture opens the database at
 * db_path() before each test, and the helpers build attachment and item records and write a whole
 * batch through EnvioRepo in one session. The vault tests set the vault root with fijar_ruta
 * before calling the period functions, which read that root.
 */
#include "app/core/ultimo_envio.h"

#include "app/config.h"
#include "app/core/boveda.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "tests/support/entorno.h"

#include <QDir>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// SetUp opens the database at db_path(), so the stored choice and the history batches of each test
// live there.
class UltimoEnvio : public ConDatos {
protected:
    void SetUp() override { init_db(db_path()); }
};

// Only the path is recorded, so the file need not exist; the history test relies on this for a
// file that is gone. The kind is stored as its text, the form the history keeps.
EnvioAdjunto adjunto(const QString& ruta, TipoDoc tipo) {
    EnvioAdjunto a;
    a.nombre_archivo = QFileInfo(ruta).fileName();
    a.ruta = ruta;
    a.tipo_doc = texto(tipo);
    return a;
}

// The row is already marked ENVIADO, and its business name comes from the RFC, e.g. "Razón de
// ORL0505057K2". envio_id is left for lote to fill.
EnvioItem item(const QString& rfc, const QString& correo, std::vector<EnvioAdjunto> adjuntos = {}) {
    EnvioItem it;
    it.rfc = rfc;
    it.razon_social = QStringLiteral("Razón de ") + rfc;
    it.destinatarios = correo;
    it.estado = QStringLiteral("ENVIADO");
    it.adjuntos = std::move(adjuntos);
    return it;
}

// Creates the batch and its items in one session, with period "octubre 2026", which
// eleccion_de_lote is later expected to return unchanged; the returned id is the key for
// eleccion_de_lote.
qint64 lote(const std::optional<Plantilla>& p, const QString& tipo, std::vector<EnvioItem> items) {
    return session_scope([&](Sesion& s) {
        EnvioRepo r(s);
        Envio e = r.crear(p, tipo, QStringLiteral("octubre 2026"), QStringLiteral("despacho@ejemplo.mx"));
        for (EnvioItem& it : items) {
            // The items are built before the batch exists, so each one gets the new batch id here,
            // before it is added.
            it.envio_id = e.id;
            r.agregar_item(it);
        }
        return e.id;
    });
}

}  // namespace

// The rule, case by case: the first ten days of a month belong to the month
// before unless the vault already has something filed under the new one.
TEST(PeriodoSugerido, LosPrimerosDiezDiasSonDelMesAnteriorSiLaBovedaNoTieneNadaNuevo) {
    struct Caso {
        QDate hoy;
        bool boveda_tiene_el_mes;
        QDate esperado;
    };
    // Day 10 is the last day counted for the month before (Dec 10 without the vault gives Nov 1),
    // and day 11 already belongs to the current month. With the vault holding the month, even day
    // 10 gives December. January 4 without it goes back to December of the year before.
    const Caso casos[] = {
        {QDate(2026, 12, 18), false, QDate(2026, 12, 1)},
        {QDate(2026, 12, 11), false, QDate(2026, 12, 1)},
        {QDate(2026, 12, 10), false, QDate(2026, 11, 1)},
        {QDate(2026, 12, 10), true, QDate(2026, 12, 1)},
        {QDate(2026, 12, 1), false, QDate(2026, 11, 1)},
        {QDate(2027, 1, 4), false, QDate(2026, 12, 1)},  // across the year
        {QDate(2027, 1, 4), true, QDate(2027, 1, 1)},
        {QDate(2026, 3, 31), false, QDate(2026, 3, 1)},
    };
    for (const Caso& c : casos)
        EXPECT_EQ(periodo_sugerido(c.hoy, c.boveda_tiene_el_mes), c.esperado)
            << c.hoy.toString(Qt::ISODate).toStdString() << (c.boveda_tiene_el_mes ? " con" : " sin");
    // The period text is the lowercase Spanish month name followed by the year.
    EXPECT_EQ(texto_periodo(QDate(2026, 11, 1)), QStringLiteral("noviembre 2026"));
}

TEST_F(UltimoEnvio, LaBovedaDecideElPeriodoEnLosPrimerosDias) {
    const QString raiz = m_datos.ruta(QStringLiteral("boveda"));
    // The root is set on a temporary instance, yet the free functions below see it, so it is kept
    // beyond that object; it must be set before they run.
    BovedaService().fijar_ruta(raiz);
    const QDate hoy(2026, 12, 4);
    // An empty vault root on December 4 falls back to November.
    EXPECT_FALSE(boveda_tiene_mes(hoy));
    EXPECT_EQ(periodo_por_defecto(hoy), QDate(2026, 11, 1));
    // A month folder of November says nothing about December.
    QDir().mkpath(QDir(raiz).filePath(QStringLiteral("GODE561231GR8/") + etiqueta_mes(QDate(2026, 11, 1))));
    // Only a folder named for hoy's own month counts; November's folder leaves the answer at
    // November.
    EXPECT_EQ(periodo_por_defecto(hoy), QDate(2026, 11, 1));
    // The month folder sits under a client's RFC folder, named by etiqueta_mes; a folder for one
    // client is enough.
    QDir().mkpath(QDir(raiz).filePath(QStringLiteral("GODE561231GR8/") + etiqueta_mes(hoy)));
    EXPECT_TRUE(boveda_tiene_mes(hoy));
    EXPECT_EQ(periodo_por_defecto(hoy), QDate(2026, 12, 1));
    // Past day 10 the vault is not consulted and the answer is December.
    EXPECT_EQ(periodo_por_defecto(QDate(2026, 12, 20)), QDate(2026, 12, 1));
}

TEST_F(UltimoEnvio, LoRecordadoVuelveTalCualYUnValorDanadoSeLeeVacio) {
    // Before recordar_envio has run, nothing is stored and the result is empty.
    EXPECT_FALSE(envio_recordado().has_value());
    EleccionEnvio e;
    e.plantilla_id = 7;
    e.plantilla_nombre = QStringLiteral("Opinión mensual");
    e.tipo = TipoEnvio::INDIVIDUAL;
    e.periodo = QStringLiteral("noviembre 2026");
    e.fuente = FuenteDestinatarios::PEGADO;
    e.rfcs = {QStringLiteral("GODE561231GR8"), QStringLiteral("ORL0505057K2")};
    // The pasted text and the folders carry commas, quotes, semicolons, a newline, a slash, a
    // backslash and non-ASCII letters, so storage must not split or alter any of them.
    e.pegado = QStringLiteral("GODE561231GR8, Gómez, \"x\"; y@ejemplo.mx\nORL0505057K2");
    e.boveda = true;
    e.carpetas = {m_datos.ruta(QStringLiteral("descargas, noviembre/año")), QStringLiteral("C:\\Fiscal")};
    recordar_envio(e);

    const std::optional<EleccionEnvio> r = envio_recordado();
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->plantilla_id, e.plantilla_id);
    EXPECT_EQ(r->plantilla_nombre, e.plantilla_nombre);
    EXPECT_EQ(r->tipo, TipoEnvio::INDIVIDUAL);
    EXPECT_EQ(r->periodo, e.periodo);
    EXPECT_EQ(r->fuente, FuenteDestinatarios::PEGADO);
    EXPECT_EQ(r->rfcs, e.rfcs);
    EXPECT_EQ(r->pegado, e.pegado);
    EXPECT_TRUE(r->boveda);
    EXPECT_EQ(r->carpetas, e.carpetas);

    // A hand-edited or damaged value is not a list: nothing, not a crash.
    session_scope([](Sesion& s) {
        // Writes damaged values straight under the keys ultimo_envio reads: a truncated list for
        // the folders, an unknown type name and a template id that is not a number.
        ConfigRepo(s).fijar(QString::fromLatin1(ultimo_envio::CLAVE_CARPETAS), QStringLiteral("[\"a\", 3, {"));
        ConfigRepo(s).fijar(QString::fromLatin1(ultimo_envio::CLAVE_TIPO), QStringLiteral("OTRO"));
        ConfigRepo(s).fijar(QString::fromLatin1(ultimo_envio::CLAVE_PLANTILLA_ID), QStringLiteral("x"));
    });
    // Each damaged key falls back on its own (no folders, MASIVO, no template id), while undamaged
    // keys such as the RFCs still come back.
    const std::optional<EleccionEnvio> danado = envio_recordado();
    ASSERT_TRUE(danado.has_value());
    EXPECT_TRUE(danado->carpetas.isEmpty());
    EXPECT_EQ(danado->tipo, TipoEnvio::MASIVO);
    EXPECT_FALSE(danado->plantilla_id.has_value());
    EXPECT_EQ(danado->rfcs, e.rfcs);
}

// A batch of the history gives its template, type, recipients (from the
// catalogue while all of them are clients) and the origin of its documents:
// the vault when they were filed there, their folder otherwise; extra files
// only while they still exist.
TEST_F(UltimoEnvio, UnLoteDelHistorialDaSuPlantillaDestinatariosOrigenYExtras) {
    const QString raiz = m_datos.ruta(QStringLiteral("boveda"));
    BovedaService().fijar_ruta(raiz);
    const QString descargas = m_datos.ruta(QStringLiteral("descargas"));
    const QString extra = m_datos.ruta(QStringLiteral("acuses/GODE561231GR8_acuse.pdf"));
    QDir().mkpath(QFileInfo(extra).path());
    escribir_archivo(extra, "acuse");
    // The template and both clients are created in one session; the returned copy carries the id
    // that is compared later.
    const Plantilla plantilla = session_scope([](Sesion& s) {
        Plantilla p;
        p.nombre = QStringLiteral("Mensual");
        PlantillaRepo(s).guardar(p);
        ClienteRepo(s).crear(QStringLiteral("GODE561231GR8"), QStringLiteral("Gómez"), {QStringLiteral("g@e.mx")});
        ClienteRepo(s).crear(QStringLiteral("ORL0505057K2"), QStringLiteral("Orlesa"), {QStringLiteral("o@e.mx")});
        return p;
    });

    // csf.pdf and sat.pdf are never written, extra exists, and ya_no.pdf never does.
    const qint64 de_carpeta =
        lote(plantilla, QStringLiteral("INDIVIDUAL"),
             {item(QStringLiteral("GODE561231GR8"), QStringLiteral("g@e.mx"),
                   {adjunto(descargas + QStringLiteral("/csf.pdf"), TipoDoc::CSF), adjunto(extra, TipoDoc::DESCONOCIDO),
                    adjunto(m_datos.ruta(QStringLiteral("ya_no.pdf")), TipoDoc::DESCONOCIDO)}),
              item(QStringLiteral("ORL0505057K2"), QStringLiteral("o@e.mx"),
                   {adjunto(descargas + QStringLiteral("/sat.pdf"), TipoDoc::OPINION_SAT)})});
    const std::optional<EleccionEnvio> e = eleccion_de_lote(de_carpeta);
    ASSERT_TRUE(e.has_value());
    EXPECT_EQ(e->plantilla_id, plantilla.id);
    EXPECT_EQ(e->plantilla_nombre, QStringLiteral("Mensual"));
    EXPECT_EQ(e->tipo, TipoEnvio::INDIVIDUAL);
    EXPECT_EQ(e->periodo, QStringLiteral("octubre 2026"));
    // Both RFCs are clients, so the recipients come back as a catalogue selection.
    EXPECT_EQ(e->fuente, FuenteDestinatarios::CATALOGO);
    EXPECT_EQ(e->rfcs, (QStringList{QStringLiteral("GODE561231GR8"), QStringLiteral("ORL0505057K2")}));
    EXPECT_FALSE(e->boveda);
    // The folder is given once as an absolute path, although two documents share it; the
    // unknown-kind files are not counted as folder documents.
    EXPECT_EQ(e->carpetas, QStringList{QFileInfo(descargas + QStringLiteral("/csf.pdf")).absolutePath()});
    // Only extras still on disk are kept, so ya_no.pdf drops out.
    EXPECT_EQ(e->extras, QStringList{extra});

    // From the vault, and one recipient who was never a client: the list
    // comes back as pasted lines, that one with the address it was sent to.
    const qint64 de_boveda =
        lote(std::nullopt, QStringLiteral("MASIVO"),
             {item(QStringLiteral("GODE561231GR8"), QStringLiteral("g@e.mx"),
                   {adjunto(raiz + QStringLiteral("/GODE561231GR8/2026-10 OCTUBRE/CSF.pdf"), TipoDoc::CSF)}),
              item(QStringLiteral("MOVL820314JT5"), QStringLiteral("m@otro.mx"))});
    const std::optional<EleccionEnvio> b = eleccion_de_lote(de_boveda);
    ASSERT_TRUE(b.has_value());
    // The document path lies under the vault root, so the batch reads as a vault one, with no
    // folders.
    EXPECT_TRUE(b->boveda);
    EXPECT_TRUE(b->carpetas.isEmpty());
    EXPECT_FALSE(b->plantilla_id.has_value());
    // MOVL820314JT5 is no client, so the whole list turns into pasted text: a client line holds
    // only the RFC, the other one also the address it was sent to.
    EXPECT_EQ(b->fuente, FuenteDestinatarios::PEGADO);
    const QStringList lineas = b->pegado.split(QLatin1Char('\n'));
    ASSERT_EQ(lineas.size(), 2);
    EXPECT_EQ(lineas[0], QStringLiteral("GODE561231GR8"));
    EXPECT_TRUE(lineas[1].startsWith(QStringLiteral("MOVL820314JT5")));
    EXPECT_TRUE(lineas[1].contains(QStringLiteral("m@otro.mx")));

    // Only two batches exist, so an id 100 above the last belongs to none and yields nothing.
    EXPECT_FALSE(eleccion_de_lote(de_boveda + 100).has_value());
}

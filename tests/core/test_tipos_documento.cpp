// Every place that names a kind of document takes the name from the kind's
// descriptor: the vault, the attachments, the template variables and the
// reader, on real PDFs and a real vault folder.
#include "app/core/boveda.h"
#include "app/core/envio.h"
#include "app/core/plantillas_service.h"
#include "app/data/db.h"
#include "app/parsing/clasificador.h"
#include "app/parsing/lectores.h"
#include "app/texto/texto.h"
#include "tests/support/entorno.h"
#include "tests/support/pdf_fixture.h"

#include <gtest/gtest.h>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <set>
#include <vector>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

const QString ORL = QStringLiteral("ORL0505057K2");

QString u8(const char* s) { return s ? QString::fromUtf8(s) : QString(); }

// The variables a row feeds, by slot.
std::vector<const VariableDeTipo*> variables_de(const DescriptorTipo& d) {
    std::vector<const VariableDeTipo*> r;
    for (const VariableDeTipo* v : {&d.fecha, &d.sentido, &d.folio})
        if (v->nombre) r.push_back(v);
    return r;
}

class TiposDeDocumento : public ConDatos {
protected:
    void SetUp() override { init_db(); }
};

}  // namespace

TEST(DescriptoresDeTipo, UnaFilaPorTipoSinNombresRepetidos) {
    ASSERT_EQ(descriptores().size(), TODOS_LOS_TIPOS.size());
    std::set<QString> textos, boveda, prefijos, variables;
    std::set<int> ordenes;
    for (TipoDoc t : TODOS_LOS_TIPOS) {
        const DescriptorTipo& d = descriptor(t);
        EXPECT_EQ(d.tipo, t);
        EXPECT_TRUE(textos.insert(u8(d.texto)).second) << d.texto;
        EXPECT_TRUE(prefijos.insert(u8(d.prefijo_adjunto)).second) << d.prefijo_adjunto;
        for (const VariableDeTipo* v : variables_de(d)) EXPECT_TRUE(variables.insert(u8(v->nombre)).second);
    }
    // Every attachable kind is filed under a name of its own, has a reader
    // and a place in the readers' order; the unknown kind has none of them.
    for (TipoDoc t : TIPOS_ADJUNTABLES) {
        const DescriptorTipo& d = descriptor(t);
        ASSERT_TRUE(d.nombre_boveda && d.mencion) << d.texto;
        EXPECT_TRUE(boveda.insert(u8(d.nombre_boveda)).second) << d.nombre_boveda;
        EXPECT_NE(lector_de(t), nullptr) << d.texto;
        EXPECT_GT(d.orden_lectura, 0) << d.texto;
        EXPECT_TRUE(ordenes.insert(d.orden_lectura).second) << d.texto;
    }
    const DescriptorTipo& desconocido = descriptor(TipoDoc::DESCONOCIDO);
    EXPECT_EQ(desconocido.nombre_boveda, nullptr);
    EXPECT_EQ(lector_de(TipoDoc::DESCONOCIDO), nullptr);
    EXPECT_TRUE(variables_de(desconocido).empty());
    // No kind's variable hides a standard one of the recipient or the period.
    std::set<QString> estandar;
    for (const Variable& v : VARIABLES_ESTANDAR)
        EXPECT_TRUE(estandar.insert(v.nombre).second) << v.nombre.toStdString();
}

// Each kind read from a real PDF, filed in a real vault, named as an
// attachment and turned into template values; the file names are pinned
// because vaults and sent mails already carry them.
TEST_F(TiposDeDocumento, CadaTipoTomaSusNombresDeSuDescriptor) {
    struct Caso {
        TipoDoc tipo;
        const char* archivo_boveda;
        const char* adjunto;
    };
    const Caso casos[] = {
        {TipoDoc::CSF, "Constancia de Situacion Fiscal (SAT).pdf",
         "Constancia_Situacion_Fiscal_ORL0505057K2_202607.pdf"},
        {TipoDoc::OPINION_SAT, "Opinion de Cumplimiento 32-D (SAT).pdf",
         "Opinion_Cumplimiento_SAT_ORL0505057K2_202607.pdf"},
        {TipoDoc::OPINION_IMSS, "Opinion de Cumplimiento (IMSS).pdf",
         "Opinion_Cumplimiento_IMSS_ORL0505057K2_202607.pdf"},
        {TipoDoc::OPINION_INFONAVIT, "Constancia de Situacion Fiscal (INFONAVIT).pdf",
         "Constancia_INFONAVIT_ORL0505057K2_202607.pdf"},
    };
    std::set<TipoDoc> cubiertos;
    for (const Caso& c : casos) cubiertos.insert(c.tipo);
    EXPECT_EQ(cubiertos, std::set<TipoDoc>(TIPOS_ADJUNTABLES.begin(), TIPOS_ADJUNTABLES.end()));

    const QDate fecha(2026, 7, 9);
    const TemplateService plantillas;
    for (const Caso& c : casos) {
        const DescriptorTipo& d = descriptor(c.tipo);
        SCOPED_TRACE(d.texto);
        const QString descargas = m_datos.ruta(QStringLiteral("descargas/") + u8(d.texto));
        ASSERT_TRUE(QDir().mkpath(descargas));
        const QString pdf = QDir(descargas).filePath(QStringLiteral("descarga.pdf"));
        escribir_documento(pdf, c.tipo, ORL, fecha);

        const DocumentoParseado doc = parsear_pdf(pdf);
        ASSERT_EQ(doc.tipo, c.tipo);
        EXPECT_EQ(texto(doc.tipo), u8(d.texto));
        EXPECT_EQ(tipo_doc_desde_texto(u8(d.texto)), c.tipo);
        EXPECT_EQ(etiqueta(c.tipo), u8(d.etiqueta));
        EXPECT_EQ(etiqueta_corta(c.tipo), u8(d.etiqueta_corta));
        EXPECT_EQ(vigencia_default_dias(c.tipo), d.vigencia_dias);
        EXPECT_EQ(bloquea_default(c.tipo), d.bloquea);

        // The vault.
        const QString raiz = m_datos.ruta(QStringLiteral("boveda"));
        BovedaService boveda(raiz);
        ASSERT_EQ(boveda.importar({descargas}).guardados, 1);
        const QString mes = ORL + QLatin1Char('/') + etiqueta_mes(fecha);
        EXPECT_EQ(u8(d.nombre_boveda) + QStringLiteral(".pdf"), QString::fromUtf8(c.archivo_boveda));
        EXPECT_TRUE(QFileInfo::exists(QDir(raiz).filePath(mes + QLatin1Char('/') + c.archivo_boveda)));

        // The attachment.
        EXPECT_EQ(nombre_adjunto(c.tipo, doc), QString::fromUtf8(c.adjunto));
        EXPECT_TRUE(nombre_adjunto(c.tipo, doc).startsWith(u8(d.prefijo_adjunto) + QLatin1Char('_')));

        // The template values: its own variables filled, every other kind's empty.
        const ContextoPlantilla ctx =
            plantillas.construir_contexto(ORL, QStringLiteral("ORLESA"), {}, fecha, DocumentosContexto{{c.tipo, doc}});
        std::set<QString> suyas;
        for (const VariableDeTipo* v : variables_de(d)) suyas.insert(u8(v->nombre));
        if (d.fecha.nombre) {
            EXPECT_EQ(ctx.at(u8(d.fecha.nombre)), fecha_en_letra(fecha));
        }
        if (d.sentido.nombre) {
            EXPECT_EQ(ctx.at(u8(d.sentido.nombre)), etiqueta(doc.sentido));
        }
        if (d.folio.nombre) {
            EXPECT_EQ(ctx.at(u8(d.folio.nombre)), doc.folio.value_or(QString()));
        }
        for (const DescriptorTipo& otro : descriptores())
            for (const VariableDeTipo* v : variables_de(otro)) {
                if (suyas.count(u8(v->nombre))) continue;
                EXPECT_EQ(ctx.at(u8(v->nombre)), QString()) << v->nombre;
            }

        // The editor lists each of its variables with the row's description and sample.
        for (const VariableDeTipo* v : variables_de(d)) {
            const auto it = std::find_if(VARIABLES_ESTANDAR.begin(), VARIABLES_ESTANDAR.end(),
                                         [&](const Variable& e) { return e.nombre == u8(v->nombre); });
            ASSERT_NE(it, VARIABLES_ESTANDAR.end()) << v->nombre;
            EXPECT_EQ(it->descripcion, u8(v->descripcion));
            EXPECT_EQ(it->ejemplo, u8(v->ejemplo));
        }
    }
}

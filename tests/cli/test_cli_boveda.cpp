// tessivo-cli emparejar and boveda, run as a separate process on real PDFs
// with their own data folder and home.
#include "tests/support/entorno.h"
#include "tests/support/procesos.h"
#include "tests/support/pdf_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

using namespace tessivo;
using namespace tessivo::pruebas;
using Json = nlohmann::json;

namespace {

struct Salida {
    int codigo = -1;
    Json json;
    QString err;
};

class CliBoveda : public ConDatos {
protected:
    void SetUp() override { ASSERT_TRUE(QDir().mkpath(pdfs())); }
    QString pdfs() const { return m_datos.ruta(QStringLiteral("pdfs")); }
    QString raiz() const { return m_datos.ruta(QStringLiteral("boveda")); }

    Salida correr(const QStringList& args) {
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSIVO_HOME"), m_datos.ruta());
        env.insert(QStringLiteral("HOME"), m_datos.ruta());
        const Resultado r = tessivo_cli(args, env);
        Salida s;
        s.codigo = r.codigo;
        s.err = r.errores;
        if (!r.salida.trimmed().isEmpty()) s.json = Json::parse(r.salida.toStdString(), nullptr, false);
        return s;
    }
};

TEST_F(CliBoveda, EmparejarUsaLaCacheDeLaCarpetaDeDatos) {
    const QString orl = QStringLiteral("ORL0505057K2");
    escribir_csf(QDir(pdfs()).filePath(QStringLiteral("a.pdf")), orl, QDate(2026, 7, 1));
    escribir_csf(QDir(pdfs()).filePath(QStringLiteral("b.pdf")), QStringLiteral("MOVL820314JT5"),
                 QDate(2026, 7, 2));

    const Salida s1 = correr({QStringLiteral("emparejar"), QStringLiteral("--rfc"),
                              QStringLiteral("orl0505057k2"), pdfs()});
    ASSERT_EQ(s1.codigo, 0) << s1.err.toStdString();
    EXPECT_TRUE(s1.err.contains(QStringLiteral("[2/2] b.pdf")));
    EXPECT_EQ(s1.json["leidos_de_cache"], 0);
    EXPECT_EQ(s1.json["por_rfc"]["ORL0505057K2"]["CSF"]["archivo"], "a.pdf");
    EXPECT_EQ(s1.json["por_rfc"]["ORL0505057K2"]["CSF"]["fecha_emision"], "2026-07-01");
    ASSERT_EQ(s1.json["no_emparejados"].size(), 1u);
    EXPECT_EQ(s1.json["no_emparejados"][0]["avisos"].back(),
              "El RFC no esta entre los destinatarios de esta corrida.");

    EXPECT_EQ(correr({QStringLiteral("emparejar"), pdfs()}).json["leidos_de_cache"], 2);
    EXPECT_EQ(correr({QStringLiteral("emparejar"), QStringLiteral("--sin-cache"), pdfs()})
                  .json["leidos_de_cache"],
              0);
    EXPECT_EQ(correr({QStringLiteral("emparejar")}).codigo, 2);
}

TEST_F(CliBoveda, ImportarClasificarEInventario) {
    escribir_opinion_sat(QDir(pdfs()).filePath(QStringLiteral("op.pdf")),
                         QStringLiteral("ORL0505057K2"), QDate(2026, 7, 15));
    const Salida imp = correr({QStringLiteral("boveda"), QStringLiteral("importar"),
                               QStringLiteral("--mover"), QStringLiteral("--raiz"), raiz(), pdfs()});
    ASSERT_EQ(imp.codigo, 0) << imp.err.toStdString();
    EXPECT_EQ(imp.json["resumen"], "1 documento(s) guardados, 1 RFC.");
    EXPECT_EQ(imp.json["por_tipo"]["OPINION_SAT"], 1);
    EXPECT_FALSE(QFileInfo::exists(QDir(pdfs()).filePath(QStringLiteral("op.pdf"))));

    const Salida cla = correr({QStringLiteral("boveda"), QStringLiteral("clasificar"),
                               QStringLiteral("--raiz"), raiz()});
    ASSERT_EQ(cla.codigo, 0) << cla.err.toStdString();
    EXPECT_EQ(cla.json["guardados"], 0);
    EXPECT_EQ(cla.json["leidos"], 1);

    const Salida inv = correr({QStringLiteral("boveda"), QStringLiteral("inventario"),
                               QStringLiteral("--raiz"), raiz()});
    ASSERT_EQ(inv.codigo, 0) << inv.err.toStdString();
    EXPECT_EQ(inv.json["inventario"]["ORL0505057K2"]["2026-07 JULIO"][0],
              "Opinion de Cumplimiento 32-D (SAT).pdf");
    EXPECT_EQ(inv.json["estadisticas"]["documentos"], 1);
    EXPECT_TRUE(inv.json["sueltos"].empty());

    EXPECT_EQ(correr({QStringLiteral("boveda"), QStringLiteral("ordenar")}).codigo, 2);
}

} // namespace

// tessivo-cli exportar, acuse, plantillas and configuracion, run as the built
// program on a real data folder.
#include "app/config.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "tests/support/entorno.h"
#include "tests/support/procesos.h"

#include <QFileInfo>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// Runs the exportar, acuse, plantillas and configuracion words of the command-line program against
// a data folder seeded with one template and one sent batch. Each command must print exactly the
// path it wrote. cli trims both output streams, so results compare without trailing newlines.
// SetUp must run before the cases, because the batch id it stores is the argument for the lote and
// acuse commands.
struct Salida {
    int codigo = -1;
    QString out, err;
};

Salida cli(const QStringList& args) {
    const Resultado r = tessivo_cli(args);
    return {r.codigo, r.salida.trimmed(), r.errores.trimmed()};
}

class CliExportar : public ConDatos {
protected:
    // Seeds, in one session, a template called Mensual and a MASIVO batch with a single ENVIADO
    // item. The item list is put on the batch before recalcular_totales so the totals count it,
    // and the batch id is returned into m_lote.
    void SetUp() override {
        init_db(db_path());
        m_lote = session_scope([](Sesion& s) {
            Plantilla p;
            p.nombre = QStringLiteral("Mensual");
            p.cuerpo_html = QStringLiteral("<p>Hola</p>");
            PlantillaRepo(s).guardar(p);
            EnvioRepo r(s);
            Envio e = r.crear(p, QStringLiteral("MASIVO"), QStringLiteral("julio 2026"), QString());
            EnvioItem it;
            it.envio_id = e.id;
            it.rfc = QStringLiteral("AAA010101AAA");
            it.estado = QStringLiteral("ENVIADO");
            r.agregar_item(it);
            e.items = {it};
            r.recalcular_totales(e);
            return e.id;
        });
    }
    qint64 m_lote = 0;
};

}  // namespace

TEST_F(CliExportar, CadaPalabraImprimeLoQueEscribio) {
    const QString id = QString::number(m_lote);
    struct Caso {
        QStringList args;
        QString esperado;
    };
    // Each expected path shows the extension the program imposes: h.csv becomes h.xlsx, acuse.txt
    // becomes acuse.pdf and p.zip becomes p.tvpl. The bare names lote and c gain .xlsx and .tvcfg.
    const std::vector<Caso> casos{
        {{"exportar", "historial", m_datos.ruta("h.csv")}, m_datos.ruta("h.xlsx")},
        {{"exportar", "lote", id, m_datos.ruta("lote")}, m_datos.ruta("lote.xlsx")},
        {{"exportar", "clientes", m_datos.ruta("clientes.xlsx")}, m_datos.ruta("clientes.xlsx")},
        {{"acuse", id, m_datos.ruta("acuse.txt")}, m_datos.ruta("acuse.pdf")},
        {{"plantillas", "exportar", m_datos.ruta("p.zip"), "Mensual"}, m_datos.ruta("p.tvpl")},
        {{"configuracion", "exportar", m_datos.ruta("c")}, m_datos.ruta("c.tvcfg")},
    };
    for (const Caso& c : casos) {
        const Salida s = cli(c.args);
        EXPECT_EQ(s.codigo, 0) << c.args.join(' ').toStdString() << ": " << s.err.toStdString();
        EXPECT_EQ(s.out, c.esperado);
        EXPECT_TRUE(QFileInfo(c.esperado).isFile()) << c.esperado.toStdString();
    }

    // Mensual already exists, so importing the exported package creates a copy named Mensual (2)
    // instead of replacing it.
    const Salida imp = cli({"plantillas", "importar", m_datos.ruta("p.tvpl")});
    EXPECT_EQ(imp.codigo, 0) << imp.err.toStdString();
    EXPECT_EQ(imp.out, QStringLiteral("Plantillas creadas: 1\nPlantillas reemplazadas: 0"));
    EXPECT_TRUE(session_lectura([](Sesion& s) { return PlantillaRepo(s).por_nombre("Mensual (2)"); }).has_value());

    // The summary describes the file exported in the loop above: vigencia rules for 4 document
    // types and the sending limits, followed by the line naming what was applied.
    const Salida cfg = cli({"configuracion", "importar", m_datos.ruta("c.tvcfg")});
    EXPECT_EQ(cfg.codigo, 0) << cfg.err.toStdString();
    EXPECT_TRUE(cfg.out.startsWith(QStringLiteral(
        "Reglas de vigencia de 4 tipo(s) de documento\nLímites de envío: pausa de 2.0 s, tope de 500 por lote\n")))
        << cfg.out.toStdString();
    EXPECT_TRUE(
        cfg.out.contains(QStringLiteral("Aplicado: Servidor de correo, reglas de vigencia y límites de envío")));

    // An unknown batch exits 1 and leaves no file behind.
    const Salida falta = cli({"acuse", "999", m_datos.ruta("x.pdf")});
    EXPECT_EQ(falta.codigo, 1);
    EXPECT_EQ(falta.err, QStringLiteral("No existe el lote 999"));
    EXPECT_FALSE(QFileInfo::exists(m_datos.ruta("x.pdf")));

    // An xlsx workbook is an archive without plantillas.json, so it is refused as a package with
    // exit 1. A non-numeric batch id is a usage error with exit 2.
    const Salida roto = cli({"plantillas", "importar", m_datos.ruta("h.xlsx")});
    EXPECT_EQ(roto.codigo, 1);
    EXPECT_EQ(roto.err, QStringLiteral("El paquete no contiene plantillas.json; puede estar corrupto."));
    EXPECT_EQ(cli({"exportar", "lote", "x", m_datos.ruta("y")}).codigo, 2);
}

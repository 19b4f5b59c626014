// The table readers' bounds: a workbook counts each row as wide as its last
// cell (the holes become empty texts), so a few kilobytes of rows with one
// cell far to the right are refused while they are read; a delimited file is
// bounded by its size and by what its fields take once split.
#include "app/formatos/tabla_lector.h"
#include "tests/support/entorno.h"
#include "tests/support/procesos.h"

#include <QFile>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// A workbook of `filas` rows, each holding one inline text in column
// `columna` (argv[2], letters), written by hand with zipfile.
const char* const LIBRO_DISPERSO = R"PY(
import sys, zipfile
ruta, columna, filas = sys.argv[1], sys.argv[2], int(sys.argv[3])
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
datos = ''.join('<row r="%d"><c r="%s%d" t="inlineStr"><is><t>x</t></is></c></row>' % (i, columna, i)
                for i in range(1, filas + 1))
with zipfile.ZipFile(ruta, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr('xl/workbook.xml', '<workbook %s><sheets><sheet name="H" sheetId="1" r:id="rId1"/></sheets></workbook>' % ns)
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/></Relationships>')
    z.writestr('xl/worksheets/sheet1.xml', '<worksheet %s><sheetData>%s</sheetData></worksheet>' % (ns, datos))
)PY";

class LectorTablas : public ConDatos {
protected:
    QString disperso(const QString& nombre, const char* columna, int filas) {
        const QString ruta = m_datos.ruta(nombre);
        const Resultado r =
            python(QString::fromUtf8(LIBRO_DISPERSO), {ruta, QString::fromLatin1(columna), QString::number(filas)});
        EXPECT_EQ(r.codigo, 0) << r.errores.toStdString();
        return ruta;
    }
};

}  // namespace

TEST_F(LectorTablas, UnLibroDispersoCuentaElAnchoDeSusFilas) {
    // 20,000 rows with one cell in column XFC (the last but one): about
    // 100 KB that, filled, would be gigabytes of empty texts.
    const QString bomba = disperso(QStringLiteral("disperso.xlsx"), "XFC", 20000);
    EXPECT_LT(QFile(bomba).size(), 128 * 1024);
    try {
        leer_xlsx(bomba);
        ADD_FAILURE() << "leido";
    } catch (const ErrorTabla& e) {
        EXPECT_TRUE(e.mensaje().contains(QStringLiteral("ocupa más de 200 MB una vez leídas sus celdas"))) << e.what();
    }
    // The counted width is what the rows take: 200 such rows (80 MB of
    // holes) still read, each as wide as its cell; 600 do not.
    const auto filas = leer_xlsx(disperso(QStringLiteral("doscientas.xlsx"), "XFC", 200));
    ASSERT_EQ(filas.size(), 200u);
    EXPECT_EQ(filas.front().size(), 16383);
    EXPECT_EQ(filas.back().last(), QStringLiteral("x"));
    EXPECT_THROW(leer_xlsx(disperso(QStringLiteral("seiscientas.xlsx"), "XFC", 600)), ErrorTabla);
    // Narrow rows cost next to nothing.
    EXPECT_EQ(leer_xlsx(disperso(QStringLiteral("angosto.xlsx"), "B", 20000)).size(), 20000u);
}

TEST_F(LectorTablas, UnArchivoDelimitadoTieneTope) {
    // Larger than the bound: refused before it is read.
    const QString grande = m_datos.ruta(QStringLiteral("grande.csv"));
    {
        QFile f(grande);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_TRUE(f.resize(DELIMITADO_MAXIMO + 1));
    }
    try {
        leer_delimitado(grande);
        ADD_FAILURE() << "leido";
    } catch (const ErrorTabla& e) {
        EXPECT_TRUE(e.mensaje().contains(QStringLiteral("pesa más de 50 MB"))) << e.what();
    }
    // Within the size bound, 24 MB of separators are 25 million empty fields:
    // refused by what they would take once split.
    const QString comas = escribir_archivo(m_datos.ruta(QStringLiteral("comas.csv")),
                                           QByteArray("a,b\n") + QByteArray(24 * 1024 * 1024, ','));
    try {
        leer_delimitado(comas);
        ADD_FAILURE() << "leido";
    } catch (const ErrorTabla& e) {
        EXPECT_TRUE(e.mensaje().contains(QStringLiteral("ocupa más de 200 MB una vez leídas sus celdas"))) << e.what();
    }
    // An ordinary file reads as before.
    const QString normal =
        escribir_archivo(m_datos.ruta(QStringLiteral("normal.csv")), "RFC;Nombre\nORL0505057K2;\"ORLESA; SA\"\n");
    const auto filas = leer_delimitado(normal);
    ASSERT_EQ(filas.size(), 2u);
    EXPECT_EQ(filas[1], (QStringList{"ORL0505057K2", "ORLESA; SA"}));
}

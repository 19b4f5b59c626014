// Recipient tables that are damaged or built to hurt: odd cell references,
// cut or damaged parts, a small workbook that repeats a huge text in every
// cell, UTF-16 text from Excel's "Texto Unicode", NUL characters in a cell.
#include "app/core/destinatarios.h"
#include "app/data/db.h"
#include "app/formatos/tabla_lector.h"
#include "tests/support/entorno.h"
#include "tests/support/procesos.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QStringEncoder>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// Writes a workbook by hand: argv[2] is the sheet's <sheetData> content,
// argv[3] the shared texts (<si> elements, "larga:N" for one text of N
// letters, or "-" for none), argv[4] "1" to
// cut the sheet part two thirds in, "2" to end the shared texts with a
// malformed one.
const char* const LIBRO = R"PY(
import sys, zipfile
ruta, datos, cadenas, cortar = sys.argv[1:5]
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
hoja = '<worksheet %s><sheetData>%s</sheetData></worksheet>' % (ns, datos)
if cadenas.startswith('larga:'):
    cadenas = '<si><t>%s</t></si>' % ('A' * int(cadenas[6:]))
sst = None if cadenas == '-' else '<sst %s>%s</sst>' % (ns, cadenas)
if cortar == '1':
    hoja = hoja[:len(hoja) * 2 // 3]
if cortar == '2':
    sst = sst.replace('</sst>', '<si><t>roto</x></si></sst>')
rels = ('<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
        '<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>'
        '<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>'
        '</Relationships>')
with zipfile.ZipFile(ruta, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/></Relationships>')
    z.writestr('xl/workbook.xml', '<workbook %s><sheets><sheet name="H" sheetId="1" r:id="rId1"/></sheets></workbook>' % ns)
    z.writestr('xl/_rels/workbook.xml.rels', rels)
    z.writestr('xl/worksheets/sheet1.xml', hoja)
    if sst is not None:
        z.writestr('xl/sharedStrings.xml', sst)
)PY";

QString celda(const char* ref, const char* texto) {
    return QStringLiteral("<c r=\"%1\" t=\"inlineStr\"><is><t>%2</t></is></c>")
        .arg(QLatin1String(ref), QString::fromUtf8(texto));
}

const QString ENCABEZADO =
    QStringLiteral("<row r=\"1\">") + celda("A1", "RFC") + celda("B1", "Nombre") + QStringLiteral("</row>");
const QString FILA =
    QStringLiteral("<row r=\"2\">") + celda("A2", "ORL0505057K2") + celda("B2", "ORLESA") + QStringLiteral("</row>");

class TablasHostiles : public ConDatos {
protected:
    QString libro(const QString& nombre, const QString& datos, const QString& cadenas = QStringLiteral("-"),
                  const char* cortar = "0") {
        const QString ruta = m_datos.ruta(nombre);
        const Resultado r = python(QString::fromUtf8(LIBRO), {ruta, datos, cadenas, QString::fromLatin1(cortar)});
        EXPECT_EQ(r.codigo, 0) << r.errores.toStdString();
        return ruta;
    }
    QString archivo(const QString& nombre, const QByteArray& bytes) {
        return escribir_archivo(m_datos.ruta(nombre), bytes);
    }
};

}  // namespace

// Damage that can be read around: the rows that survive are kept, in their
// order, with the header first, and the damage is reported.
TEST_F(TablasHostiles, LibrosDanadosSeLeenConAviso) {
    struct Caso {
        const char* nombre;
        QString datos;
        QString cadenas;
        const char* cortar;
        const char* aviso;  // start of the one warning expected
    };
    const QString compartida = QStringLiteral(
        "<row r=\"2\"><c r=\"A2\" t=\"s\"><v>0</v></c><c r=\"B2\" t=\"s\"><v>1</v>"
        "</c></row>");
    const Caso casos[] = {
        // Row numbers past Excel's last row (and one more counted on from
        // there) must not wrap around to before the header.
        {"referencias.xlsx",
         ENCABEZADO + FILA + QStringLiteral("<row r=\"2147483647\">") + celda("A3", "X") +
             QStringLiteral("</row><row>") + celda("A4", "Y") + QStringLiteral("</row><row r=\"99999999999\">") +
             celda("ZZZZZZ5", "Z") + QStringLiteral("</row>"),
         QStringLiteral("-"), "0", "La hoja xl/worksheets/sheet1.xml tiene celdas fuera de los límites de Excel"},
        {"cortada.xlsx", ENCABEZADO + FILA + FILA + FILA, QStringLiteral("-"), "1",
         "La hoja xl/worksheets/sheet1.xml del libro está cortada"},
        {"cadenas_rotas.xlsx", ENCABEZADO + compartida,
         QStringLiteral("<si><t>ORL0505057K2</t></si><si><t>ORLESA</t></si><si><t>otra</t></si>"), "2",
         "La lista de textos del libro está dañada"},
        {"cadenas_ausentes.xlsx",
         ENCABEZADO + QStringLiteral("<row r=\"2\">") + celda("A2", "ORL0505057K2") +
             QStringLiteral("<c r=\"B2\" t=\"s\"><v>99</v></c></row>"),
         QStringLiteral("<si><t>nada</t></si>"), "0", "Algunas celdas de la hoja xl/worksheets/sheet1.xml apuntan"},
    };
    for (const Caso& c : casos) {
        SCOPED_TRACE(c.nombre);
        const TablaImportada t = leer_tabla(libro(QString::fromLatin1(c.nombre), c.datos, c.cadenas, c.cortar));
        EXPECT_EQ(t.encabezados, (QStringList{QStringLiteral("RFC"), QStringLiteral("Nombre")}));
        ASSERT_FALSE(t.filas.empty());
        EXPECT_EQ(t.filas[0].value(0), QStringLiteral("ORL0505057K2"));
        ASSERT_EQ(t.avisos.size(), 1) << t.avisos.join(QLatin1Char('\n')).toStdString();
        EXPECT_TRUE(t.avisos[0].startsWith(QString::fromUtf8(c.aviso))) << t.avisos[0].toStdString();
    }
}

// 120 cells that all show one shared text of a million characters: a file of
// a few kilobytes that would take 240 MB once read. Refused in Spanish before
// it is built; a problem line never quotes more than 200 characters of a cell.
TEST_F(TablasHostiles, TextoCompartidoRepetidoSeRechazaYLosProblemasCitanPoco) {
    QString filas = ENCABEZADO;
    for (int i = 2; i < 122; ++i)
        filas += QStringLiteral("<row r=\"%1\"><c r=\"A%1\" t=\"s\"><v>0</v></c></row>").arg(i);
    const QString ruta = libro(QStringLiteral("eco.xlsx"), filas, QStringLiteral("larga:1000000"));
    EXPECT_LT(QFile(ruta).size(), 100 * 1024);
    try {
        leer_tabla(ruta);
        ADD_FAILURE() << "leido";
    } catch (const ErrorTabla& e) {
        EXPECT_TRUE(e.mensaje().contains(QStringLiteral("ocupa más de 200 MB una vez leídas sus celdas"))) << e.what();
    }

    const QString larga(5000, QLatin1Char('x'));
    EXPECT_EQ(literal_citado(larga),
              QLatin1Char('\'') + QString(200, QLatin1Char('x')) + QStringLiteral("'... (5000 caracteres)"));
    TablaImportada t;
    t.encabezados = {QStringLiteral("RFC")};
    t.filas = {{larga}};
    init_db();
    const ResultadoTabla r = desde_tabla(t, {{QStringLiteral("rfc"), 0}});
    ASSERT_EQ(r.problemas.size(), 1);
    EXPECT_LT(r.problemas[0].size(), 300);
}

// Excel's "Texto Unicode" export: UTF-16 with its byte-order mark, columns
// apart by tabs. A NUL inside a cell is taken out and the row reported.
TEST_F(TablasHostiles, TextoUnicodeDeExcelYCaracteresNulos) {
    const QString texto = QStringLiteral("RFC\tNombre\tCorreo\r\nORL0505057K2\tOrlesa Ñandú\tpagos@orlesa.mx\r\n");
    for (const auto& [nombre, codificacion, marca] :
         {std::tuple{"le.txt", QStringConverter::Utf16LE, QByteArray("\xFF\xFE")},
          std::tuple{"be.txt", QStringConverter::Utf16BE, QByteArray("\xFE\xFF")}}) {
        SCOPED_TRACE(nombre);
        QStringEncoder a_bytes(codificacion);
        const TablaImportada t = leer_tabla(archivo(QString::fromLatin1(nombre), marca + QByteArray(a_bytes(texto))));
        EXPECT_EQ(t.encabezados,
                  (QStringList{QStringLiteral("RFC"), QStringLiteral("Nombre"), QStringLiteral("Correo")}));
        ASSERT_EQ(t.filas.size(), 1u);
        EXPECT_EQ(t.filas[0][1], QStringLiteral("Orlesa Ñandú"));
        EXPECT_TRUE(sugerir_mapeo(t.encabezados).count(QStringLiteral("rfc")));
    }

    const TablaImportada t = leer_tabla(
        archivo(QStringLiteral("nulos.csv"),
                QByteArray("RFC,Nombre\nMOVL820314JT5,Luis\nORL0505057K2,ORLE") + '\0' + QByteArray("SA SA\n")));
    ASSERT_EQ(t.filas.size(), 2u);
    EXPECT_EQ(t.filas[1][1], QStringLiteral("ORLESA SA"));
    EXPECT_EQ(t.avisos, QStringList{QStringLiteral("Fila 3: tenia caracteres nulos, que se quitaron.")});
}

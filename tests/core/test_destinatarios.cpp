// Recipients from the catalogue, a pasted list and spreadsheets: real SQLite,
// real CSV bytes and real workbooks written by libxlsxwriter and openpyxl.
#include "app/core/destinatarios.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/formatos/tabla_lector.h"
#include "tests/support/entorno.h"
#include "tests/support/procesos.h"

#include <SQLiteCpp/Database.h>
#include <gtest/gtest.h>
#include <xlsxwriter.h>
#include <QFile>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// ORL is the only one of these three RFCs that SetUp puts in the catalogue; TRA and MOVL start
// absent, so they exercise the paths for RFCs the catalogue does not know.
const QString ORL = QStringLiteral("ORL0505057K2");
const QString TRA = QStringLiteral("TRA0908214M1");
const QString MOVL = QStringLiteral("MOVL820314JT5");

// extraer_correos lowercases each address and keeps only its first appearance, in order. It
// accepts accented and non-Latin letters, drops a sentence-ending period, and ignores hosts
// without a dot, pieces with nothing before the @, and plain words. Both an empty QString and
// nullopt give an empty list.
TEST(Correos, ExtraeMinusculasSinRepetirEnOrden) {
    struct {
        std::optional<QString> texto;
        QStringList esperado;
    } casos[] = {
        {QStringLiteral("Juan <JUAN@Orlesa.mx>; juan@orlesa.mx, ana.o'neil+avisos@sub.dominio.com.mx"),
         {QStringLiteral("juan@orlesa.mx"), QStringLiteral("ana.o'neil+avisos@sub.dominio.com.mx")}},
        {QStringLiteral("josé.núñez@correo-mx.com.mx|ΑΒΓ@παράδειγμα.ελ"),
         {QStringLiteral("josé.núñez@correo-mx.com.mx"), QStringLiteral("αβγ@παράδειγμα.ελ")}},
        {QStringLiteral("fin de frase a@b.mx."), {QStringLiteral("a@b.mx")}},
        {QStringLiteral("usuario@localhost, @x.mx, sin arroba"), {}},
        {QString(), {}},
        {std::nullopt, {}},
    };
    // The failure message prints the input, or "-" for nullopt, so the failing case can be
    // identified.
    for (const auto& c : casos) EXPECT_EQ(extraer_correos(c.texto), c.esperado) << c.texto.value_or("-").toStdString();
}

// revisar_correos names each piece written as an address that fails, paired with its reason in
// Spanish. Names and "mailto:" prefixes are not rejected, and the list stays bounded: 5000 copies
// of "x@y" give only 10 entries. In one-per-line mode, a non-blank line without @ is also
// rejected.
TEST(Correos, LoEscritoComoDireccionQueNoLoEsSeRechazaConSuMotivo) {
    const QString TERMINACION = QStringLiteral("al dominio le falta la terminación, como .com o .mx");
    struct {
        QString texto;
        bool una_por_linea;
        std::vector<std::pair<QString, QString>> rechazados;  // as written, reason
    } casos[] = {
        {QStringLiteral("juan.perez@empresa"), false, {{QStringLiteral("juan.perez@empresa"), TERMINACION}}},
        {QStringLiteral("juan.perez@empresa,com"),
         false,
         {{QStringLiteral("juan.perez@empresa,com"), QStringLiteral("lleva una coma donde va un punto")}}},
        {QStringLiteral("Juan <juan@orlesa.mx>; ana@orlesa.mx, luis@orlesa.mx,eva@orlesa.mx"), false, {}},
        {QStringLiteral("fin de frase a@b.mx. mailto:Pagos@Orlesa.mx"), false, {}},
        {QStringLiteral("josé.núñez@correo-mx.com.mx « ana.o'neil+avisos@sub.dominio.com.mx »"), false, {}},
        {QStringLiteral("@orlesa.mx\njuan@\na@@b.mx\na@b..mx\njuan:perez@orlesa.mx"),
         false,
         {{QStringLiteral("@orlesa.mx"), QStringLiteral("le falta el nombre antes de la @")},
          {QStringLiteral("juan@"), QStringLiteral("le falta el dominio después de la @")},
          {QStringLiteral("a@@b.mx"), QStringLiteral("tiene más de una @")},
          {QStringLiteral("a@b..mx"), QStringLiteral("el dominio tiene un punto mal puesto")},
          {QStringLiteral("juan:perez@orlesa.mx"),
           QStringLiteral("lleva caracteres que una dirección no admite: ':'")}}},
        // Pieces without "@" are names, also when only a comma separates them.
        {QStringLiteral("Perez,juan@orlesa.mx ORL0505057K2,Orlesa,ana@orlesa.mx"), false, {}},
        {QStringLiteral("ORL0505057K2,Orlesa,pagos@orlesa,mx."),
         false,
         {{QStringLiteral("pagos@orlesa,mx"), QStringLiteral("lleva una coma donde va un punto")}}},
        // A name alone on its line is no address in a box of one address per line.
        {QStringLiteral("Juan Pérez\njuan@orlesa.mx\n  \n"), false, {}},
        {QStringLiteral("Juan Pérez\njuan@orlesa.mx\n  \n"),
         true,
         {{QStringLiteral("Juan Pérez"), QStringLiteral("le falta la @")}}},
        {QString(), true, {}},
    };
    // Each case checks three things at once: the exact rejections in order, that valid() is true
    // exactly when there are none, and that the accepted addresses equal what extraer_correos
    // finds in the same text.
    for (const auto& c : casos) {
        const RevisionCorreos r = revisar_correos(c.texto, c.una_por_linea);
        std::vector<std::pair<QString, QString>> vistos;
        for (const CorreoRechazado& x : r.rechazados) vistos.emplace_back(x.texto, x.motivo);
        EXPECT_EQ(vistos, c.rechazados) << c.texto.toStdString();
        EXPECT_EQ(r.valida(), c.rechazados.empty());
        // Review never changes the extracted set; it only adds rejections beside it.
        EXPECT_EQ(r.correos, extraer_correos(c.texto));
    }
    // explicar quotes the text through literal_citado and appends the reason in parentheses.
    EXPECT_EQ(explicar({QStringLiteral("juan.perez@empresa"), TERMINACION}),
              QStringLiteral("'juan.perez@empresa' no es una dirección de correo válida (al dominio le falta la "
                             "terminación, como .com o .mx)"));
    // A cell of thousands of broken addresses gives a bounded list.
    EXPECT_EQ(revisar_correos(QStringLiteral("x@y ").repeated(5000)).rechazados.size(), 10u);
}

// literal_citado quotes text for messages. It uses single quotes by default and switches to double
// quotes when the text holds a single quote but no double quote.
TEST(Correos, LiteralCitadoComoEnLosMensajesDeProblema) {
    EXPECT_EQ(literal_citado(QString()), QStringLiteral("''"));
    EXPECT_EQ(literal_citado(QStringLiteral("abc ñ")), QStringLiteral("'abc ñ'"));
    EXPECT_EQ(literal_citado(QStringLiteral("it's")), QStringLiteral("\"it's\""));
    // With both kinds of quote present, single quotes stay and the inner single quote is escaped
    // with a backslash.
    EXPECT_EQ(literal_citado(QStringLiteral("a'b\"c")), QStringLiteral("'a\\'b\"c'"));
    EXPECT_EQ(literal_citado(QStringLiteral("a\tb\\c\x01")), QStringLiteral("'a\\tb\\\\c\\x01'"));
    EXPECT_EQ(literal_citado(QStringLiteral("ok \U0001F600 \u200B")), QStringLiteral("'ok \U0001F600 \\u200b'"));
}

// The fixture gives each test a fresh database with two catalogue clients. It also provides
// helpers to write raw files under m_datos and to read a client back by RFC.
class Destinatarios : public ConDatos {
protected:
    // init_db must run before any session is opened. ORL is created with one main address, then
    // given an alias and a contact with role "cc", and saved with actualizar so both changes
    // persist.
    void SetUp() override {
        init_db();
        session_scope([&](Sesion& s) {
            ClienteRepo repo(s);
            Cliente c = repo.crear(ORL, QStringLiteral("ORLESA SA DE CV"), {QStringLiteral("pagos@orlesa.mx")});
            c.alias = QStringLiteral("ORLE");
            Contacto cc;
            cc.email = QStringLiteral("conta@orlesa.mx");
            cc.rol = QStringLiteral("cc");
            c.contactos.push_back(cc);
            repo.actualizar(c);
            m_orl = c.id;
            // The inactive client lets a test show that desde_catalogo still returns a client that
            // is asked for by id even when it is inactive.
            Cliente inactivo = repo.crear(QStringLiteral("INA010101AB1"), QStringLiteral("INACTIVA"));
            inactivo.activo = false;
            repo.actualizar(inactivo);
            m_inactivo = inactivo.id;
        });
    }
    // The bytes are written exactly as given, with no encoding, so tests control the file's
    // encoding. QFile closes when it goes out of scope, so the data is on disk before the caller
    // reads the path.
    QString escribir(const QString& nombre, const QByteArray& bytes) {
        const QString ruta = m_datos.ruta(nombre);
        QFile f(ruta);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return ruta;
    }
    // Reads in a separate read-only session and returns nullopt when the RFC is not in the
    // catalogue. The tests use it to see what an import stored.
    static std::optional<Cliente> cliente(const QString& rfc) {
        return session_lectura([&](Sesion& s) { return ClienteRepo(s).por_rfc(rfc); });
    }
    // Both ids stay 0 until SetUp fills them.
    qint64 m_orl = 0;
    qint64 m_inactivo = 0;
};

// The result follows the order of the ids passed in, not the order of creation: the inactive
// client comes first. The unknown id 99999 is skipped without error. The main addresses and the
// "cc" contact come back in separate lists.
TEST_F(Destinatarios, DesdeCatalogoEnElOrdenDadoSaltandoLosQueYaNoExisten) {
    const auto r = desde_catalogo({m_inactivo, 99999, m_orl});
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].rfc, QStringLiteral("INA010101AB1"));
    EXPECT_EQ(r[1].rfc, ORL);
    EXPECT_EQ(r[1].alias, QStringLiteral("ORLE"));
    EXPECT_EQ(r[1].correos, QStringList{QStringLiteral("pagos@orlesa.mx")});
    EXPECT_EQ(r[1].cc, QStringList{QStringLiteral("conta@orlesa.mx")});
    EXPECT_EQ(r[1].cliente_id, std::optional<qint64>(m_orl));
}

TEST_F(Destinatarios, ListaPegadaLineaPorLinea) {
    const QString texto = QStringLiteral(
        "ORL0505057K2\r\n"
        "\n"
        "solo@correo.mx\r"
        "TRA0908214M1, Transportes Ra, TRA@tra.mx\n"
        "TRA0908214M1 Transportes Ra tra@tra.mx\u2028"
        "MOVL820314JT5\n"
        "orl-050505-7k2 | Nuevo Nombre | OTRO@orlesa.mx; otro@ORLESA.mx\n"
        "   \t \n"
        "MOVL820314JT5;m@movl.mx;m2@movl.mx");
    const auto [dest, problemas] = desde_texto_pegado(texto);
    EXPECT_EQ(problemas, (QStringList{
                             QStringLiteral("Línea 3: sin RFC válido -> 'solo@correo.mx'"),
                             QStringLiteral("Línea 5: sin RFC válido -> 'TRA0908214M1 Transportes Ra tra@tra.mx'"),
                             QStringLiteral("Línea 6: MOVL820314JT5 no está en el catálogo y no trae correo."),
                         }));
    ASSERT_EQ(dest.size(), 4u);
    // A bare catalogue RFC takes its name and addresses from the catalogue.
    EXPECT_EQ(dest[0].cliente_id, std::optional<qint64>(m_orl));
    EXPECT_EQ(dest[0].correos, QStringList{QStringLiteral("pagos@orlesa.mx")});
    EXPECT_EQ(dest[0].razon_social, QStringLiteral("ORLESA SA DE CV"));
    EXPECT_EQ(dest[1].rfc, TRA);
    EXPECT_EQ(dest[1].razon_social, QStringLiteral("Transportes Ra"));
    // The address is lowercased.
    EXPECT_EQ(dest[1].correos, QStringList{QStringLiteral("tra@tra.mx")});
    EXPECT_FALSE(dest[1].cliente_id.has_value());
    EXPECT_EQ(dest[2].rfc, ORL);  // catalogue client: the line's name and addresses, the client's copies
    EXPECT_EQ(dest[2].razon_social, QStringLiteral("Nuevo Nombre"));
    EXPECT_EQ(dest[2].correos, QStringList{QStringLiteral("otro@orlesa.mx")});
    EXPECT_EQ(dest[2].cc, QStringList{QStringLiteral("conta@orlesa.mx")});
    EXPECT_EQ(dest[3].razon_social, MOVL);  // no name: the RFC stands in
    EXPECT_EQ(dest[3].correos, (QStringList{QStringLiteral("m@movl.mx"), QStringLiteral("m2@movl.mx")}));

    // With the second argument false the catalogue is not consulted, so even ORL, which is stored,
    // is reported as absent and gives no recipient.
    const auto [sin_catalogo, p2] = desde_texto_pegado(QStringLiteral("ORL0505057K2"), false);
    EXPECT_TRUE(sin_catalogo.empty());
    EXPECT_EQ(p2, QStringList{QStringLiteral("Línea 1: ORL0505057K2 no está en el catálogo y no trae correo.")});
}

// A cp1252 file with semicolons. Its accented header and cell are expected back intact, the row of
// empty cells (";;") is dropped, and the comma in the company name stays inside the cell because
// ';' is the separator.
TEST_F(Destinatarios, CsvWindows1252ConPuntoYComaConservaAcentos) {
    QByteArray bytes(
        "RFC;Raz\xF3n social;Correo\r\n;;\r\nORL0505057K2;Compa\xF1\xED"
        "a Pe\xF1\xF3n, S.A.;a@b.mx\r\n");
    const TablaImportada t = leer_tabla(escribir(QStringLiteral("clientes.csv"), bytes));
    EXPECT_EQ(t.encabezados,
              (QStringList{QStringLiteral("RFC"), QStringLiteral("Razón social"), QStringLiteral("Correo")}));
    ASSERT_EQ(t.filas.size(), 1u);
    EXPECT_EQ(t.filas[0][1], QStringLiteral("Compañía Peñón, S.A."));
}

TEST_F(Destinatarios, CsvUtf8ConBomComillasYSaltosDentro) {
    const QByteArray bytes =
        QByteArray("\xEF\xBB\xBF") + QStringLiteral(
                                         "\n\nRFC,Nombre,Correo\n"
                                         "ORL0505057K2,\"Pérez \"\"El Güero\"\"\nSegunda línea\", a@b.mx \n"
                                         "TRA0908214M1,\"Coma, dentro\",\"x@y.mx\"\n")
                                         .toUtf8();
    const TablaImportada t = leer_tabla(escribir(QStringLiteral("clientes.txt"), bytes));
    EXPECT_EQ(t.encabezados.value(0), QStringLiteral("RFC"));
    ASSERT_EQ(t.filas.size(), 2u);
    EXPECT_EQ(t.filas[0],
              (QStringList{ORL, QStringLiteral("Pérez \"El Güero\"\nSegunda línea"), QStringLiteral("a@b.mx")}));
    EXPECT_EQ(t.filas[1][1], QStringLiteral("Coma, dentro"));
    // vista_previa(1) caps the preview at one row, and ruta records the path that was read.
    EXPECT_EQ(t.vista_previa(1).size(), 1u);
    EXPECT_EQ(t.ruta, m_datos.ruta(QStringLiteral("clientes.txt")));
}

// Tab and pipe are chosen even when cells contain commas or semicolons. In the third case ';'
// appears twice on every line while ',' does not, and ';' wins. Fields wrapped in ' give
// single-quote quoting, and a single column with no separator falls back to ',' and '"'.
TEST(FormatoDelimitado, DetectaSeparadorYComillas) {
    struct {
        const char* texto;
        char separador;
        char comillas;
    } casos[] = {
        {"rfc\tnombre\tcorreo\nA\tB, C\tD\n", '\t', '"'},
        {"rfc|nombre\nA|B;C\n", '|', '"'},
        {"rfc;nombre,apellido;correo\nA;B,C;D\nE;F;G\n", ';', '"'},
        {"'rfc','nombre'\n'A','B'\n", ',', '\''},
        {"una sola columna\notra\n", ',', '"'},
    };
    for (const auto& c : casos) {
        const FormatoDelimitado f = detectar_formato(QString::fromUtf8(c.texto));
        EXPECT_EQ(f.separador, QLatin1Char(c.separador)) << c.texto;
        EXPECT_EQ(f.comillas, QLatin1Char(c.comillas)) << c.texto;
    }
    EXPECT_EQ(decodificar_texto(QByteArray("\x81\xFF")), QStringLiteral("\u0081\u00FF"));  // not cp1252: Latin-1
}

// An uppercase .XLS holding plain text is read as delimited text, and a file of only blank lines
// gives empty headers and rows rather than an error. A missing file throws ErrorTabla, and so does
// a .xlsx whose content is not a workbook package; it is not read as text.
TEST_F(Destinatarios, ArchivoXlsSeLeeComoTextoYArchivoVacioNoTieneNada) {
    const TablaImportada xls = leer_tabla(escribir(QStringLiteral("viejo.XLS"), "RFC;Correo\nORL0505057K2;a@b.mx\n"));
    EXPECT_EQ(xls.encabezados, (QStringList{QStringLiteral("RFC"), QStringLiteral("Correo")}));
    const TablaImportada vacia = leer_tabla(escribir(QStringLiteral("vacio.csv"), "\n  \r\n\n"));
    EXPECT_TRUE(vacia.encabezados.isEmpty());
    EXPECT_TRUE(vacia.filas.empty());
    EXPECT_THROW(leer_tabla(m_datos.ruta(QStringLiteral("no-existe.csv"))), ErrorTabla);
    EXPECT_THROW(leer_tabla(escribir(QStringLiteral("falso.xlsx"), "RFC,Correo\n")), ErrorTabla);
}

// The reader uses the active sheet, not the first one, and takes the first non-empty row as the
// header. A gap column gets an empty header, and the data row keeps all ten cells although the
// header has four. The expected values show trimmed text, joined rich text, plain number text,
// day/month/year dates, Spanish booleans and the stored results of formulas.
TEST_F(Destinatarios, LibroDeXlsxwriterTomaLaHojaActivaYLosValoresGuardados) {
    const QString ruta = m_datos.ruta(QStringLiteral("clientes.xlsx"));
    lxw_workbook* wb = workbook_new(ruta.toUtf8().constData());
    lxw_worksheet* primera = workbook_add_worksheet(wb, "Notas");
    worksheet_write_string(primera, 0, 0, "no es esta hoja", nullptr);
    lxw_worksheet* ws = workbook_add_worksheet(wb, "Clientes");
    lxw_format* fecha = workbook_add_format(wb);
    format_set_num_format(fecha, "dd/mm/yyyy");
    lxw_format* negrita = workbook_add_format(wb);
    format_set_bold(negrita);
    // Headers on the third row; the first two stay empty.
    worksheet_write_string(ws, 2, 0, "RFC", nullptr);
    worksheet_write_string(ws, 2, 1, "Razón social", nullptr);
    worksheet_write_string(ws, 2, 3, "Correo", nullptr);  // column C left empty
    worksheet_write_string(ws, 3, 0, " ORL0505057K2 ", nullptr);
    // libxlsxwriter takes rich text as a nullptr-terminated array of format/text pieces; the
    // const_cast is needed only because the struct field is char*.
    lxw_rich_string_tuple a{negrita, const_cast<char*>("Compañía ")};
    lxw_rich_string_tuple b{nullptr, const_cast<char*>("Peñón")};
    lxw_rich_string_tuple* trozos[] = {&a, &b, nullptr};
    worksheet_write_rich_string(ws, 3, 1, trozos, nullptr);
    worksheet_write_string(ws, 3, 3, "a@b.mx", nullptr);
    // A whole number stored as a double is expected back as "5512345678", with no decimal part or
    // exponent.
    worksheet_write_number(ws, 3, 4, 5512345678.0, nullptr);
    worksheet_write_number(ws, 3, 5, 0.25, nullptr);
    lxw_datetime dia{2026, 7, 12, 0, 0, 0};
    worksheet_write_datetime(ws, 3, 6, &dia, fecha);
    worksheet_write_boolean(ws, 3, 7, 1, nullptr);
    // The formula's stored result 2 is what the reader is expected to return; nothing is
    // evaluated.
    worksheet_write_formula_num(ws, 3, 8, "=1+1", nullptr, 2);
    worksheet_write_formula_str(ws, 3, 9, "=\"x\"&\"y\"", nullptr, "xy");
    // Without this call the first sheet, "Notas", would be active and its text would be read
    // instead.
    worksheet_activate(ws);
    // The file exists on disk only after workbook_close succeeds.
    ASSERT_EQ(workbook_close(wb), LXW_NO_ERROR);

    const TablaImportada t = leer_tabla(ruta);
    EXPECT_EQ(t.encabezados, (QStringList{QStringLiteral("RFC"), QStringLiteral("Razón social"), QString(),
                                          QStringLiteral("Correo")}));
    ASSERT_EQ(t.filas.size(), 1u);
    EXPECT_EQ(t.filas[0],
              (QStringList{ORL, QStringLiteral("Compañía Peñón"), QString(), QStringLiteral("a@b.mx"),
                           QStringLiteral("5512345678"), QStringLiteral("0.25"), QStringLiteral("12/07/2026"),
                           QStringLiteral("VERDADERO"), QStringLiteral("2"), QStringLiteral("xy")}));
}

// Runs Debian's Python (which sees python3-openpyxl) on a script.
void python(const QString& script, const QStringList& args) {
    // The script is passed inline with -c, and its arguments follow it. On a nonzero exit code,
    // the failure shows stdout and stderr together.
    const Resultado r = ejecutar(python_del_sistema(), QStringList{QStringLiteral("-c"), script} + args);
    ASSERT_EQ(r.codigo, 0) << (r.salida + r.errores).toStdString();
}

// wb.active = 1 makes the second sheet active, and the header sits on row 2. openpyxl stores the
// formula in H3 without a computed result, so that cell yields nothing and the row ends at the
// boolean with seven cells. A datetime keeps its time part, and the uppercase .XLSM extension is
// accepted as a workbook.
TEST_F(Destinatarios, LibroDeOpenpyxlConSegundaHojaActiva) {
    const QString ruta = m_datos.ruta(QStringLiteral("openpyxl.XLSM"));
    python(QStringLiteral(R"(
import sys, datetime, openpyxl
wb = openpyxl.Workbook()
wb.active.title = "Primera"
wb.active["A1"] = "no es esta"
ws = wb.create_sheet("Clientes")
ws["A2"] = "RFC"; ws["B2"] = "Nombre"; ws["D2"] = "Correo"
ws["A3"] = "TRA0908214M1"; ws["B3"] = "Transportes Ñandú"; ws["D3"] = "TRA@tra.mx"
ws["E3"] = 12.5; ws["F3"] = datetime.datetime(2026, 7, 12, 13, 30); ws["G3"] = False; ws["H3"] = "=1+2"
wb.active = 1
wb.save(sys.argv[1])
)"),
           {ruta});
    const TablaImportada t = leer_tabla(ruta);
    EXPECT_EQ(t.encabezados,
              (QStringList{QStringLiteral("RFC"), QStringLiteral("Nombre"), QString(), QStringLiteral("Correo")}));
    ASSERT_EQ(t.filas.size(), 1u);
    EXPECT_EQ(t.filas[0],
              (QStringList{TRA, QStringLiteral("Transportes Ñandú"), QString(), QStringLiteral("TRA@tra.mx"),
                           QStringLiteral("12.5"), QStringLiteral("12/07/2026 13:30:00"), QStringLiteral("FALSO")}));
}

// A package put together by hand: inline and rich strings with phonetic runs,
// cells without references, absolute relationship targets, and a sheet part
// that is too large once uncompressed.
const char* const PAQUETE = R"(
import sys, zipfile
ruta, hoja_grande = sys.argv[1], sys.argv[2] == "1"
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships"'
hoja = ('<worksheet %s><sheetData>'
        '<row r="1"><c t="inlineStr"><is><t>RFC</t></is></c><c t="inlineStr"><is><r><t>Raz</t></r><r><t xml:space="preserve">on </t></r><rPh><t>X</t></rPh><r><t>social</t></r></is></c></row>'
        '<row><c t="str"><f>A9</f><v>MOVL820314JT5</v></c><c r="C2" t="e"><v>#N/A</v></c></row>'
        '</sheetData></worksheet>') % ns
if hoja_grande:
    hoja = hoja.replace('<sheetData>', '<sheetData>' + ' ' * (51 * 1024 * 1024))
with zipfile.ZipFile(ruta, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="/libro/principal.xml"/></Relationships>')
    z.writestr('libro/principal.xml', '<workbook %s><sheets><sheet name="H" sheetId="1" r:id="rId7"/></sheets></workbook>' % ns)
    z.writestr('libro/_rels/principal.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId7" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="/hojas/h.xml"/></Relationships>')
    z.writestr('hojas/h.xml', hoja)
)";

// The test expects the package to read even though [Content_Types].xml declares nothing. The sheet
// is reached through absolute targets and relationship id rId7. The header joins "Raz", "on " and
// "social" and leaves out the phonetic rPh text. In the second row, the first cell has no
// reference and takes column A from its cached formula value, while "C2" puts the error text in
// column C and leaves B empty.
TEST_F(Destinatarios, PaqueteHechoAManoYParteDemasiadoGrande) {
    const QString ruta = m_datos.ruta(QStringLiteral("mano.xlsx"));
    python(QString::fromUtf8(PAQUETE), {ruta, QStringLiteral("0")});
    const TablaImportada t = leer_tabla(ruta);
    EXPECT_EQ(t.encabezados, (QStringList{QStringLiteral("RFC"), QStringLiteral("Razon social")}));
    ASSERT_EQ(t.filas.size(), 1u);
    EXPECT_EQ(t.filas[0], (QStringList{MOVL, QString(), QStringLiteral("#N/A")}));

    // The second script run pads the sheet with 51 MiB of spaces. This compresses to little inside
    // the zip but goes past the 50 MB limit on one part once uncompressed.
    const QString bomba = m_datos.ruta(QStringLiteral("bomba.xlsx"));
    python(QString::fromUtf8(PAQUETE), {bomba, QStringLiteral("1")});
    // try/catch is used instead of EXPECT_THROW so the message can be checked for the limit it
    // names.
    try {
        leer_tabla(bomba);
        FAIL() << "se leyó una parte de más de 50 MB";
    } catch (const ErrorTabla& e) {
        EXPECT_TRUE(e.mensaje().contains(QStringLiteral("50 MB"))) << e.what();
    }
}

// "Correo" at 0 and "CORREO ELECTRÓNICO" at 1 could both be email, and the leftmost, 0, wins. "
// R.F.C. " with spaces and dots maps to rfc, "copia oculta" maps to cco, and "Cliente" at 4 and
// "Otra" at 5 are left out.
TEST(Mapeo, GanaLaColumnaMasALaIzquierdaYCadaEncabezadoDaUnCampo) {
    const MapeoColumnas m =
        sugerir_mapeo({QStringLiteral("Correo"), QStringLiteral("CORREO ELECTRÓNICO"), QStringLiteral("Nombre"),
                       QStringLiteral(" R.F.C. "), QStringLiteral("Cliente"), QStringLiteral("Otra"),
                       QStringLiteral("CC"), QStringLiteral("copia oculta")});
    EXPECT_EQ(m, (MapeoColumnas{{QStringLiteral("email"), 0},
                                {QStringLiteral("razon_social"), 2},
                                {QStringLiteral("rfc"), 3},
                                {QStringLiteral("cc"), 6},
                                {QStringLiteral("cco"), 7}}));
}

// In messages the header counts as row 1, so these rows are numbered 2 to 7. Rows may be shorter
// than the header, and their missing cells count as empty. Row 7 repeats TRA in lowercase with
// empty cells.
TablaImportada tabla_de_prueba() {
    TablaImportada t;
    t.encabezados = {QStringLiteral("RFC"), QStringLiteral("Nombre"), QStringLiteral("Correo"), QStringLiteral("CC"),
                     QStringLiteral("CCO")};
    t.filas = {
        {ORL, QString(), QStringLiteral("Nuevo@Orlesa.mx")},
        {QStringLiteral("no-es-rfc")},
        {QString(), QStringLiteral("Sin RFC")},
        {TRA, QStringLiteral("Transportes Ra")},
        {MOVL, QString(), QStringLiteral("m@x.mx; n@x.mx"), QStringLiteral("cc@x.mx"), QStringLiteral("oc@x.mx")},
        {TRA.toLower(), QString(), QString()},
    };
    return t;
}

// Without registering new clients: ORL takes the row's lowercased address in place of its stored
// one but keeps its catalogue copy. MOVL is not in the catalogue but has addresses, so it is kept
// with its RFC as the name. Both TRA rows lack an address and are reported, and nothing is written
// to the catalogue.
TEST_F(Destinatarios, TablaSinDarDeAlta) {
    const auto t = tabla_de_prueba();
    const auto [dest, problemas, creados, rechazados] = desde_tabla(t, sugerir_mapeo(t.encabezados));
    EXPECT_EQ(creados, 0);
    EXPECT_TRUE(rechazados.empty());
    EXPECT_EQ(problemas, (QStringList{
                             QStringLiteral("Fila 3: RFC inválido o vacío ('no-es-rfc')."),
                             QStringLiteral("Fila 4: RFC inválido o vacío ('')."),
                             QStringLiteral("Fila 5: TRA0908214M1 no está en el catálogo y la fila no trae correo."),
                             QStringLiteral("Fila 7: TRA0908214M1 no está en el catálogo y la fila no trae correo."),
                         }));
    ASSERT_EQ(dest.size(), 2u);
    EXPECT_EQ(dest[0].cliente_id, std::optional<qint64>(m_orl));
    EXPECT_EQ(dest[0].razon_social, QStringLiteral("ORLESA SA DE CV"));
    EXPECT_EQ(dest[0].correos, QStringList{QStringLiteral("nuevo@orlesa.mx")});
    EXPECT_EQ(dest[0].cc, QStringList{QStringLiteral("conta@orlesa.mx")});
    EXPECT_EQ(dest[1].razon_social, MOVL);
    EXPECT_EQ(dest[1].correos, (QStringList{QStringLiteral("m@x.mx"), QStringLiteral("n@x.mx")}));
    EXPECT_EQ(dest[1].cco, QStringList{QStringLiteral("oc@x.mx")});
    EXPECT_FALSE(cliente(TRA).has_value());
}

TEST_F(Destinatarios, TablaDandoDeAltaCreaCadaRfcUnaVez) {
    const auto t = tabla_de_prueba();
    // With registration on, TRA and MOVL are each created once although TRA appears in two rows.
    // Both TRA rows then become recipients even without an address, so only the two RFC problems
    // remain. Recipients follow row order: ORL, TRA, MOVL, TRA.
    const auto [dest, problemas, creados, rechazados] = desde_tabla(t, sugerir_mapeo(t.encabezados), true);
    EXPECT_EQ(creados, 2);
    EXPECT_TRUE(rechazados.empty());
    EXPECT_EQ(problemas.size(), 2);
    ASSERT_EQ(dest.size(), 4u);
    EXPECT_EQ(dest[1].rfc, TRA);
    EXPECT_TRUE(dest[1].correos.isEmpty());
    EXPECT_TRUE(dest[1].cliente_id.has_value());
    EXPECT_EQ(dest[2].cc, QStringList{QStringLiteral("cc@x.mx")});
    // Row 7 reuses the client that row 5 created instead of creating a second one.
    EXPECT_EQ(dest[3].cliente_id, dest[1].cliente_id);
    const auto movl = cliente(MOVL);
    ASSERT_TRUE(movl.has_value());
    // With no name in its row, MOVL is stored with its RFC as its name.
    EXPECT_EQ(movl->razon_social, MOVL);
    // The copy columns the user mapped are kept with the new client, each in its role.
    EXPECT_EQ(movl->correos(RolContacto::PARA), (QStringList{QStringLiteral("m@x.mx"), QStringLiteral("n@x.mx")}));
    EXPECT_EQ(movl->correos(RolContacto::CC), QStringList{QStringLiteral("cc@x.mx")});
    EXPECT_EQ(movl->correos(RolContacto::CCO), QStringList{QStringLiteral("oc@x.mx")});
    // TRA takes its name from row 5, the first row that carries one.
    EXPECT_EQ(cliente(TRA)->razon_social, QStringLiteral("Transportes Ra"));
}

// A row with any bad address is left out whole, whether the bad address is in the main column or a
// copy column. Each such row is named in problemas and listed in correos_rechazados with its row,
// RFC, field, text and reason.
TEST_F(Destinatarios, FilaConCorreoRotoSeDejaFueraYSeNombra) {
    TablaImportada t;
    t.encabezados = {QStringLiteral("RFC"), QStringLiteral("Nombre"), QStringLiteral("Correo"), QStringLiteral("CC")};
    t.filas = {
        {TRA, QStringLiteral("Transportes Ra"), QStringLiteral("juan.perez@empresa")},
        {MOVL, QStringLiteral("Luis Mora"), QStringLiteral("m@movl.mx"), QStringLiteral("socio@movl,com")},
        // A catalogue client: its stored address must not stand in for the broken one.
        {ORL, QString(), QStringLiteral("pagos@orlesa")},
        {QStringLiteral("BUE010101AB1"), QStringLiteral("Bueno"), QStringLiteral("b@bueno.mx")},
    };
    // Both modes run on the same database; SCOPED_TRACE labels failures with the mode. Only the
    // good row may create a client, so creados is 1 only when registration is on.
    for (const bool alta : {false, true}) {
        SCOPED_TRACE(alta);
        const ResultadoTabla r = desde_tabla(t, sugerir_mapeo(t.encabezados), alta);
        EXPECT_EQ(r.problemas,
                  (QStringList{
                      QStringLiteral("Fila 2: TRA0908214M1 se dejó fuera porque el correo 'juan.perez@empresa' no es "
                                     "una dirección de correo válida (al dominio le falta la terminación, como .com "
                                     "o .mx)."),
                      QStringLiteral("Fila 3: MOVL820314JT5 se dejó fuera porque la copia (CC) 'socio@movl,com' no "
                                     "es una dirección de correo válida (lleva una coma donde va un punto)."),
                      QStringLiteral("Fila 4: ORL0505057K2 se dejó fuera porque el correo 'pagos@orlesa' no es una "
                                     "dirección de correo válida (al dominio le falta la terminación, como .com o "
                                     ".mx)."),
                  }));
        ASSERT_EQ(r.correos_rechazados.size(), 3u);
        const CorreoRechazadoEnFila& cc = r.correos_rechazados[1];
        EXPECT_EQ(cc.fila, 3);
        EXPECT_EQ(cc.rfc, MOVL);
        EXPECT_EQ(cc.campo, QStringLiteral("cc"));
        EXPECT_EQ(cc.texto, QStringLiteral("socio@movl,com"));
        EXPECT_EQ(cc.motivo, QStringLiteral("lleva una coma donde va un punto"));
        ASSERT_EQ(r.destinatarios.size(), 1u);
        EXPECT_EQ(r.destinatarios[0].rfc, QStringLiteral("BUE010101AB1"));
        EXPECT_EQ(r.creados, alta ? 1 : 0);
        EXPECT_FALSE(cliente(TRA).has_value());
        EXPECT_FALSE(cliente(MOVL).has_value());
        // ORL's stored main address stays unchanged after its row is rejected.
        EXPECT_EQ(cliente(ORL)->correos(RolContacto::PARA), QStringList{QStringLiteral("pagos@orlesa.mx")});
    }
}

// A pasted line with a bad address is dropped. It does not fall back to ORL's catalogue address.
// Its message omits the field label that table messages use.
TEST_F(Destinatarios, LineaPegadaConCorreoRotoNoTomaLosDelCatalogo) {
    const auto [dest, problemas] =
        desde_texto_pegado(QStringLiteral("ORL0505057K2, Orlesa, pagos@orlesa,mx\n"
                                          "TRA0908214M1, Transportes Ra, tra@tra.mx"));
    EXPECT_EQ(problemas, QStringList{QStringLiteral("Línea 1: ORL0505057K2 se dejó fuera porque 'pagos@orlesa,mx' no "
                                                    "es una dirección de correo válida (lleva una coma donde va un "
                                                    "punto).")});
    ASSERT_EQ(dest.size(), 1u);
    EXPECT_EQ(dest[0].rfc, TRA);
}

// The trigger makes inserting MOVL fail partway through the import. TRA comes before MOVL in the
// rows, and the test expects it to be absent afterwards, so clients created before the failure are
// not kept.
TEST_F(Destinatarios, TablaQueFallaAMitadNoDejaClientesCreados) {
    session_scope([](Sesion& s) {
        s.conexion().exec(
            "CREATE TRIGGER prueba_falla BEFORE INSERT ON cliente WHEN NEW.rfc = 'MOVL820314JT5' "
            "BEGIN SELECT RAISE(ABORT, 'falla de prueba'); END");
    });
    const auto t = tabla_de_prueba();
    // The error is expected as ErrorTessivo.
    EXPECT_THROW(desde_tabla(t, sugerir_mapeo(t.encabezados), true), ErrorTessivo);
    EXPECT_FALSE(cliente(TRA).has_value());
}

}  // namespace

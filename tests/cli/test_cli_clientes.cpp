// tessivo-cli clientes importar, run as a real process on a real data folder.
#include "app/data/db.h"
#include "app/data/repos.h"
#include "tests/support/entorno.h"
#include "tests/support/procesos.h"

#include <gtest/gtest.h>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// Drives the clientes word of the command-line program as a child process on the fixture's data
// folder, and checks both what it prints and what it stored. Each test writes a CSV into the data
// folder with csv, runs the program through correr, which puts the clientes word first, and then
// reads stored clients back in this process with cliente. Exit codes follow one pattern
// throughout: 0 for a finished import, 1 when the file cannot be read or its columns cannot be
// mapped, and 2 for a malformed command line.
struct Salida {
    int codigo = -1;
    QString out;
    QString err;
};

class CliClientes : public ConDatos {
protected:
    Salida correr(const QStringList& args) {
        const Resultado r = tessivo_cli(QStringList{QStringLiteral("clientes")} + args);
        return {r.codigo, r.salida, r.errores};
    }
    // Writes the text as UTF-8 into the data folder and returns the full path. A failed open is
    // recorded as a test failure but does not stop the test, which then runs on a missing file.
    QString csv(const QString& nombre, const QString& texto) {
        const QString ruta = m_datos.ruta(nombre);
        QFile f(ruta);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(texto.toUtf8());
        return ruta;
    }
    // Looks the RFC up through the repository in this process rather than through the program, so
    // a match shows the import really stored it. An empty optional means no client with that RFC
    // exists. init_db runs first on every call.
    static std::optional<Cliente> cliente(const QString& rfc) {
        init_db();
        return session_lectura([&](Sesion& s) { return ClienteRepo(s).por_rfc(rfc); });
    }
};

// The header is row 1, so 'malo' is reported as row 3. Of the four data rows only ORL (row 2) and
// TRA (row 4) are created. 'malo' is refused, and the second ORL line repeats an RFC already
// taken, so the count is 2 and the first razón social is kept.
TEST_F(CliClientes, ImportaLosRfcNuevosYMuestraLosProblemas) {
    const QString ruta = csv(QStringLiteral("clientes.csv"),
                             QStringLiteral("Registro federal de contribuyentes;Razón social;Correo electrónico\n"
                                            "ORL0505057K2;Orlesa SA de CV;Pagos@Orlesa.mx\n"
                                            "malo;Nadie;x@y.mx\n"
                                            "TRA0908214M1;;\n"
                                            "ORL0505057K2;Otra vez;\n"));
    const Salida s = correr({QStringLiteral("importar"), ruta});
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
    EXPECT_TRUE(s.out.contains(QStringLiteral("Clientes creados: 2"))) << s.out.toStdString();
    EXPECT_TRUE(s.out.contains(QStringLiteral("Fila 3: RFC inválido o vacío ('malo')."))) << s.out.toStdString();
    const auto orl = cliente(QStringLiteral("ORL0505057K2"));
    ASSERT_TRUE(orl.has_value());
    EXPECT_EQ(orl->razon_social, QStringLiteral("Orlesa SA de CV"));
    // The mixed-case address is stored lower-cased.
    EXPECT_EQ(orl->correos(), QStringList{QStringLiteral("pagos@orlesa.mx")});
    // TRA's razón social column was empty, so its RFC is stored in its place.
    EXPECT_EQ(cliente(QStringLiteral("TRA0908214M1"))->razon_social, QStringLiteral("TRA0908214M1"));
}

// Row 2's address has no dot in its domain, and row 3's CC column has a comma where a dot belongs.
// Either bad address keeps its whole client out, while row 4 is created. That gives 1 created, 2
// problems and 2 rejected addresses.
TEST_F(CliClientes, CorreosRotosSeNombranPorFilaYNoSeGuardan) {
    const QString ruta = csv(QStringLiteral("rotos.csv"), QStringLiteral("RFC;Nombre;Correo;CC\n"
                                                                         "ORL0505057K2;Orlesa;juan.perez@empresa;\n"
                                                                         "MOVL820314JT5;Luis;l@mora.mx;a@b,com\n"
                                                                         "TRA0908214M1;Transportes;t@tra.mx;\n"));
    const Salida texto = correr({QStringLiteral("importar"), ruta});
    ASSERT_EQ(texto.codigo, 0) << texto.err.toStdString();
    EXPECT_TRUE(
        texto.out.contains(QStringLiteral("Clientes creados: 1\nProblemas: 2\nFila 2: ORL0505057K2 se dejó "
                                          "fuera porque el correo 'juan.perez@empresa' no es una dirección")))
        << texto.out.toStdString();
    EXPECT_TRUE(texto.out.contains(QStringLiteral("Correos rechazados: 2")));
    EXPECT_FALSE(cliente(QStringLiteral("ORL0505057K2")).has_value());
    EXPECT_FALSE(cliente(QStringLiteral("MOVL820314JT5")).has_value());

    // The same file again, as JSON: the sound row is already in, the broken ones still refused.
    const Salida s = correr({QStringLiteral("importar"), ruta, QStringLiteral("--json")});
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
    // QJsonObject returns its keys in sorted order, which is why the expected list is
    // alphabetical.
    const QJsonObject o = QJsonDocument::fromJson(s.out.toUtf8()).object();
    EXPECT_EQ(o.keys(), (QStringList{"clientes_creados", "correos_rechazados", "filas_leidas", "problemas"}));
    // The second run reads the same 3 data rows again. TRA already exists, so nothing is created,
    // while both broken rows are reported again.
    EXPECT_EQ(o[QStringLiteral("filas_leidas")].toInt(), 3);
    EXPECT_EQ(o[QStringLiteral("clientes_creados")].toInt(), 0);
    EXPECT_EQ(o[QStringLiteral("problemas")].toArray().size(), 2);
    const QJsonArray rechazados = o[QStringLiteral("correos_rechazados")].toArray();
    ASSERT_EQ(rechazados.size(), 2);
    // Entry 1 is the CC address of row 3. Compact output with sorted keys makes this byte-for-byte
    // comparison exact.
    EXPECT_EQ(QJsonDocument(rechazados[1].toObject()).toJson(QJsonDocument::Compact),
              QStringLiteral(R"({"campo":"cc","correo":"a@b,com","fila":3,"motivo":"lleva una coma donde va un )"
                             R"(punto","rfc":"MOVL820314JT5"})")
                  .toUtf8());
}

// The headers Clave and Contacto are not recognised, so without a mapping the program exits 1 and
// tells the user how to name the RFC column. The indexes given with --columna count from 0.
TEST_F(CliClientes, ColumnasIndicadasAMano) {
    const QString ruta = csv(QStringLiteral("raro.csv"), QStringLiteral("Clave,Contacto\nMOVL820314JT5,m@movl.mx\n"));
    const Salida sin = correr({QStringLiteral("importar"), ruta});
    EXPECT_EQ(sin.codigo, 1);
    EXPECT_TRUE(sin.err.contains(QStringLiteral("--columna rfc=N"))) << sin.err.toStdString();

    const Salida con = correr({QStringLiteral("importar"), ruta, QStringLiteral("--columna"), QStringLiteral("rfc=0"),
                               QStringLiteral("--columna"), QStringLiteral("email=1")});
    ASSERT_EQ(con.codigo, 0) << con.err.toStdString();
    EXPECT_TRUE(con.out.contains(QStringLiteral("Clientes creados: 1")));
    EXPECT_EQ(cliente(QStringLiteral("MOVL820314JT5"))->correos(), QStringList{QStringLiteral("m@movl.mx")});
}

TEST_F(CliClientes, ErroresDeUsoYDeLectura) {
    // Exit 2 marks a bad command line: no action, no file, or an unknown field name in --columna.
    // The last case gives 2 rather than the 1 of an unreadable file, even though a.csv does not
    // exist either.
    EXPECT_EQ(correr({}).codigo, 2);
    EXPECT_EQ(correr({QStringLiteral("importar")}).codigo, 2);
    EXPECT_EQ(correr({QStringLiteral("importar"), QStringLiteral("a.csv"), QStringLiteral("--columna"),
                      QStringLiteral("telefono=2")})
                  .codigo,
              2);
    // A path that is well formed but points to no file is a read failure, so it exits 1.
    const Salida falta = correr({QStringLiteral("importar"), m_datos.ruta(QStringLiteral("no-existe.xlsx"))});
    EXPECT_EQ(falta.codigo, 1);
    EXPECT_TRUE(falta.err.startsWith(QStringLiteral("No se pudo leer: "))) << falta.err.toStdString();
}

}  // namespace

// Imports one client and then exports the catalogue. The program adds .xlsx to the bare name and
// prints the path it wrote on standard output.
TEST_F(CliClientes, ExportaElCatalogoQueSeImporto) {
    const QString origen =
        csv(QStringLiteral("c.csv"), QStringLiteral("RFC,Razon social,Email\n"
                                                    "ORL0505057K2,Orlesa SA de CV,pagos@orlesa.mx\n"));
    ASSERT_EQ(correr({QStringLiteral("importar"), origen}).codigo, 0);
    const Salida s = correr({QStringLiteral("exportar"), m_datos.ruta(QStringLiteral("catalogo"))});
    ASSERT_EQ(s.codigo, 0) << s.err.toStdString();
    const QString escrito = s.out.trimmed();
    EXPECT_EQ(escrito, m_datos.ruta(QStringLiteral("catalogo.xlsx")));
    // An independent reader sees the client in the workbook.
    const QString celdas = python(QStringLiteral("import openpyxl,sys\n"
                                                 "ws=openpyxl.load_workbook(sys.argv[1]).active\n"
                                                 "print('|'.join(str(c.value) for r in ws.iter_rows() for c in r))"),
                                  {escrito})
                               .salida;
    EXPECT_TRUE(celdas.contains(QStringLiteral("ORL0505057K2"))) << celdas.toStdString();
    EXPECT_TRUE(celdas.contains(QStringLiteral("Orlesa SA de CV")));

    // exportar with no target path is a usage error.
    EXPECT_EQ(correr({QStringLiteral("exportar")}).codigo, 2);
}

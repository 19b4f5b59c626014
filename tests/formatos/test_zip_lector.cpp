// The one bounded ZIP reader that packages and workbooks share: what an
// archive declares is not trusted, limits hold per entry and per archive,
// and every failure says which entry it was.
#include "app/formatos/zip_lector.h"
#include "tests/support/entorno.h"
#include "tests/support/procesos.h"

#include <QFile>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// Archives made by Python's zipfile; `tipo` chooses the shape.
const char* const ARCHIVOS = R"PY(
import struct, sys, warnings, zipfile
ruta, tipo = sys.argv[1], sys.argv[2]
MAX = int(sys.argv[3]) if len(sys.argv) > 3 else 0
with zipfile.ZipFile(ruta, "w", zipfile.ZIP_DEFLATED) as z:
    if tipo == "miente":
        # 3 MB of blanks whose central directory claims 100 bytes.
        z.writestr("grande.xml", b" " * (3 << 20))
    elif tipo == "suma":
        # Three entries of 2 MB each: 6 MB in all.
        for n in ("a", "b", "c"):
            z.writestr(n, b"0" * (2 << 20))
    elif tipo == "muchas":
        # One entry more than allowed.
        z.writestr("plantillas.json", b'{"plantillas": [{"nombre": "x"}]}')
        for i in range(MAX):
            z.writestr("assets/%d" % i, b"", zipfile.ZIP_STORED)
    elif tipo == "tope":
        # Exactly as many entries as allowed, the last name twice.
        for i in range(MAX - 2):
            z.writestr("e%d" % i, str(i), zipfile.ZIP_STORED)
        z.writestr("Doble", b"uno")
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            z.writestr("Doble", b"dos")
    else:
        z.writestr("xl/Workbook.xml", b"<workbook/>")
        z.writestr("datos.txt", b"contenido que se va a estropear " * 64)
datos = bytearray(open(ruta, "rb").read())
if tipo == "miente":
    i = datos.rfind(b"PK\x01\x02")
    struct.pack_into("<I", datos, i + 24, 100)
elif tipo == "normal":
    pass
elif tipo == "danado":
    # One byte of datos.txt's deflated stream changed: its checksum no longer holds.
    i = datos.find(b"PK\x03\x04", datos.find(b"datos.txt") - 40)
    largo_nombre, largo_extra = struct.unpack_from("<HH", datos, i + 26)
    inicio = i + 30 + largo_nombre + largo_extra
    datos[inicio + 5] ^= 0x01
open(ruta, "wb").write(datos)
)PY";

// Builds each archive shape by running the embedded script into the test's data folder.
// zip::MAX_ENTRADAS always goes as the third argument, so the "tope" and "muchas" archives are
// sized from the reader's own bound.
class LectorZip : public ConDatos {
protected:
    // Returns the path "<tipo>.zip". If the script fails, its stderr is reported but the path is
    // still returned, so the test goes on to fail when opening it.
    QString archivo(const char* tipo) {
        const QString ruta = m_datos.ruta(QString::fromLatin1(tipo) + QStringLiteral(".zip"));
        const Resultado r =
            python(QString::fromUtf8(ARCHIVOS), {ruta, QString::fromLatin1(tipo), QString::number(zip::MAX_ENTRADAS)});
        EXPECT_EQ(r.codigo, 0) << r.errores.toStdString();
        return ruta;
    }
};

}  // namespace

// The "miente" archive's central directory claims 100 bytes for a 3 MB entry. The reader must
// count the bytes it actually inflates rather than trust the declared size.
TEST_F(LectorZip, ElTamanoDeclaradoFalsoSeDescubreAlLeer) {
    zip::Lector z(archivo("miente"));
    try {
        // The limit is 1 MB against 3 MB inflated. The throw can only come from counting output,
        // because the declared 100 bytes would pass.
        z.leer(QStringLiteral("grande.xml"), 1 * zip::MB);
        ADD_FAILURE() << "se leyó entero";
    } catch (const zip::ErrorZip& e) {
        EXPECT_EQ(e.tipo(), zip::ErrorZip::Tipo::Excedido);
        EXPECT_EQ(e.entrada(), QStringLiteral("grande.xml"));
        EXPECT_EQ(e.limite(), 1 * zip::MB);
    }
    // Within its limit the same entry is read whole.
    zip::Lector otro(m_datos.ruta(QStringLiteral("miente.zip")));
    // A fresh reader on the same file, with 4 MB of room, gets the true 3 MB back.
    EXPECT_EQ(otro.leer(QStringLiteral("grande.xml"), 4 * zip::MB).size(), 3 * zip::MB);
}

TEST_F(LectorZip, ElTopeDelArchivoCuentaLoDeclaradoYLoLeido) {
    const QString ruta = archivo("suma");
    // Declared 6 MB against a 5 MB cap: refused on opening, for the archive as a whole.
    try {
        // The second argument is the cap for the whole archive. Three declared entries of 2 MB
        // exceed 5 MB, so the constructor throws, and entrada() is empty because no single entry
        // is blamed.
        zip::Lector z(ruta, 5 * zip::MB);
        ADD_FAILURE() << "abierto";
    } catch (const zip::ErrorZip& e) {
        EXPECT_EQ(e.tipo(), zip::ErrorZip::Tipo::Excedido);
        EXPECT_TRUE(e.entrada().isEmpty());
        EXPECT_EQ(e.limite(), 5 * zip::MB);
    }
    // Without a cap every entry is read.
    zip::Lector libre(ruta, std::nullopt);
    // std::nullopt removes the archive cap. The 3 MB limit still applies to each read, and every 2
    // MB entry passes it.
    for (const QString& n : libre.nombres()) EXPECT_EQ(libre.leer(n, 3 * zip::MB).size(), 2 * zip::MB);
}

TEST_F(LectorZip, BuscaSinDistinguirMayusculasYNombraLaEntradaDanada) {
    const QString ruta = archivo("danado");
    zip::Lector z(ruta);
    // buscar finds a name regardless of case and returns the spelling stored in the archive.
    EXPECT_EQ(z.buscar(QStringLiteral("xl/Workbook.xml")), QStringLiteral("xl/Workbook.xml"));
    EXPECT_EQ(z.buscar(QStringLiteral("XL/workbook.XML")), QStringLiteral("xl/Workbook.xml"));
    // A prefix of a stored name does not match: lookups compare whole names.
    EXPECT_FALSE(z.buscar(QStringLiteral("xl/workbook.xm")));
    // contiene is case-sensitive, unlike buscar, so the upper-case spelling is absent.
    EXPECT_FALSE(z.contiene(QStringLiteral("XL/workbook.XML")));
    // The other entry of the damaged archive still reads, so the damage stays confined to
    // datos.txt.
    EXPECT_EQ(z.leer(QStringLiteral("xl/Workbook.xml"), zip::MB), QByteArray("<workbook/>"));
    try {
        // The flipped byte in datos.txt's deflated data must be reported as Danado, with the
        // entry's name.
        z.leer(QStringLiteral("datos.txt"), zip::MB);
        ADD_FAILURE() << "leido";
    } catch (const zip::ErrorZip& e) {
        EXPECT_EQ(e.tipo(), zip::ErrorZip::Tipo::Danado);
        EXPECT_EQ(e.entrada(), QStringLiteral("datos.txt"));
    }

    // A plain text file with no ZIP structure at all, which the constructor must refuse as NoEsZip
    // with a detail.
    QFile texto(m_datos.ruta(QStringLiteral("no.zip")));
    ASSERT_TRUE(texto.open(QIODevice::WriteOnly));
    texto.write("esto no es un ZIP");
    texto.close();
    try {
        zip::Lector no(texto.fileName());
        ADD_FAILURE() << "abierto";
    } catch (const zip::ErrorZip& e) {
        EXPECT_EQ(e.tipo(), zip::ErrorZip::Tipo::NoEsZip);
        EXPECT_FALSE(e.detalle().isEmpty());
    }
}

// Names are indexed once: an archive at the entry bound opens and every name
// is found; one past it is refused on opening, before any name is read.
TEST_F(LectorZip, LasEntradasTienenTopeYSeBuscanPorIndice) {
    // The archive holds exactly MAX_ENTRADAS entries: MAX_ENTRADAS - 2 numbered ones plus two
    // named "Doble".
    zip::Lector z(archivo("tope"));
    ASSERT_EQ(z.nombres().size(), zip::MAX_ENTRADAS);
    // Every numbered name is looked up, exactly and in upper case, which exercises the index over
    // all entries.
    for (qint64 i = 0; i < zip::MAX_ENTRADAS - 2; ++i) {
        const QString n = QStringLiteral("e%1").arg(i);
        ASSERT_TRUE(z.contiene(n)) << i;
        ASSERT_EQ(z.buscar(n.toUpper()), n) << i;
    }
    // With 9,998 numbered entries (e0 to e9997), e9997 is the last one, and its content is its own
    // number.
    EXPECT_EQ(z.leer(QStringLiteral("e9997"), zip::MB), QByteArray("9997"));
    // Of two equal names the first is the one read, as before.
    EXPECT_EQ(z.leer(QStringLiteral("Doble"), zip::MB), QByteArray("uno"));
    EXPECT_EQ(z.buscar(QStringLiteral("DOBLE")), QStringLiteral("Doble"));
    // e9998 is one past the last numbered name, so it is absent.
    EXPECT_FALSE(z.contiene(QStringLiteral("e9998")));
    // A name that merely starts with an existing one does not match.
    EXPECT_FALSE(z.buscar(QStringLiteral("e99970")));

    try {
        // One manifest plus MAX_ENTRADAS empty entries makes one entry too many. The constructor
        // refuses it as Demasiadas and counts 10,001 against 10,000 in the message.
        zip::Lector muchas(archivo("muchas"));
        ADD_FAILURE() << "abierto";
    } catch (const zip::ErrorZip& e) {
        EXPECT_EQ(e.tipo(), zip::ErrorZip::Tipo::Demasiadas);
        EXPECT_EQ(e.limite(), zip::MAX_ENTRADAS);
        EXPECT_EQ(e.mensaje(), QStringLiteral("muchas.zip tiene 10001 entradas; el máximo es 10000."));
    }
}

/*
 * Tests for exporting, reading and applying template packages (.tvpl) and configuration packages
 * (.tvcfg). ZIPs are built and inspected with Python's zipfile through the `python` test helper,
 * so entry names, sizes and header fields can be set to exactly what a test needs, and exported
 * files are checked by a reader other than the application's own. Each `Paquetes` test starts with
 * a database initialised in SetUp. Template tests follow export, then `leer`, then `aplicar`, and
 * check the bounds on entry count and uncompressed size. Configuration tests follow `exportar`,
 * `leer`, `resumen` and `aplicar`, and check range checks and that a failed apply changes nothing.
 */
#include "app/config.h"
#include "app/core/aviso.h"
#include "app/core/firma.h"
#include "app/core/settings.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/io/paquete_configuracion.h"
#include "app/io/paquete_plantillas.h"
#include "tests/support/entorno.h"
#include "tests/support/procesos.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <cmath>
#include <memory>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// A 1x1 PNG; its exact bytes matter only for the digest.
const QByteArray PNG = QByteArray::fromBase64(
    "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==");

QString uri_png() { return QStringLiteral("data:image/png;base64,") + QString::fromLatin1(PNG.toBase64()); }

// Writes a ZIP with Python's zipfile, entry names taken verbatim. `entradas`
// is a JSON object name → text, or name → {"ceros": n} for n zero bytes.
void zip_python(const QString& ruta, const QJsonObject& entradas) {
    // Entries with a dict value are streamed in 1 MiB blocks of zeros with zip64 forced. The block
    // count is `ceros // len(bloque)`, so sizes are whole MiB: `15 << 20` writes 15 blocks. Text
    // entries are written with `writestr` and ZIP_DEFLATED. Building a ZipInfo from the raw name
    // keeps names such as "assets/../../evil.png" or a leading "/" exactly as given.
    const char* codigo = R"PY(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    for nombre, valor in json.loads(sys.argv[2]).items():
        if isinstance(valor, dict):
            with z.open(zipfile.ZipInfo(nombre), "w", force_zip64=True) as f:
                bloque = bytes(1 << 20)
                for _ in range(valor["ceros"] // len(bloque)):
                    f.write(bloque)
        else:
            z.writestr(zipfile.ZipInfo(nombre), valor.encode("utf-8"), zipfile.ZIP_DEFLATED)
)PY";
    // The path and the compact JSON of `entradas` go in as argv[1] and argv[2]. Because this
    // helper returns void, a failing ASSERT_EQ leaves only the helper, and the test carries on
    // with a missing or partial file.
    const Resultado r = python(QString::fromUtf8(codigo),
                               {ruta, QString::fromUtf8(QJsonDocument(entradas).toJson(QJsonDocument::Compact))});
    ASSERT_EQ(r.codigo, 0) << r.errores.toStdString();
}

// Entry names and manifest of a package, read by Python.
QJsonObject zip_leido(const QString& ruta, const QString& manifiesto) {
    // Prints one JSON object: every entry name in archive order, whether all entries use deflate,
    // and the named manifest decoded as UTF-8. A missing manifest makes `z.read` raise, which
    // gives a nonzero exit code.
    const char* codigo = R"PY(
import json, sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    print(json.dumps({"nombres": z.namelist(),
                      "deflate": all(i.compress_type == zipfile.ZIP_DEFLATED for i in z.infolist()),
                      "manifiesto": z.read(sys.argv[2]).decode("utf-8")}))
)PY";
    const Resultado r = python(QString::fromUtf8(codigo), {ruta, manifiesto});
    // EXPECT is used rather than ASSERT because this helper returns a value. On failure the output
    // does not parse, so an empty object comes back and the caller's own checks fail.
    EXPECT_EQ(r.codigo, 0) << r.errores.toStdString();
    return QJsonDocument::fromJson(r.salida.toUtf8()).object();
}

QString json_compacto(const QJsonObject& o) {
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Fixture for every package test. It builds on ConDatos, whose `m_datos` supplies the temporary
// data folder that the tests use for paths.
class Paquetes : public ConDatos {
protected:
    // The database at db_path() is initialised before each test, so repositories and services can
    // read and write from the first statement.
    void SetUp() override { init_db(db_path()); }

    // Stores a template with fixed extras: category "Mensual", a subject that uses `periodo`,
    // required docs CSF and OPINION_SAT, detected variable `periodo`, and free attachments on. It
    // returns what `PlantillaRepo::guardar` returns. Tests compare this returned object with what
    // a package gives back.
    static Plantilla guardar(const QString& nombre, const QString& cuerpo) {
        return session_scope([&](Sesion& s) {
            Plantilla p;
            p.nombre = nombre;
            p.categoria = QStringLiteral("Mensual");
            p.asunto = QStringLiteral("Documentos de {{ periodo }}");
            p.cuerpo_html = cuerpo;
            p.fijar_docs_requeridos({TipoDoc::CSF, TipoDoc::OPINION_SAT});
            p.fijar_variables_detectadas({QStringLiteral("periodo")});
            p.adjuntos_libres = true;
            return PlantillaRepo(s).guardar(p);
        });
    }

    // Every file under the data folder's parent that is not under the data folder.
    QStringList fuera_de_datos() const {
        // Lists only files directly in the parent of the data folder whose names match "evil*" or
        // "x.png". With NoIteratorFlags, subfolders are not entered, so nothing inside the data
        // folder itself is listed.
        QStringList r;
        const QString padre = QFileInfo(m_datos.ruta()).path();
        QDirIterator it(padre, {QStringLiteral("evil*"), QStringLiteral("x.png")}, QDir::Files,
                        QDirIterator::NoIteratorFlags);
        while (it.hasNext()) r << it.next();
        return r;
    }
};

}  // namespace

TEST_F(Paquetes, PlantillasIdaYVueltaConImagenCompartida) {
    const QString partida = QString::fromLatin1(PNG.toBase64()).insert(20, QLatin1Char('\n'));
    const Plantilla a = guardar(QStringLiteral("Aviso ñandú"), QStringLiteral("<p>Hola</p><IMG alt=\"logo\" SRC=\"") +
                                                                   uri_png() + QStringLiteral("\">"));
    const Plantilla b = guardar(QStringLiteral("Recordatorio"),
                                QStringLiteral("<img src=\"") + uri_png() +
                                    QStringLiteral("\" width=\"10\"><img src=\"data:image/png;base64,") + partida +
                                    QStringLiteral("\"><img src=\"tvpl:ausente.png\">"));

    const QString ruta = paquete_plantillas::exportar({a, b}, m_datos.ruta(QStringLiteral("salida/plantillas.zip")));
    EXPECT_EQ(ruta, m_datos.ruta(QStringLiteral("salida/plantillas.tvpl")));

    const QJsonObject z = zip_leido(ruta, QStringLiteral("plantillas.json"));
    const QJsonArray nombres = z[QStringLiteral("nombres")].toArray();
    ASSERT_EQ(nombres.size(), 2);  // the manifest first, then one asset for the shared image
    EXPECT_EQ(nombres[0].toString(), QStringLiteral("plantillas.json"));
    // An asset name is "assets/" plus 16 lowercase hex digits plus ".png". Identical image bytes
    // in two templates share it.
    EXPECT_TRUE(nombres[1].toString().contains(QRegularExpression(QStringLiteral("^assets/[0-9a-f]{16}\\.png$"))));
    EXPECT_TRUE(z[QStringLiteral("deflate")].toBool());
    const QString texto_manifiesto = z[QStringLiteral("manifiesto")].toString();
    EXPECT_TRUE(texto_manifiesto.contains(QStringLiteral("\"Aviso ñandú\"")));  // not escaped
    EXPECT_TRUE(
        texto_manifiesto.startsWith(QStringLiteral("{\n  \"esquema\": 1,\n  \"generado_por\": \"Envio Tessivo ")));
    const QJsonObject m = QJsonDocument::fromJson(texto_manifiesto.toUtf8()).object();
    const QJsonObject p0 = m[QStringLiteral("plantillas")].toArray()[0].toObject();
    // Every exported template object carries exactly nine keys.
    EXPECT_EQ(p0.keys().size(), 9);
    EXPECT_TRUE(p0[QStringLiteral("cuerpo_html")].toString().contains(
        QStringLiteral("SRC=\"tvpl:") + nombres[1].toString().mid(7) + QStringLiteral("\"")));
    EXPECT_EQ(p0[QStringLiteral("docs_requeridos")].toArray().toVariantList(), (QVariantList{"CSF", "OPINION_SAT"}));
    EXPECT_EQ(p0[QStringLiteral("variables_detectadas")].toArray().toVariantList(), QVariantList{"periodo"});

    const auto leidas = paquete_plantillas::leer(ruta);
    ASSERT_EQ(leidas.size(), 2u);
    EXPECT_EQ(leidas[0].nombre, a.nombre);
    EXPECT_EQ(leidas[0].cuerpo_html, a.cuerpo_html);
    // Reading puts the shared image back as a data URI. The newline-split URI and
    // "tvpl:ausente.png", which has no asset, come back unchanged.
    EXPECT_EQ(leidas[1].cuerpo_html, b.cuerpo_html);  // split data and the unknown reference unchanged
    EXPECT_EQ(leidas[0].categoria, QStringLiteral("Mensual"));
    EXPECT_EQ(leidas[0].docs_requeridos, (std::vector<TipoDoc>{TipoDoc::CSF, TipoDoc::OPINION_SAT}));
    // `guardar` never sets `incluir_firma`, yet the template read back reports it as true.
    EXPECT_TRUE(leidas[0].incluir_firma);
    EXPECT_TRUE(leidas[0].adjuntos_libres);

    // Names that exist: duplicated by default, replaced or skipped on request.
    auto r = paquete_plantillas::aplicar(leidas);
    EXPECT_EQ(r.creadas, 2);
    EXPECT_EQ(r.reemplazadas, 0);
    EXPECT_TRUE(r.avisos.isEmpty()) << r.avisos.join(QLatin1Char('\n')).toStdString();
    r = paquete_plantillas::aplicar(leidas, {{QStringLiteral("Aviso ñandú"), QStringLiteral("reemplazar")},
                                             {QStringLiteral("Recordatorio"), QStringLiteral("cancelar")}});
    EXPECT_EQ(r.creadas, 0);
    EXPECT_EQ(r.reemplazadas, 1);
    session_lectura([&](Sesion& s) {
        // This `r` is a repository and shadows the result `r` of the enclosing test inside the
        // lambda.
        PlantillaRepo r(s);
        const auto copia = r.por_nombre(QStringLiteral("Aviso ñandú (2)"));
        ASSERT_TRUE(copia.has_value());
        // A copy made on import starts at version 1 and carries the package's body and variables.
        EXPECT_EQ(copia->version, 1);
        EXPECT_EQ(copia->variables_detectadas(), QStringList{QStringLiteral("periodo")});
        EXPECT_EQ(copia->cuerpo_html, a.cuerpo_html);
        EXPECT_EQ(r.por_nombre(QStringLiteral("Aviso ñandú"))->version, 2);
        EXPECT_TRUE(r.por_nombre(QStringLiteral("Recordatorio (2)")).has_value());
        EXPECT_FALSE(r.por_nombre(QStringLiteral("Recordatorio (3)")).has_value());
    });
}

// Imported templates get their variables worked out from what they carry
// now, also when they replace one; a template that does not validate is
// still stored, and the caller is told which one and why.
TEST_F(Paquetes, PlantillasImportadasSeRevisanYSusVariablesSeRecalculan) {
    // An existing "Mensual" that uses `razon_social`. After it is replaced, that variable must be
    // gone from its detected list.
    guardar(QStringLiteral("Mensual"), QStringLiteral("<p>{{ razon_social }}</p>"));
    auto importada = [](const char* nombre, const char* asunto, const char* cuerpo) {
        PlantillaImportada p;
        p.nombre = QString::fromUtf8(nombre);
        p.asunto = QString::fromUtf8(asunto);
        p.cuerpo_html = QString::fromUtf8(cuerpo);
        return p;
    };
    // Package order is kept in the warnings. "Rota" has an `if` that never closes in its body.
    // "Asunto roto" breaks only its subject. "Desconocida" uses a variable the application does
    // not know. All five are stored, as 4 created plus 1 replaced.
    const std::vector<PlantillaImportada> paquete{
        importada("Mensual", "Aviso {{ mes }}", "<p>{{ rfc }} {{ anio }}</p>"),
        importada("Nueva", "{{ periodo }}", "<p>{{ contacto }}</p>"),
        importada("Rota", "Hola", "<p>{% if rfc %}sin cerrar</p>"),
        importada("Asunto roto", "{{ rfc ", "<p>bien</p>"),
        importada("Desconocida", "Hola", "<p>{{ rfc }} {{ saldo_pendiente }}</p>"),
    };
    const auto r = paquete_plantillas::aplicar(paquete, {{QStringLiteral("Mensual"), QStringLiteral("reemplazar")}});
    EXPECT_EQ(r.creadas, 4);
    EXPECT_EQ(r.reemplazadas, 1);
    ASSERT_EQ(r.avisos.size(), 3) << r.avisos.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(
        r.avisos[0].startsWith(QStringLiteral("La plantilla «Rota» se importó, pero su cuerpo no es válido: "
                                              "Error de sintaxis en la línea 1")))
        << r.avisos[0].toStdString();
    EXPECT_TRUE(r.avisos[1].startsWith(
        QStringLiteral("La plantilla «Asunto roto» se importó, pero su asunto no es válido: Error de sintaxis")))
        << r.avisos[1].toStdString();
    EXPECT_EQ(r.avisos[2], QStringLiteral("La plantilla «Desconocida» se importó, pero no es válida: La plantilla usa "
                                          "variables que no existen: {{ saldo_pendiente }}"));

    session_lectura([&](Sesion& s) {
        PlantillaRepo repo(s);
        auto variables = [&](const char* nombre) {
            return repo.por_nombre(QString::fromUtf8(nombre))->variables_detectadas();
        };
        // Recomputed from the new subject and body, sorted. Neither the old `razon_social` nor the
        // `periodo` that `guardar` set survives.
        EXPECT_EQ(variables("Mensual"), (QStringList{"anio", "mes", "rfc"}));
        EXPECT_EQ(variables("Nueva"), (QStringList{"contacto", "periodo"}));
        // A subject that does not parse gives no detected variables, even though the body is
        // valid.
        EXPECT_EQ(variables("Asunto roto"), QStringList{});
        // The unknown `saldo_pendiente` is still recorded among the variables of the stored
        // template.
        EXPECT_EQ(variables("Desconocida"), (QStringList{"rfc", "saldo_pendiente"}));
        EXPECT_EQ(repo.por_nombre(QStringLiteral("Rota"))->cuerpo_html, paquete[2].cuerpo_html);
    });
}

// Templates that parse but cannot make a mail (one that compares a list
// doubled 28 times with itself, about 450 bytes; one that nests lists 400
// deep, about 5 KB) are rendered once on import and reported, not left to
// freeze a preview or the sending later.
TEST_F(Paquetes, PlantillasQueNoSePuedenGenerarSeAvisanAlImportar) {
    auto importada = [](const QString& nombre, const QString& cuerpo) {
        PlantillaImportada p;
        p.nombre = nombre;
        p.asunto = QStringLiteral("{{ periodo }}");
        p.cuerpo_html = cuerpo;
        return p;
    };
    const QString bomba = QStringLiteral("{%set a=[a,a]%}").repeated(28) + QStringLiteral("{%if a==a%}x{%endif%}");
    // Binds `a` to 1 first, then wraps it in a list 400 times: 11 + 13 × 400 = 5211 characters of
    // nesting.
    const QString honda = QStringLiteral("{%set a=1%}") + QStringLiteral("{%set a=[a]%}").repeated(400);
    ASSERT_LT(bomba.size(), 500);
    const std::vector<PlantillaImportada> paquete{
        importada(QStringLiteral("Bomba"), bomba),
        importada(QStringLiteral("Honda"), honda),
        importada(QStringLiteral("Buena"), QStringLiteral("<p>{{ razon_social }}</p>")),
    };
    const auto r = paquete_plantillas::aplicar(paquete);
    EXPECT_EQ(r.creadas, 3);
    // "Buena" renders normally, so only two of the three stored templates get a warning.
    ASSERT_EQ(r.avisos.size(), 2) << r.avisos.join(QLatin1Char('\n')).toStdString();
    // Reading `a` before binding it is also an unknown variable: both are said.
    EXPECT_TRUE(
        r.avisos[0].startsWith(QStringLiteral("La plantilla «Bomba» se importó, pero no es válida: La "
                                              "plantilla usa variables que no existen: {{ a }}; además, no se "
                                              "puede generar un correo con ella: La plantilla hace demasiado "
                                              "trabajo")))
        << r.avisos[0].toStdString();
    // "Honda" binds `a` before reading it, so it gets only the rendering warning, not the
    // unknown-variable one.
    EXPECT_TRUE(
        r.avisos[1].startsWith(QStringLiteral("La plantilla «Honda» se importó, pero no se puede generar un "
                                              "correo con ella: La plantilla anida demasiadas listas")))
        << r.avisos[1].toStdString();
    // Stored as they came, like a template with a syntax error.
    session_lectura(
        [&](Sesion& s) { EXPECT_EQ(PlantillaRepo(s).por_nombre(QStringLiteral("Bomba"))->cuerpo_html, bomba); });
}

// 65,000 empty image entries (a 7 MB package) made opening slow with a
// search per name: refused at once by the entry bound.
TEST_F(Paquetes, PaqueteConDemasiadasEntradasSeRechaza) {
    // The manifest holds one template. 65,000 empty stored entries named "assets/<n>/" push the
    // count far past the 10,000 limit in the message.
    const QString ruta = m_datos.ruta(QStringLiteral("muchas.tvpl"));
    const Resultado z = python(QStringLiteral(R"PY(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("plantillas.json", '{"esquema": 1, "plantillas": [{"nombre": "x", "cuerpo_html": "y"}]}')
    for i in range(65000):
        z.writestr("assets/%d/" % i, b"", zipfile.ZIP_STORED)
)PY"),
                               {ruta});
    ASSERT_EQ(z.codigo, 0) << z.errores.toStdString();
    // If `leer` returns, the test records a failure. An exception of another type is not caught
    // here and fails the test through GoogleTest.
    try {
        paquete_plantillas::leer(ruta);
        ADD_FAILURE() << "aceptado";
    } catch (const ErrorPaquete& e) {
        EXPECT_EQ(
            e.mensaje(),
            QStringLiteral("El paquete muchas.tvpl tiene demasiados archivos (el máximo es 10000); no se importa."));
    }
}

// One 15 MB image referred to six times (once by one template, five times by
// the next) would take 240 MB once put back (a deflated package of this kind
// weighs a few kilobytes): refused in Spanish, before the second body is built.
TEST_F(Paquetes, ImagenRepetidaQueCreceDemasiadoSeRechaza) {
    // `15 << 20` is 15,728,640 bytes, below the 20 MB per-entry limit that "grande.tvpl" hits.
    // Only the bound on the total size once images are put back can refuse this package.
    const QString ruta = m_datos.ruta(QStringLiteral("eco.tvpl"));
    const QString img = QStringLiteral("<img src=\"tvpl:eco.png\">");
    // One template refers to the image once and the second refers to it five times, six references
    // in total to a single entry.
    zip_python(ruta, {{QStringLiteral("plantillas.json"),
                       json_compacto({{QStringLiteral("plantillas"),
                                       QJsonArray{QJsonObject{{QStringLiteral("cuerpo_html"), img}},
                                                  QJsonObject{{QStringLiteral("cuerpo_html"), img.repeated(5)}}}}})},
                      {QStringLiteral("assets/eco.png"), QJsonObject{{QStringLiteral("ceros"), 15 << 20}}}});
    try {
        paquete_plantillas::leer(ruta);
        ADD_FAILURE() << "aceptado";
    } catch (const ErrorPaquete& e) {
        EXPECT_EQ(e.mensaje(), QStringLiteral("El paquete eco.tvpl no se puede importar: sus plantillas ocupan más de "
                                              "200 MB con las imágenes puestas."));
    }
}

TEST_F(Paquetes, PlantillasLecturaDeManifiestosYAssets) {
    // Writes a package under the data folder and returns its path.
    auto paquete = [&](const QString& nombre, const QJsonObject& entradas) {
        const QString ruta = m_datos.ruta(nombre);
        zip_python(ruta, entradas);
        return ruta;
    };
    // "esquema" is written only when a value is given. Calling with none tests a manifest that
    // lacks the key.
    auto manifiesto = [](const QJsonArray& plantillas, const QJsonValue& esquema = QJsonValue::Undefined) {
        QJsonObject m{{QStringLiteral("plantillas"), plantillas}};
        if (!esquema.isUndefined()) m[QStringLiteral("esquema")] = esquema;
        return json_compacto(m);
    };
    // Carries mixed input types: an unknown kind "XYZ", a number for a boolean, a string for a
    // boolean, and two image references with different extensions.
    const QJsonObject una{
        {QStringLiteral("nombre"), QStringLiteral("Uno")},
        {QStringLiteral("docs_requeridos"),
         QJsonArray{QStringLiteral("CSF"), QStringLiteral("XYZ"), QStringLiteral("DESCONOCIDO")}},
        {QStringLiteral("incluir_firma"), 0},
        {QStringLiteral("adjuntos_libres"), QStringLiteral("si")},
        {QStringLiteral("cuerpo_html"), QStringLiteral("<img src=\"tvpl:foto.JPG\"><img src=\"tvpl:raro.bin\">")}};

    // Without "esquema", with defaults, kinds filtered, images put back by extension.
    const auto leidas = paquete_plantillas::leer(
        paquete(QStringLiteral("a.tvpl"), {{QStringLiteral("plantillas.json"), manifiesto({una, QJsonObject{}})},
                                           {QStringLiteral("assets/foto.JPG"), QStringLiteral("jpg")},
                                           {QStringLiteral("assets/raro.bin"), QStringLiteral("bin")}}));
    ASSERT_EQ(leidas.size(), 2u);
    // "XYZ" is dropped while "DESCONOCIDO" is kept as a kind, and order is preserved.
    EXPECT_EQ(leidas[0].docs_requeridos, (std::vector<TipoDoc>{TipoDoc::CSF, TipoDoc::DESCONOCIDO}));
    // The number 0 reads as false and the non-empty string "si" reads as true.
    EXPECT_FALSE(leidas[0].incluir_firma);
    EXPECT_TRUE(leidas[0].adjuntos_libres);
    // "foto.JPG" becomes image/jpeg despite the uppercase extension. "raro.bin", with no image
    // extension, becomes image/png. Each payload is the entry's text encoded in base64.
    EXPECT_EQ(leidas[0].cuerpo_html, QStringLiteral("<img src=\"data:image/jpeg;base64,anBn\"><img "
                                                    "src=\"data:image/png;base64,Ymlu\">"));
    // An empty template object falls back to the name "Sin nombre" and version 1.
    EXPECT_EQ(leidas[1].nombre, QStringLiteral("Sin nombre"));
    EXPECT_EQ(leidas[1].version, 1);

    struct Caso {
        const char* archivo;
        QJsonObject entradas;
        QString mensaje;  // exact, or the start of the message when it ends in "*"
    };
    // The schema cases show that 2 and 1.5 are both above the supported 1, and 1.5 is quoted as
    // written. The other cases cover an empty list, a missing manifest, JSON that does not finish,
    // a root that is not an object, a "plantillas" that is not a list and an "esquema" given as
    // text.
    const std::vector<Caso> casos{
        {"esquema2.tvpl",
         {{QStringLiteral("plantillas.json"), manifiesto({una}, 2)}},
         QStringLiteral(
             "El paquete usa el esquema 2 y esta versión solo entiende hasta el 1. Actualice la aplicación.")},
        {"esquema15.tvpl",
         {{QStringLiteral("plantillas.json"), manifiesto({una}, 1.5)}},
         QStringLiteral(
             "El paquete usa el esquema 1.5 y esta versión solo entiende hasta el 1. Actualice la aplicación.")},
        {"vacio.tvpl",
         {{QStringLiteral("plantillas.json"), manifiesto({}, 1)}},
         QStringLiteral("El paquete no contiene ninguna plantilla.")},
        {"sin.tvpl",
         {{QStringLiteral("otro.json"), QStringLiteral("{}")}},
         QStringLiteral("El paquete no contiene plantillas.json; puede estar corrupto.")},
        {"roto.tvpl",
         {{QStringLiteral("plantillas.json"), QStringLiteral("{\"plantillas\": [")}},
         QStringLiteral("plantillas.json está dañado: *")},
        {"lista.tvpl",
         {{QStringLiteral("plantillas.json"), QStringLiteral("[1, 2]")}},
         QStringLiteral("plantillas.json no tiene la forma esperada: no es un objeto.")},
        {"forma.tvpl",
         {{QStringLiteral("plantillas.json"), QStringLiteral("{\"plantillas\": {\"nombre\": \"x\"}}")}},
         QStringLiteral("plantillas.json no tiene la forma esperada: \"plantillas\" no es una lista.")},
        {"esquema_texto.tvpl",
         {{QStringLiteral("plantillas.json"), QStringLiteral("{\"esquema\": \"1\"}")}},
         QStringLiteral("plantillas.json no tiene la forma esperada: \"esquema\" no es un número.")},
        // 21 MB of zeros deflate to a few kilobytes: refused by size, not read whole.
        {"grande.tvpl",
         {{QStringLiteral("plantillas.json"), manifiesto({una}, 1)},
          {QStringLiteral("assets/foto.png"), QJsonObject{{QStringLiteral("ceros"), 21 << 20}}}},
         QStringLiteral(
             "El paquete grande.tvpl no se puede importar: assets/foto.png ocupa más de 20 MB sin comprimir.")},
    };
    for (const Caso& c : casos) {
        const QString ruta = paquete(QString::fromLatin1(c.archivo), c.entradas);
        try {
            paquete_plantillas::leer(ruta);
            ADD_FAILURE() << c.archivo << " fue aceptado";
        } catch (const ErrorPaquete& e) {
            // `chopped(1)` removes the trailing "*" so the rest is used as a prefix. The JSON
            // parser's own wording after it is not fixed by this test.
            if (c.mensaje.endsWith(QLatin1Char('*')))
                EXPECT_TRUE(e.mensaje().startsWith(c.mensaje.chopped(1))) << e.mensaje().toStdString();
            else
                EXPECT_EQ(e.mensaje(), c.mensaje) << c.archivo;
        }
    }

    // Not a ZIP, and a path that does not exist.
    QFile texto(m_datos.ruta(QStringLiteral("nota.tvpl")));
    ASSERT_TRUE(texto.open(QIODevice::WriteOnly));
    texto.write("esto no es un zip");
    texto.close();
    try {
        paquete_plantillas::leer(texto.fileName());
        ADD_FAILURE();
    } catch (const ErrorPaquete& e) {
        // For a file that exists, the message names only the file, not its folder.
        EXPECT_EQ(e.mensaje(), QStringLiteral("nota.tvpl no es un paquete de plantillas válido (no es un ZIP)."));
    }
    try {
        paquete_plantillas::leer(m_datos.ruta(QStringLiteral("no_esta.tvpl")));
        ADD_FAILURE();
    } catch (const ErrorPaquete& e) {
        // For a missing file, the message carries the full path as it was passed.
        EXPECT_EQ(e.mensaje(), QStringLiteral("No existe el archivo ") + m_datos.ruta(QStringLiteral("no_esta.tvpl")));
    }
}

TEST_F(Paquetes, NombresDeEntradaPeligrososNoSonRutas) {
    const QString ruta = m_datos.ruta(QStringLiteral("trampa.tvpl"));
    // The body asks for "evil.png". The two traversal-style entries must not be written anywhere
    // on disk.
    zip_python(ruta, {{QStringLiteral("plantillas.json"),
                       json_compacto({{QStringLiteral("plantillas"),
                                       QJsonArray{QJsonObject{{QStringLiteral("cuerpo_html"),
                                                               QStringLiteral("<img src=\"tvpl:evil.png\">")}}}}})},
                      {QStringLiteral("assets/../../evil.png"), QStringLiteral("a")},
                      {QStringLiteral("/tmp/evil_absoluto.png"), QStringLiteral("b")}});
    const auto leidas = paquete_plantillas::leer(ruta);
    ASSERT_EQ(leidas.size(), 1u);
    // Matched by its last component only, and kept in memory.
    EXPECT_EQ(leidas[0].cuerpo_html, QStringLiteral("<img src=\"data:image/png;base64,YQ==\">"));
    EXPECT_TRUE(fuera_de_datos().isEmpty()) << fuera_de_datos().join(QLatin1Char(' ')).toStdString();
    EXPECT_FALSE(QFileInfo::exists(QStringLiteral("/tmp/evil_absoluto.png")));

    // A configuration package whose image name carries folder parts, plus an
    // entry that tries to climb out: the image lands in the signature folder.
    const QString cfg = m_datos.ruta(QStringLiteral("trampa.tvcfg"));
    // The manifest names "../../evil.png", and an extra entry climbs out of "firma/".
    zip_python(cfg, {{QStringLiteral("configuracion.json"),
                      json_compacto({{QStringLiteral("firma"),
                                      QJsonObject{{QStringLiteral("archivo"), QStringLiteral("../../evil.png")}}}})},
                     {QStringLiteral("firma/evil.png"), QString::fromLatin1(PNG.toBase64())},
                     {QStringLiteral("firma/../../evil2.png"), QStringLiteral("c")}});
    const ConfiguracionImportada c = paquete_configuracion::leer(cfg);
    // Only the last component of the name given in the manifest is kept.
    EXPECT_EQ(c.firma_nombre, QStringLiteral("evil.png"));
    const QStringList hecho = paquete_configuracion::aplicar(c);
    // `aplicar` returns one line per part applied, and the signature line carries the stored file
    // name.
    EXPECT_TRUE(hecho.contains(QStringLiteral("Firma del correo (evil.png)")));
    EXPECT_TRUE(QFileInfo(QDir(firma_dir()).filePath(QStringLiteral("evil.png"))).isFile());
    EXPECT_TRUE(fuera_de_datos().isEmpty()) << fuera_de_datos().join(QLatin1Char(' ')).toStdString();

    // An image whose extension the signature refuses is never written.
    const QString exe = m_datos.ruta(QStringLiteral("exe.tvcfg"));
    zip_python(
        exe,
        {{QStringLiteral("configuracion.json"),
          json_compacto({{QStringLiteral("firma"), QJsonObject{{QStringLiteral("archivo"), QStringLiteral("x.sh")}}}})},
         {QStringLiteral("firma/x.sh"), QStringLiteral("echo")}});
    // `leer` accepts the package. The refusal of the ".sh" extension comes from `aplicar`, as
    // ErrorFirma, before anything is written.
    EXPECT_THROW(paquete_configuracion::aplicar(paquete_configuracion::leer(exe)), ErrorFirma);
    EXPECT_FALSE(QFileInfo::exists(QDir(firma_dir()).filePath(QStringLiteral("x.sh"))));
}

TEST_F(Paquetes, TamanoDeclaradoFalsoSeDetectaAlLeer) {
    // The central directory claims 100 bytes; the deflated manifest holds 11 MB.
    const char* codigo = R"PY(
import struct, sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w") as z:
    zi = zipfile.ZipInfo("plantillas.json")
    zi.compress_type = zipfile.ZIP_DEFLATED
    with z.open(zi, "w") as f:
        f.write(b'{"plantillas": [' + b" " * (11 << 20) + b"]}")
datos = bytearray(open(sys.argv[1], "rb").read())
i = datos.rfind(b"PK\x01\x02")
struct.pack_into("<I", datos, i + 24, 100)
open(sys.argv[1], "wb").write(datos)
)PY";
    const QString ruta = m_datos.ruta(QStringLiteral("miente.tvpl"));
    const Resultado r = python(QString::fromUtf8(codigo), {ruta});
    ASSERT_EQ(r.codigo, 0) << r.errores.toStdString();
    try {
        paquete_plantillas::leer(ruta);
        ADD_FAILURE() << "aceptado";
    } catch (const ErrorPaquete& e) {
        EXPECT_EQ(
            e.mensaje(),
            QStringLiteral(
                "El paquete miente.tvpl no se puede importar: plantillas.json ocupa más de 10 MB sin comprimir."));
    }
}

TEST_F(Paquetes, ConfiguracionPasaDeUnaCarpetaDeDatosAOtra) {
    Ajustes a = SettingsService().cargar();
    a.smtp.proveedor = ProveedorCorreo::GOOGLE_WORKSPACE;
    a.smtp.host = QStringLiteral("smtp.despacho.mx");
    a.smtp.puerto = 465;
    a.smtp.seguridad = QStringLiteral("SSL");
    a.smtp.usuario = QStringLiteral("envios@despacho.mx");
    a.smtp.remitente = QString();
    a.smtp.autenticacion = AutenticacionSMTP::OAUTH2;
    a.smtp.oauth2.proveedor = ProveedorOAuth2::MICROSOFT;
    a.smtp.oauth2.client_id = QStringLiteral("0f1e2d3c-aaaa-bbbb-cccc-123456789abc");
    a.smtp.oauth2.tenant = QStringLiteral("despacho.onmicrosoft.com");
    a.vigencia[TipoDoc::CSF] = ReglaVigencia{45, true, 0.5};
    a.limites.pausa_segundos = 3.5;
    a.limites.tope_por_lote = 120;
    SettingsService().guardar(a);
    const QString png = m_datos.ruta(QStringLiteral("logo firma.png"));
    {
        QFile f(png);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(PNG);
    }
    FirmaService().establecer(png);
    FirmaService().fijar_ancho(400);
    FirmaService().activar(false);
    AvisoService().guardar(QStringLiteral("Aviso"), QStringLiteral("Texto del aviso"), false);

    const QString ruta = paquete_configuracion::exportar(m_datos.ruta(QStringLiteral("respaldo.json")));
    EXPECT_EQ(ruta, m_datos.ruta(QStringLiteral("respaldo.tvcfg")));
    const QJsonObject z = zip_leido(ruta, QStringLiteral("configuracion.json"));
    EXPECT_EQ(z[QStringLiteral("nombres")].toArray().toVariantList(),
              (QVariantList{"configuracion.json", "firma/logo firma.png"}));
    const QJsonObject m = QJsonDocument::fromJson(z[QStringLiteral("manifiesto")].toString().toUtf8()).object();
    EXPECT_EQ(m[QStringLiteral("smtp")].toObject().keys(),
              (QStringList{"autenticacion", "host", "nombre_visible", "oauth2", "proveedor", "puerto", "remitente",
                           "responder_a", "seguridad", "tiempo_espera", "usuario"}));
    EXPECT_EQ(m[QStringLiteral("smtp")].toObject()[QStringLiteral("oauth2")].toObject().keys(),
              (QStringList{"client_id", "proveedor", "tenant"}));
    EXPECT_FALSE(z[QStringLiteral("manifiesto")].toString().contains(QStringLiteral("password")));
    EXPECT_EQ(m[QStringLiteral("vigencia")].toObject().keys().size(), 4);

    // A second computer: another data folder with its own database.
    auto otra = std::make_unique<CarpetaDatosTemporal>();
    init_db(db_path());
    const ConfiguracionImportada c = paquete_configuracion::leer(ruta);
    // `resumen` gives one line per part, with the image size in whole kilobytes, so a PNG this
    // small shows "0 KB".
    EXPECT_EQ(c.resumen(), (QStringList{QStringLiteral("Servidor de correo: smtp.despacho.mx:465 (SSL), remitente sin "
                                                       "definir, proveedor Google Workspace"),
                                        QStringLiteral("Inicio de sesión con cuenta Microsoft 365 (OAuth2), aplicación "
                                                       "0f1e2d3c-aaaa-bbbb-cccc-123456789abc"),
                                        QStringLiteral("Reglas de vigencia de 4 tipo(s) de documento"),
                                        QStringLiteral("Límites de envío: pausa de 3.5 s, tope de 120 por lote"),
                                        QStringLiteral("Firma del correo: logo firma.png (0 KB)"),
                                        QStringLiteral("Aviso de confidencialidad")}));
    // `aplicar` reports the server, rules and limits as one line, plus the signature and the
    // notice.
    EXPECT_EQ(paquete_configuracion::aplicar(c),
              (QStringList{QStringLiteral("Servidor de correo, reglas de vigencia y límites de envío"),
                           QStringLiteral("Firma del correo (logo firma.png)"),
                           QStringLiteral("Aviso de confidencialidad")}));

    const Ajustes b = SettingsService().cargar();
    EXPECT_EQ(b.smtp.proveedor, ProveedorCorreo::GOOGLE_WORKSPACE);
    EXPECT_EQ(b.smtp.host, QStringLiteral("smtp.despacho.mx"));
    EXPECT_EQ(b.smtp.puerto, 465);
    EXPECT_EQ(b.smtp.usuario, QStringLiteral("envios@despacho.mx"));
    EXPECT_EQ(b.smtp.autenticacion, AutenticacionSMTP::OAUTH2);
    EXPECT_EQ(b.smtp.oauth2.client_id, QStringLiteral("0f1e2d3c-aaaa-bbbb-cccc-123456789abc"));
    EXPECT_EQ(b.smtp.oauth2.tenant, QStringLiteral("despacho.onmicrosoft.com"));
    EXPECT_EQ(b.regla(TipoDoc::CSF).dias_maximos, 45);
    EXPECT_TRUE(b.regla(TipoDoc::CSF).bloquea);
    EXPECT_DOUBLE_EQ(b.regla(TipoDoc::CSF).umbral_ambar, 0.5);
    EXPECT_EQ(b.limites.tope_por_lote, 120);
    EXPECT_DOUBLE_EQ(b.limites.pausa_segundos, 3.5);
    const Firma f = FirmaService().cargar();
    EXPECT_FALSE(f.activa);
    EXPECT_EQ(f.ancho_max, 400);
    ASSERT_TRUE(f.ruta.has_value());
    // The imported image is copied into the current firma_dir(), not referred to where it was
    // exported from.
    EXPECT_EQ(QFileInfo(*f.ruta).absolutePath(), QFileInfo(firma_dir()).absoluteFilePath());
    QFile copia(*f.ruta);
    ASSERT_TRUE(copia.open(QIODevice::ReadOnly));
    EXPECT_EQ(copia.readAll(), PNG);
    const Aviso v = AvisoService().cargar();
    EXPECT_EQ(v.titulo, QStringLiteral("Aviso"));
    EXPECT_EQ(v.texto, QStringLiteral("Texto del aviso"));
    EXPECT_FALSE(v.activo);
    // No password is stored for the imported user.
    EXPECT_FALSE(SettingsService().leer_password(b.smtp, QStringLiteral("envios@despacho.mx")).has_value());
    EXPECT_TRUE(paquete_configuracion::nombre_sugerido().startsWith(QStringLiteral("configuracion_tessivo_")));
}

TEST_F(Paquetes, ConfiguracionSinFirmaNiAvisoDejaLoActual) {
    const QString ruta = m_datos.ruta(QStringLiteral("solo.tvcfg"));
    // `dias_maximos` 7.9, an entry "OTRO" whose value is not an object, a port given as text, and
    // an empty signature file name.
    zip_python(
        ruta,
        {{QStringLiteral("configuracion.json"),
          json_compacto({{QStringLiteral("vigencia"),
                          QJsonObject{{QStringLiteral("CSF"), QJsonObject{{QStringLiteral("dias_maximos"), 7.9}}},
                                      {QStringLiteral("OTRO"), 1}}},
                         {QStringLiteral("smtp"), QJsonObject{{QStringLiteral("puerto"), QStringLiteral("2525")}}},
                         {QStringLiteral("firma"), QJsonObject{{QStringLiteral("archivo"), QString()}}}})}});
    const ConfiguracionImportada c = paquete_configuracion::leer(ruta);
    ASSERT_TRUE(c.smtp.has_value());
    EXPECT_EQ(c.smtp->puerto, 2525);
    EXPECT_EQ(c.smtp->seguridad, QStringLiteral("STARTTLS"));
    // With no "proveedor" or "autenticacion" in the smtp section, the OTRO provider and password
    // sign-in are used.
    EXPECT_EQ(c.smtp->proveedor, ProveedorCorreo::OTRO);            // made before providers were offered
    EXPECT_EQ(c.smtp->autenticacion, AutenticacionSMTP::PASSWORD);  // and before accounts could sign in
    EXPECT_FALSE(c.limites.has_value());
    ASSERT_EQ(c.vigencia.size(), 1u);
    // 7.9 becomes 7, and "OTRO" adds no rule.
    EXPECT_EQ(c.vigencia.at(TipoDoc::CSF).dias_maximos, 7);
    EXPECT_FALSE(c.tiene_firma());
    // Only the rules line appears in the summary, even though an smtp section (port only) was read
    // and `aplicar` reports the server.
    EXPECT_EQ(c.resumen(), QStringList{QStringLiteral("Reglas de vigencia de 1 tipo(s) de documento")});
    Ajustes antes = SettingsService().cargar();
    antes.limites.tope_por_lote = 77;
    SettingsService().guardar(antes);
    const Aviso aviso_antes = AvisoService().cargar();
    EXPECT_EQ(paquete_configuracion::aplicar(c),
              QStringList{QStringLiteral("Servidor de correo y reglas de vigencia")});
    const Ajustes despues = SettingsService().cargar();
    EXPECT_EQ(despues.regla(TipoDoc::CSF).dias_maximos, 7);
    // Rules are merged by kind: OPINION_SAT keeps its earlier value.
    EXPECT_EQ(despues.regla(TipoDoc::OPINION_SAT).dias_maximos, antes.regla(TipoDoc::OPINION_SAT).dias_maximos);
    EXPECT_EQ(despues.limites.tope_por_lote, 77);  // the package carries no limits
    EXPECT_EQ(AvisoService().cargar().texto, aviso_antes.texto);

    QFile texto(m_datos.ruta(QStringLiteral("c.tvcfg")));
    ASSERT_TRUE(texto.open(QIODevice::WriteOnly));
    // Starts with the two letters of the ZIP signature but is not a ZIP.
    texto.write("PK no");
    texto.close();
    try {
        paquete_configuracion::leer(texto.fileName());
        ADD_FAILURE();
    } catch (const ErrorConfiguracion& e) {
        // This message spells "configuracion" without the accent.
        EXPECT_EQ(e.mensaje(), QStringLiteral("c.tvcfg no es un paquete de configuracion válido (no es un ZIP)."));
    }
    const QString esquema = m_datos.ruta(QStringLiteral("e.tvcfg"));
    zip_python(esquema, {{QStringLiteral("configuracion.json"), QStringLiteral("{\"esquema\": 3}")}});
    // Schema 3 is above what the reader supports.
    EXPECT_THROW(paquete_configuracion::leer(esquema), ErrorConfiguracion);
    const QString puerto = m_datos.ruta(QStringLiteral("p.tvcfg"));
    zip_python(puerto, {{QStringLiteral("configuracion.json"), QStringLiteral("{\"smtp\": {\"puerto\": [1]}}")}});
    // A port given as an array is refused, unlike the text "2525" above.
    EXPECT_THROW(paquete_configuracion::leer(puerto), ErrorConfiguracion);
}

// Values outside what the settings allow are refused while reading, with the
// field named, and nothing of the package is applied.
TEST_F(Paquetes, ConfiguracionFueraDeRangoSeRechazaNombrandoElCampo) {
    struct Caso {
        const char* seccion;
        const char* campo;
        QJsonValue valor;
        const char* mensaje;
    };
    // Values on both sides of each range. They show that 2e9 prints as an integer, 1e308 prints as
    // "1e+308", and that 0 and -1 sit just below their minimums.
    const Caso casos[] = {
        {"smtp", "puerto", -5, "smtp.puerto vale -5; se admite de 1 a 65535."},
        {"smtp", "puerto", 70000, "smtp.puerto vale 70000; se admite de 1 a 65535."},
        {"smtp", "tiempo_espera", 1, "smtp.tiempo_espera vale 1; se admite de 5 a 300."},
        {"limites", "reintentos", 2e9, "limites.reintentos vale 2000000000; se admite de 0 a 10."},
        {"limites", "pausa_segundos", 1e308, "limites.pausa_segundos vale 1e+308; se admite de 0 a 60."},
        {"limites", "tope_por_lote", 0, "limites.tope_por_lote vale 0; se admite de 1 a 10000."},
        {"limites", "espera_reintento", -1, "limites.espera_reintento vale -1; se admite de 0 a 120."},
        {"limites", "aviso_tamano_mb", 51, "limites.aviso_tamano_mb vale 51; se admite de 1 a 50."},
        {"firma", "ancho_max", 50, "firma.ancho_max vale 50; se admite de 120 a 1200."},
    };
    for (const Caso& c : casos) {
        // Each case gets its own package, named after its field.
        const QString ruta = m_datos.ruta(QStringLiteral("%1.tvcfg").arg(QLatin1String(c.campo)));
        zip_python(ruta, {{QStringLiteral("configuracion.json"),
                           json_compacto({{QString::fromLatin1(c.seccion),
                                           QJsonObject{{QString::fromLatin1(c.campo), c.valor}}}})}});
        try {
            paquete_configuracion::leer(ruta);
            ADD_FAILURE() << c.campo << " aceptado";
        } catch (const ErrorConfiguracion& e) {
            // Every message shares the prefix "configuracion.json trae un valor fuera de rango: ",
            // followed by the field path, the value and the allowed range.
            EXPECT_EQ(e.mensaje(), QStringLiteral("configuracion.json trae un valor fuera de rango: ") +
                                       QString::fromLatin1(c.mensaje));
        }
    }

    // Texts that are not numbers of the range: "nan", a security mode that does not exist.
    const QString nan = m_datos.ruta(QStringLiteral("nan.tvcfg"));
    // The text "nan" in a numeric field is reported as out of the 0.1 to 1 range.
    zip_python(nan, {{QStringLiteral("configuracion.json"),
                      QStringLiteral("{\"vigencia\": {\"CSF\": {\"umbral_ambar\": \"nan\"}}}")}});
    try {
        paquete_configuracion::leer(nan);
        ADD_FAILURE() << "nan aceptado";
    } catch (const ErrorConfiguracion& e) {
        EXPECT_EQ(e.mensaje(),
                  QStringLiteral("configuracion.json trae un valor fuera de rango: vigencia.CSF.umbral_ambar "
                                 "vale nan; se admite de 0.1 a 1."));
    }
    const QString tls = m_datos.ruta(QStringLiteral("tls.tvcfg"));
    zip_python(tls, {{QStringLiteral("configuracion.json"), QStringLiteral("{\"smtp\": {\"seguridad\": \"tls\"}}")}});
    try {
        paquete_configuracion::leer(tls);
        ADD_FAILURE() << "tls aceptado";
    } catch (const ErrorConfiguracion& e) {
        // A security mode not in the list gets the "no válido" wording, which lists the three
        // accepted modes.
        EXPECT_EQ(e.mensaje(), QStringLiteral("configuracion.json trae un valor no válido: smtp.seguridad vale «tls»; "
                                              "se admite STARTTLS, SSL o NINGUNA."));
    }

    // A package built in code is held to the same ranges before anything is stored.
    const Ajustes antes = SettingsService().cargar();
    ConfiguracionImportada mala;
    mala.smtp = ConfigSMTP{};
    mala.smtp->host = QStringLiteral("smtp.otro.mx");
    mala.limites = LimitesEnvio{};
    // A NaN pause, set in code without going through `leer`.
    mala.limites->pausa_segundos = std::nan("");
    EXPECT_THROW(paquete_configuracion::aplicar(mala), ErrorConfiguracion);
    // The host is unchanged, so the check ran before the smtp part was stored.
    EXPECT_EQ(SettingsService().cargar().smtp.host, antes.smtp.host);
}

// Applying is all or nothing: a failure at the last step (the signature folder
// cannot be created) leaves the server, rules and limits as they were. A
// package without some sections leaves those settings alone, and its image
// never replaces another file of the same name.
TEST_F(Paquetes, ConfiguracionSeAplicaEnteraONadaYNoPisaLaFirma) {
    Ajustes a = SettingsService().cargar();
    a.smtp.host = QStringLiteral("smtp.actual.mx");
    a.smtp.usuario = QStringLiteral("yo@actual.mx");
    a.smtp.remitente = QStringLiteral("yo@actual.mx");
    a.limites.tope_por_lote = 321;
    SettingsService().guardar(a);

    const QString paquete = m_datos.ruta(QStringLiteral("completo.tvcfg"));
    // The package sets only host, batch cap and signature image. User, sender and the other limits
    // are not in it.
    zip_python(
        paquete,
        {{QStringLiteral("configuracion.json"),
          json_compacto(
              {{QStringLiteral("smtp"), QJsonObject{{QStringLiteral("host"), QStringLiteral("smtp.nuevo.mx")}}},
               {QStringLiteral("limites"), QJsonObject{{QStringLiteral("tope_por_lote"), 50}}},
               {QStringLiteral("firma"), QJsonObject{{QStringLiteral("archivo"), QStringLiteral("logo.png")}}}})},
         {QStringLiteral("firma/logo.png"), QString::fromLatin1(PNG.toBase64())}});
    const ConfiguracionImportada c = paquete_configuracion::leer(paquete);

    // A file where the signature folder should be: the image cannot be written.
    const QString carpeta_firma = firma_dir();
    // A file is put where the signature folder should be, so creating that folder fails during
    // `aplicar`.
    QDir(carpeta_firma).removeRecursively();
    {
        QFile estorbo(carpeta_firma);
        ASSERT_TRUE(estorbo.open(QIODevice::WriteOnly));
    }
    EXPECT_THROW(paquete_configuracion::aplicar(c), ErrorTessivo);
    Ajustes b = SettingsService().cargar();
    EXPECT_EQ(b.smtp.host, QStringLiteral("smtp.actual.mx"));
    EXPECT_EQ(b.limites.tope_por_lote, 321);
    // The blocking file is removed so the next apply can create the folder.
    ASSERT_TRUE(QFile::remove(carpeta_firma));

    // Another image already called logo.png stays; the package's gets a free name.
    ASSERT_TRUE(QDir().mkpath(firma_dir()));
    {
        QFile otra(QDir(firma_dir()).filePath(QStringLiteral("logo.png")));
        ASSERT_TRUE(otra.open(QIODevice::WriteOnly));
        otra.write("otra imagen");
    }
    // "logo.png" is taken by other bytes, so the image is stored as "logo (2).png" and the
    // existing file stays.
    EXPECT_EQ(paquete_configuracion::aplicar(c), (QStringList{QStringLiteral("Servidor de correo y límites de envío"),
                                                              QStringLiteral("Firma del correo (logo (2).png)")}));
    QFile otra(QDir(firma_dir()).filePath(QStringLiteral("logo.png")));
    ASSERT_TRUE(otra.open(QIODevice::ReadOnly));
    EXPECT_EQ(otra.readAll(), QByteArray("otra imagen"));
    EXPECT_EQ(FirmaService().cargar().nombre(), QStringLiteral("logo (2).png"));
    b = SettingsService().cargar();
    EXPECT_EQ(b.smtp.host, QStringLiteral("smtp.nuevo.mx"));
    EXPECT_EQ(b.limites.tope_por_lote, 50);
    // The same package again finds its own image and writes no third copy.
    paquete_configuracion::aplicar(c);
    EXPECT_FALSE(QFileInfo::exists(QDir(firma_dir()).filePath(QStringLiteral("logo (3).png"))));

    // Only a notice: server, user, sender and limits stay as they are.
    const QString solo_aviso = m_datos.ruta(QStringLiteral("aviso.tvcfg"));
    zip_python(solo_aviso,
               {{QStringLiteral("configuracion.json"),
                 json_compacto({{QStringLiteral("aviso"),
                                 QJsonObject{{QStringLiteral("texto"), QStringLiteral("Confidencial")}}}})}});
    const ConfiguracionImportada s = paquete_configuracion::leer(solo_aviso);
    // A package with only a notice summarises to that one line.
    EXPECT_EQ(s.resumen(), QStringList{QStringLiteral("Aviso de confidencialidad")});
    EXPECT_EQ(paquete_configuracion::aplicar(s), QStringList{QStringLiteral("Aviso de confidencialidad")});
    const Ajustes d = SettingsService().cargar();
    EXPECT_EQ(d.smtp.host, QStringLiteral("smtp.nuevo.mx"));
    EXPECT_EQ(d.smtp.usuario, b.smtp.usuario);
    EXPECT_EQ(d.limites.tope_por_lote, 50);
}

TEST(ResumenConfiguracion, UnServidorConPorcientoSeMuestraTalCual) {
    // The host comes from the package: a "%2" in it must not take the port's place.
    ConfiguracionImportada c;
    c.smtp = ConfigSMTP{};
    // Both "%2" and "%1" in the host must appear literally. Substituting the port or the security
    // mode must not rewrite text already inserted from the package.
    c.smtp->host = QStringLiteral("mail%2.despacho%1.mx");
    c.smtp->puerto = 465;
    c.smtp->seguridad = QStringLiteral("SSL");
    ASSERT_FALSE(c.resumen().isEmpty());
    EXPECT_EQ(c.resumen().front(),
              QStringLiteral("Servidor de correo: mail%2.despacho%1.mx:465 (SSL), remitente sin definir"));
}

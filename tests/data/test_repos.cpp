// Repository rules: search, RFC lookup, contacts, templates, history, settings.
#include "app/config.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "tests/support/datos_prueba.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <sqlite3.h>
#include <QThread>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// Keeps the list order, so comparisons of the result also check how the repository sorted the
// clients.
QStringList rfcs(const std::vector<Cliente>& v) {
    QStringList r;
    for (const auto& c : v) r << c.rfc;
    return r;
}

// Opens its own connection to the current file, outside any session, to write rows the
// repositories would not produce. Each statement commits on its own, and the connection closes on
// return.
void ejecutar(const std::string& sql) {
    SQLite::Database db(db_path().toStdString(), SQLite::OPEN_READWRITE);
    db.exec(sql);
}

// The statements a connection runs, as written (parameters unexpanded).
int anotar_sentencia(unsigned tipo, void* destino, void*, void* sql) {
    if (tipo == SQLITE_TRACE_STMT && sql)
        static_cast<std::vector<std::string>*>(destino)->push_back(static_cast<const char*>(sql));
    return 0;
}

// SQLite's plan of a statement, one line per step.
std::vector<std::string> plan(SQLite::Database& db, const std::string& sql) {
    SQLite::Statement q(db, "EXPLAIN QUERY PLAN " + sql);
    std::vector<std::string> r;
    while (q.executeStep()) r.push_back(q.getColumn(3).getString());
    return r;
}

}  // namespace

class Repos : public ConBase {};

TEST_F(Repos, BusquedaDeClientesYPorRfc) {
    session_scope([](Sesion& s) {
        ClienteRepo r(s);
        // The three clients cover an accented upper-case name, a lower-case name whose alias holds
        // an underscore, and an inactive client.
        r.crear("GODE561231GR8", "ÁRBOLES DEL NORTE");
        Cliente b = r.crear("ABC010203XY9", "abarrotes unidos");
        b.alias = "Tienda_1";
        r.actualizar(b);
        Cliente c = r.crear("XYZ991231AB1", "Zapatería Ñandú");
        c.activo = false;
        r.actualizar(c);
    });
    session_scope([](Sesion& s) {
        ClienteRepo r(s);
        // Ordered by code point: "Z" < "a" < "Á".
        EXPECT_EQ(rfcs(r.listar()), (QStringList{"XYZ991231AB1", "ABC010203XY9", "GODE561231GR8"}));
        // The second argument leaves out inactive clients, so the client saved with activo = false
        // disappears.
        EXPECT_EQ(rfcs(r.listar("", true)), (QStringList{"ABC010203XY9", "GODE561231GR8"}));
        // The search text is trimmed and matched regardless of ASCII case.
        EXPECT_EQ(rfcs(r.listar("  ABARROTES ")), QStringList{"ABC010203XY9"});
        EXPECT_EQ(rfcs(r.listar("norte")), QStringList{"GODE561231GR8"});
        // Accented letters match only in their own case.
        EXPECT_TRUE(r.listar("árboles").empty());
        EXPECT_EQ(rfcs(r.listar("zapatería Ñ")), QStringList{"XYZ991231AB1"});
        EXPECT_TRUE(r.listar("ZAPATERÍA").empty());
        EXPECT_TRUE(r.listar("ñandú").empty());
        // Text that is only blanks counts as no filter at all.
        EXPECT_EQ(r.listar("   ").size(), 3u);
        // % and _ are what the user typed, not wildcards.
        EXPECT_TRUE(r.listar("%").empty());
        // Only the alias contains an underscore, so the match is literal and not a
        // single-character wildcard.
        EXPECT_EQ(rfcs(r.listar("_")), QStringList{"ABC010203XY9"});
        EXPECT_EQ(rfcs(r.listar("tienda_")), QStringList{"ABC010203XY9"});
        EXPECT_TRUE(r.listar("tienda%1").empty());
        EXPECT_TRUE(r.listar("\\").empty());
        // Searching also looks inside the RFC, not only the name and alias.
        EXPECT_EQ(rfcs(r.listar("991231")), QStringList{"XYZ991231AB1"});

        // por_rfc drops the spaces, hyphens and dots and upper-cases the text before comparing, so
        // this finds the first client.
        EXPECT_TRUE(r.por_rfc(" gode-5612.31 gr8 "));
        EXPECT_FALSE(r.por_rfc("nada"));
        EXPECT_EQ(r.contar(), 3);
    });
    // A text that is no valid RFC is looked up trimmed and upper-cased.
    ejecutar(
        "INSERT INTO cliente (rfc, razon_social, activo, campos_extra_json, creado_en, "
        "actualizado_en) VALUES ('RARO', 'x', 1, '{}', '2026-01-01 00:00:00', "
        "'2026-01-01 00:00:00')");
    EXPECT_TRUE(session_scope([](Sesion& s) { return ClienteRepo(s).por_rfc(" raro "); }));
    // crear refuses an RFC that is not valid even though a row with that text exists.
    EXPECT_THROW(session_scope([](Sesion& s) { ClienteRepo(s).crear("RARO", "x"); }), ErrorValor);
    try {
        session_scope([](Sesion& s) { ClienteRepo(s).crear(" mal ", "x"); });
    } catch (const ErrorValor& e) {
        // The message quotes the input exactly as typed, surrounding spaces included.
        EXPECT_EQ(e.mensaje(), "RFC inválido: ' mal '");
    }
}

TEST_F(Repos, ContactosAlCrearYAlCompletar) {
    session_scope([](Sesion& s) {
        ClienteRepo r(s);
        // The name is trimmed. The five addresses are trimmed, compared without letter case and
        // stripped of empty entries, which leaves two contacts: the first is principal and both
        // get the role "para".
        Cliente a = r.crear("GODE561231GR8", "  Ana  ", {"a@x.mx", " a@x.mx ", "", "A@X.MX", "b@x.mx"});
        EXPECT_EQ(a.razon_social, "Ana");
        ASSERT_EQ(a.contactos.size(), 2u);
        EXPECT_TRUE(a.contactos[0].principal);
        EXPECT_FALSE(a.contactos[1].principal);
        EXPECT_EQ(a.contactos[1].rol, "para");
        EXPECT_GT(a.contactos[1].id, 0);

        r.crear("ABC010203XY9", "");
        // The RFC is found regardless of case, and the empty name is filled in with the one given.
        auto [b, creado] = r.crear_o_actualizar("abc010203xy9", "Beta", {"z@x.mx", "m@x.mx"});
        EXPECT_FALSE(creado);
        EXPECT_EQ(b.razon_social, "Beta");
        // correos() returns the two addresses as m then z, not in the order they were passed.
        ASSERT_EQ(b.correos(), (QStringList{"m@x.mx", "z@x.mx"}));
        EXPECT_TRUE(b.contactos[0].principal);
        EXPECT_FALSE(b.contactos[1].principal);
        // An address that is already stored is not added again.
        auto [b2, creado2] = r.crear_o_actualizar("ABC010203XY9", "Otro nombre", {"m@x.mx"});
        EXPECT_FALSE(creado2);
        EXPECT_EQ(b2.contactos.size(), 2u);
        EXPECT_EQ(b2.razon_social, "Beta");  // never overwritten
        // Letter case does not make an address new, in any role; the first spelling stays.
        auto [b3, creado3] = r.crear_o_actualizar("ABC010203XY9", "", {"M@X.MX", "Nueva@x.mx", "nueva@X.MX"},
                                                  {"Z@x.mx", "copia@x.mx"}, {"NUEVA@x.mx", "oculta@x.mx"});
        EXPECT_FALSE(creado3);
        EXPECT_EQ(b3.correos(RolContacto::PARA), (QStringList{"m@x.mx", "z@x.mx", "Nueva@x.mx"}));
        EXPECT_EQ(b3.correos(RolContacto::CC), QStringList{"copia@x.mx"});
        EXPECT_EQ(b3.correos(RolContacto::CCO), QStringList{"oculta@x.mx"});
        EXPECT_FALSE(b3.contactos.back().principal);
        // Reading the client back from the table shows all five contacts were stored: m, z, Nueva,
        // copia and oculta.
        EXPECT_EQ(ClienteRepo(s).por_id(b3.id)->contactos.size(), 5u);
        auto [n, nuevo] = r.crear_o_actualizar("XYZ991231AB1", "Nuevo", {"n@x.mx"});
        EXPECT_TRUE(nuevo);
        EXPECT_EQ(n.correos(RolContacto::PARA), QStringList{"n@x.mx"});
    });
}

TEST_F(Repos, ActualizarClienteSincronizaContactosYFechas) {
    const Cliente c = session_scope([](Sesion& s) { return ClienteRepo(s).crear("GODE561231GR8", "Ana", {"a@x.mx"}); });
    // The pause makes any new timestamp clearly later than the one from creation.
    QThread::msleep(5);
    // Same values: the row is not touched.
    session_scope([&](Sesion& s) {
        Cliente x = *ClienteRepo(s).por_id(c.id);
        ClienteRepo(s).actualizar(x);
        // Saving unchanged values writes nothing, so actualizado_en keeps the value from creation.
        EXPECT_EQ(x.actualizado_en, c.actualizado_en);
    });
    // Contacts replaced, the same address re-added in the same role.
    const Cliente d = session_scope([&](Sesion& s) {
        ClienteRepo r(s);
        Cliente x = *r.por_id(c.id);
        x.notas = "nota";
        x.contactos.clear();
        for (auto [mail, rol] : {std::pair{"a@x.mx", "para"}, std::pair{"c@x.mx", "cc"}}) {
            Contacto k;
            k.email = mail;
            k.rol = rol;
            x.contactos.push_back(k);
        }
        x.contactos[0].principal = true;
        r.actualizar(x);
        return *r.por_id(c.id);
    });
    EXPECT_GT(d.actualizado_en, c.actualizado_en);
    EXPECT_EQ(d.notas, "nota");
    // The role can also be given as a plain string; with no argument, correos() lists the
    // addresses of every role.
    EXPECT_EQ(d.correos("cc"), QStringList{"c@x.mx"});
    EXPECT_EQ(d.correos(), (QStringList{"a@x.mx", "c@x.mx"}));
}

TEST_F(Repos, PlantillasVersionYNombreDisponible) {
    session_scope([](Sesion& s) {
        PlantillaRepo r(s);
        Plantilla p;
        p.nombre = "Aviso";
        r.guardar(p);
        // The first save assigns the id and version 1; each later save adds one, so three saves
        // leave version 3.
        EXPECT_EQ(p.version, 1);
        EXPECT_GT(p.id, 0);
        r.guardar(p);
        r.guardar(p);
        EXPECT_EQ(r.por_id(p.id)->version, 3);
        // While a name is taken, the first free suffix from " (2)" upward is offered.
        EXPECT_EQ(r.nombre_disponible("Aviso"), "Aviso (2)");
        Plantilla q;
        q.nombre = "Aviso (2)";
        q.categoria = "Mensual";
        r.guardar(q);
        EXPECT_EQ(r.nombre_disponible("Aviso"), "Aviso (3)");
        r.eliminar(p.id);
        // Once the base name is free again it is returned as is, even though "Aviso (2)" still
        // exists.
        EXPECT_EQ(r.nombre_disponible("Aviso"), "Aviso");
        // por_nombre matches letter case exactly, unlike listar, which finds the category from
        // "MENS".
        EXPECT_FALSE(r.por_nombre("aviso (2)"));
        EXPECT_EQ(r.listar("MENS").size(), 1u);
        Plantilla dup;
        dup.nombre = "Aviso (2)";
        // A second template with a name already in use is rejected on save.
        EXPECT_ANY_THROW(r.guardar(dup));
        Plantilla cien;
        cien.nombre = "Descuento 100%1";
        r.guardar(cien);
        EXPECT_EQ(r.nombre_disponible("Descuento 100%1"), "Descuento 100%1 (2)");
        EXPECT_EQ(r.listar("100%").size(), 1u);
        // The % is matched literally, so it finds only the template whose name contains one, and
        // "aviso_" finds none.
        EXPECT_EQ(r.listar("%").size(), 1u);
        EXPECT_TRUE(r.listar("aviso_").empty());
    });
}

TEST_F(Repos, HistorialFiltrosTotalesYEstadisticas) {
    EXPECT_EQ(session_scope([](Sesion& s) { return EnvioRepo(s).estadisticas(); }),
              (std::map<QString, qint64>{{"lotes", 0}, {"enviados", 0}, {"fallidos", 0}}));
    session_scope([](Sesion& s) {
        EnvioRepo r(s);
        Envio e = r.crear(nullptr, "INDIVIDUAL", QStringLiteral("julio 2026"), "yo@x.mx");
        // A batch with no template gets a placeholder name.
        EXPECT_EQ(e.plantilla_nombre, "(sin plantilla)");
        for (const char* estado : {"ENVIADO", "ERROR", "OMITIDO", "PENDIENTE", "ENVIADO"}) {
            EnvioItem it;
            it.envio_id = e.id;
            it.estado = estado;
            r.agregar_item(it);
        }
        // The counters as stored now, without loading the batch.
        r.actualizar_totales(e.id);
        const Envio parcial = *r.por_id(e.id);
        EXPECT_EQ(std::tuple(parcial.total, parcial.exitosos, parcial.fallidos, parcial.omitidos),
                  std::tuple(5, 2, 1, 1));
        EXPECT_FALSE(parcial.terminado_en);
        // Refused recipients keep their order and the server's words, accents included.
        EnvioItem parte;
        parte.envio_id = e.id;
        parte.estado = "ERROR";
        const std::vector<std::pair<QString, QString>> rechazados{
            {QStringLiteral("z@x.mx"), QStringLiteral("550 5.1.1 Buzón \"inexistente\"")},
            {QStringLiteral("a@x.mx"), QStringLiteral("452 4.2.2 Lleno")}};
        // Stored as a JSON array of objects with direccion and respuesta, in the given order, with
        // quotes escaped and accents left as they are.
        parte.fijar_rechazados(rechazados);
        EXPECT_EQ(
            *parte.rechazados_json,
            QStringLiteral("[{\"direccion\": \"z@x.mx\", \"respuesta\": \"550 5.1.1 Buzón \\\"inexistente\\\"\"}, "
                           "{\"direccion\": \"a@x.mx\", \"respuesta\": \"452 4.2.2 Lleno\"}]"));
        r.agregar_item(parte);
        EXPECT_EQ(r.por_id(e.id)->items.back().rechazados(), rechazados);
        parte.rechazados_json = QStringLiteral("{no es json");
        // Malformed JSON reads as an empty list instead of throwing.
        EXPECT_TRUE(parte.rechazados().empty());
        // Removes the extra item through the session's own connection, so the batch is back to its
        // first five items.
        s.conexion().exec("DELETE FROM envio_item WHERE id = " + std::to_string(parte.id));
        Envio cargado = *r.por_id(e.id);
        cargado.terminado_en = QDateTime::currentDateTime();
        cargado.cancelado = true;
        r.actualizar(cargado);
        // The counters are worked out again from the five loaded items. actualizar stores
        // cancelado and terminado_en.
        r.recalcular_totales(cargado);
        const Envio leido = *r.por_id(e.id);
        EXPECT_EQ(std::tuple(leido.total, leido.exitosos, leido.fallidos, leido.omitidos), std::tuple(5, 2, 1, 1));
        EXPECT_TRUE(leido.cancelado);
        EXPECT_TRUE(leido.terminado_en);
    });
    // Batches on three days, two on the same day (one stored without fraction).
    ejecutar(
        "INSERT INTO envio (plantilla_nombre, tipo, periodo, remitente, iniciado_en, total, "
        "exitosos, fallidos, omitidos, cancelado) VALUES "
        "('Mensual', 'MASIVO', 'junio 2026', '', '2026-07-11 23:59:59.999999', 0,0,0,0,0), "
        "('Mensual', 'MASIVO', NULL, '', '2026-07-12 00:00:00', 0,0,0,0,0), "
        "('Otra', 'MASIVO', NULL, '', '2026-07-12 23:59:59.999999', 0,0,0,0,0), "
        "('Otra', 'MASIVO', NULL, '', '2026-07-13 00:00:00.000000', 0,0,0,0,0)");
    session_scope([](Sesion& s) {
        EnvioRepo r(s);
        const QDate dia(2026, 7, 12);
        // The range covers the whole day inclusively: both of its rows are found and the two
        // neighbours are not.
        auto v = r.listar(dia, dia);
        ASSERT_EQ(v.size(), 2u);
        EXPECT_EQ(v[0].plantilla_nombre, "Otra");  // newest first
        EXPECT_EQ(v[1].iniciado_en, QDateTime(dia, QTime(0, 0)));
        // The text filter matches the period and the template name regardless of case, and "_" is
        // literal.
        EXPECT_EQ(r.listar(std::nullopt, std::nullopt, "JUNIO").size(), 1u);
        EXPECT_EQ(r.listar(std::nullopt, std::nullopt, "mensual").size(), 2u);
        EXPECT_TRUE(r.listar(std::nullopt, std::nullopt, "_").empty());
        // The fourth argument limits how many batches are returned.
        EXPECT_EQ(r.listar({}, {}, {}, 2).size(), 2u);
        EXPECT_EQ(r.listar().size(), 5u);
        // The same batches without their items, for lists of batches.
        const auto todos = r.listar();
        // listar_lotes returns the same batches in the same order, but without their items.
        const auto lotes = r.listar_lotes();
        ASSERT_EQ(lotes.size(), todos.size());
        for (size_t i = 0; i < lotes.size(); ++i) {
            EXPECT_EQ(lotes[i].id, todos[i].id);
            EXPECT_EQ(lotes[i].total, todos[i].total);
            EXPECT_TRUE(lotes[i].items.empty());
        }
        EXPECT_EQ(todos.front().items.size(), 5u);  // the batch started today
        EXPECT_EQ(r.listar_lotes(dia, dia).size(), 2u);
        // The four inserted batches add to lotes but carry zero counters, so enviados and fallidos
        // come only from the first batch.
        EXPECT_EQ(r.estadisticas(), (std::map<QString, qint64>{{"lotes", 5}, {"enviados", 2}, {"fallidos", 1}}));
    });
}

TEST_F(Repos, CacheDeDocumentosYConfiguracion) {
    session_scope([](Sesion& s) {
        DocumentoRepo d(s);
        DocumentoParseado p;
        p.ruta = "/a/b/uno.pdf";
        // Both saves use the same hash, so the second replaces the first, and the lookup returns
        // the second file name.
        p.hash_sha256 = QString(64, 'f');
        p.tipo = TipoDoc::OPINION_SAT;
        p.sentido = Sentido::POSITIVO;
        d.guardar_parseado(p);
        p.ruta = "/c/dos.pdf";
        p.avisos << "aviso";
        d.guardar_parseado(p);
        auto doc = d.por_hash(QString(64, 'f'));
        ASSERT_TRUE(doc);
        EXPECT_EQ(doc->nombre_archivo, "dos.pdf");
        // The document type is stored as the text of the enumerator's name.
        EXPECT_EQ(doc->tipo, "OPINION_SAT");
        EXPECT_EQ(doc->avisos(), QStringList{"aviso"});
        // Rebuilds a parsed document for a new path, keeping the cached fields such as sentido.
        const DocumentoParseado r = doc->a_parseado("/d/tres.pdf");
        EXPECT_EQ(r.sentido, Sentido::POSITIVO);
        EXPECT_EQ(r.nombre_archivo(), "tres.pdf");
        d.limpiar();
        EXPECT_FALSE(d.por_hash(QString(64, 'f')));

        ConfigRepo c(s);
        c.fijar("vacia", "");
        // A value stored as an empty string is returned as is; only a missing key yields the
        // default.
        EXPECT_EQ(c.obtener("vacia", "defecto"), "");
        EXPECT_EQ(c.obtener("falta", "defecto"), "defecto");
        c.fijar_varios({{"b", "2"}, {"a", "1"}});
        EXPECT_EQ(c.todos(), (std::map<QString, QString>{{"a", "1"}, {"b", "2"}, {"vacia", ""}}));
    });
    // actualizado_en moves only when the value changes.
    ejecutar("UPDATE config SET actualizado_en = '2020-01-01 00:00:00.000000'");
    session_scope([](Sesion& s) {
        // Setting the same value leaves the row alone, while a new value for b moves its
        // timestamp.
        ConfigRepo(s).fijar("a", "1");
        ConfigRepo(s).fijar("b", "3");
    });
    SQLite::Database db(db_path().toStdString());
    EXPECT_EQ(db.execAndGet("SELECT actualizado_en FROM config WHERE clave='a'").getString(),
              "2020-01-01 00:00:00.000000");
    EXPECT_NE(db.execAndGet("SELECT actualizado_en FROM config WHERE clave='b'").getString(),
              "2020-01-01 00:00:00.000000");
}

// The history screen's two reads on a file of many batches: the list by date
// range and the items of one batch find their rows through an index.
TEST_F(Repos, ElHistorialPorFechasYElDetalleDeUnLoteUsanIndices) {
    qint64 id = 0;
    session_scope([&](Sesion& s) {
        EnvioRepo r(s);
        // Builds 300 batches a week apart with five items each, every item carrying one
        // attachment. At the end, id holds the last batch.
        for (int l = 0; l < 300; ++l) {
            Envio e = r.crear(nullptr, "MASIVO", QStringLiteral("julio 2026"), "yo@x.mx");
            e.iniciado_en = QDateTime(QDate(2020, 1, 1), QTime(9, 0)).addDays(l * 7);
            r.actualizar(e);
            for (int i = 0; i < 5; ++i) {
                EnvioItem it;
                it.envio_id = e.id;
                it.estado = "ENVIADO";
                EnvioAdjunto a;
                a.nombre_archivo = QStringLiteral("CSF_%1.pdf").arg(i);
                a.ruta = QStringLiteral("/boveda/") + a.nombre_archivo;
                a.tipo_doc = "CSF";
                it.adjuntos = {a};
                r.agregar_item(it);
            }
            id = e.id;
        }
    });
    session_lectura([&](Sesion& s) {
        std::vector<std::string> sentencias;
        sqlite3* h = s.conexion().getHandle();
        // Records each statement the repository runs on this session's connection. The vector must
        // outlive the tracing, which stops before the lambda returns.
        sqlite3_trace_v2(h, SQLITE_TRACE_STMT, anotar_sentencia, &sentencias);
        EnvioRepo r(s);
        const auto lotes = r.listar_lotes(QDate(2021, 1, 1), QDate(2021, 6, 30));
        const auto buscados = r.listar_lotes(QDate(2021, 1, 1), QDate(2021, 6, 30), QStringLiteral("julio"));
        const auto lote = r.por_id(id);
        // Tracing stops before plan() runs EXPLAIN on the same connection; otherwise those
        // statements would be pushed into the vector the loop below is reading.
        sqlite3_trace_v2(h, 0, nullptr, nullptr);
        // With weekly start times, 26 batches fall within the half-year range.
        ASSERT_EQ(lotes.size(), 26u);
        EXPECT_EQ(buscados.size(), 26u);
        ASSERT_TRUE(lote);
        ASSERT_EQ(lote->items.size(), 5u);
        EXPECT_EQ(lote->items[4].adjuntos.at(0).nombre_archivo, QStringLiteral("CSF_4.pdf"));
        ASSERT_GE(sentencias.size(), 4u);
        for (const std::string& sql : sentencias) {
            // "FROM envio" also matches envio_item and envio_adjunto, so the item and attachment
            // reads are checked too.
            if (sql.find("FROM envio") == std::string::npos) continue;
            for (const std::string& paso : plan(s.conexion(), sql)) {
                SCOPED_TRACE(sql);
                // "SCAN t" reads the whole table; "SEARCH t USING ..." only the rows asked for.
                EXPECT_NE(paso.rfind("SCAN", 0), 0u) << paso;
                // Every search step must name an index or the primary key.
                if (paso.rfind("SEARCH", 0) == 0) {
                    EXPECT_TRUE(paso.find("INDEX") != std::string::npos ||
                                paso.find("PRIMARY KEY") != std::string::npos)
                        << paso;
                }
            }
        }
    });
}

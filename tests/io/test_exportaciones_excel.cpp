/*
 * Tests the Excel exports (history, one batch, validation, clients) and the xlsx::Libro writer by
 * reading each workbook back with openpyxl. The embedded Python script prints, as JSON, every
 * sheet's header style, freeze point, column widths, and each cell's value, type and solid fill.
 * The fixture creates the database in SetUp and shares one HistoryService, so rows written through
 * the repositories inside session_scope are exactly what the exports read. The tests compare the
 * written values with what the history service reports, check that the constant-memory writer
 * gives the same reading as the normal one, and check that an oversized catalogue or an unwritable
 * destination raises ErrorExportacion.
 */
#include "app/io/exportaciones_excel.h"

#include "app/config.h"
#include "app/data/db.h"
#include "app/data/repos.h"
#include "app/io/archivos.h"
#include "app/io/libro_xlsx.h"
#include "tests/support/entorno.h"
#include "tests/support/procesos.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>

using namespace tessivo;
using namespace tessivo::pruebas;

namespace {

// Every sheet as openpyxl sees it: header style, freeze point, widths, and
// each cell's value, type and fill.
const char* const LECTOR = R"PY(
import json, sys, openpyxl
from openpyxl.utils import get_column_letter
wb = openpyxl.load_workbook(sys.argv[1])
out = []
for ws in wb.worksheets:
    h = ws.cell(1, 1)
    hoja = {"titulo": ws.title, "freeze": ws.freeze_panes,
            "encabezado": {"relleno": h.fill.fgColor.rgb, "patron": h.fill.fill_type, "negrita": h.font.b,
                           "color": h.font.color.rgb if h.font.color is not None else None,
                           "fuente": h.font.name, "vertical": h.alignment.vertical},
            "anchos": [ws.column_dimensions[get_column_letter(c)].width for c in range(1, ws.max_column + 1)],
            "filas": []}
    for row in ws.iter_rows(min_row=1, max_row=ws.max_row):
        hoja["filas"].append([{"v": c.value, "t": c.data_type,
                               "f": c.fill.fgColor.rgb if c.fill.fill_type == "solid" else None} for c in row])
    out.append(hoja)
print(json.dumps(out))
)PY";

// Gives an empty array if the script fails or prints something other than JSON, so the size
// assertions that follow catch it.
QJsonArray leer_libro(const QString& ruta) {
    const Resultado r = python(QString::fromUtf8(LECTOR), {ruta});
    EXPECT_EQ(r.codigo, 0) << r.errores.toStdString();
    return QJsonDocument::fromJson(r.salida.toUtf8()).array();
}

// Reads each cell's "v" as text. A number becomes its decimal text (2.0 gives "2") and a null
// becomes "", so rows can be compared as plain strings.
QStringList valores(const QJsonArray& fila) {
    QStringList r;
    for (const auto& c : fila) r << c.toObject()[QStringLiteral("v")].toVariant().toString();
    return r;
}

// The header style and freeze point expected on every sheet. Freezing at A2 keeps row 1 fixed
// while scrolling.
void revisar_formato_comun(const QJsonObject& hoja) {
    const QJsonObject e = hoja[QStringLiteral("encabezado")].toObject();
    EXPECT_EQ(e[QStringLiteral("relleno")].toString(), QStringLiteral("FF79244F"));
    EXPECT_EQ(e[QStringLiteral("patron")].toString(), QStringLiteral("solid"));
    EXPECT_TRUE(e[QStringLiteral("negrita")].toBool());
    EXPECT_EQ(e[QStringLiteral("color")].toString(), QStringLiteral("FFFFFFFF"));
    EXPECT_EQ(e[QStringLiteral("fuente")].toString(), QStringLiteral("Calibri"));
    EXPECT_EQ(e[QStringLiteral("vertical")].toString(), QStringLiteral("center"));
    EXPECT_EQ(hoja[QStringLiteral("freeze")].toString(), QStringLiteral("A2"));
}

// Excel keeps a few pixels of padding in the stored width: 10 is stored as 10.71.
int ancho(const QJsonObject& hoja, int columna) {
    // int() truncates, which turns the padded stored width back into the whole number the export
    // chose.
    return int(hoja[QStringLiteral("anchos")].toArray()[columna].toDouble());
}

// SetUp creates the database at db_path() before each test, so every test starts from an empty
// history. servicio uses default settings.
class Exportaciones : public ConDatos {
protected:
    void SetUp() override { init_db(db_path()); }
    HistoryService servicio{Ajustes{}};
};

}  // namespace

TEST_F(Exportaciones, HistorialConTiposAnchosYEstilo) {
    session_scope([](Sesion& s) {
        EnvioRepo r(s);
        // The older batch has a period but no template (nullptr). It should appear as the second
        // data row, with "(sin plantilla)".
        Envio viejo = r.crear(nullptr, QStringLiteral("INDIVIDUAL"), QStringLiteral("junio 2026"), QString());
        viejo.iniciado_en = QDateTime(QDate(2026, 6, 30), QTime(9, 5));
        r.actualizar(viejo);
        // Giving no period (std::nullopt) must produce a null cell, not an empty string.
        Envio e = r.crear(nullptr, QStringLiteral("MASIVO"), std::nullopt, QString());
        e.iniciado_en = QDateTime(QDate(2026, 7, 12), QTime(10, 31));
        r.actualizar(e);
        EnvioItem a;
        a.envio_id = e.id;
        a.rfc = QStringLiteral("AAA010101AAA");
        // A 200-character subject pushes the Asunto column to its maximum width.
        a.asunto_final = QStringLiteral("x").repeated(200);
        a.estado = QStringLiteral("ENVIADO");
        a.enviado_en = QDateTime(QDate(2026, 7, 12), QTime(10, 32));
        // Two attachments, which the Detalle sheet joins as "CSF.pdf, SAT.pdf".
        a.adjuntos.resize(2);
        a.adjuntos[0].nombre_archivo = QStringLiteral("CSF.pdf");
        a.adjuntos[1].nombre_archivo = QStringLiteral("SAT.pdf");
        r.agregar_item(a);
        EnvioItem b;
        b.envio_id = e.id;
        b.estado = QStringLiteral("ERROR");
        b.error = QStringLiteral("550");
        b.destinatarios = QStringLiteral("b@x.mx");
        b.cc = QStringLiteral("copia@x.mx, otra@x.mx");
        b.cco = QStringLiteral("oculta@x.mx");
        r.agregar_item(b);
        // Failed here, delivered by a later resend.
        EnvioItem c;
        c.envio_id = e.id;
        c.estado = QStringLiteral("ERROR");
        c.error = QStringLiteral("451");
        // Failed here but resent in batch 7. The Estado column becomes "REENVIADO EN EL LOTE 7",
        // and Enviado shows the resend time.
        c.reenviado_lote = 7;
        c.reenviado_en = QDateTime(QDate(2026, 7, 13), QTime(9, 10));
        r.agregar_item(c);
        // recalcular_totales counts over e.items, so the list must hold all three items before the
        // call.
        e.items = {a, b, c};
        r.recalcular_totales(e);
    });
    // The requested .csv path comes back with .xlsx in its place.
    const QString ruta = excel::exportar_historial(m_datos.ruta(QStringLiteral("salida/historial.csv")), &servicio);
    EXPECT_EQ(ruta, m_datos.ruta(QStringLiteral("salida/historial.xlsx")));
    const QJsonArray libro = leer_libro(ruta);
    ASSERT_EQ(libro.size(), 2);
    const QJsonObject lotes = libro[0].toObject(), detalle = libro[1].toObject();
    EXPECT_EQ(lotes[QStringLiteral("titulo")].toString(), QStringLiteral("Lotes"));
    EXPECT_EQ(detalle[QStringLiteral("titulo")].toString(), QStringLiteral("Detalle"));
    revisar_formato_comun(lotes);
    revisar_formato_comun(detalle);

    const QJsonArray fl = lotes[QStringLiteral("filas")].toArray();
    // The header plus two batches, newest first: id 2, then the June batch.
    ASSERT_EQ(fl.size(), 3);
    EXPECT_EQ(valores(fl[0].toArray()), (QStringList{"ID", "Fecha", "Plantilla", "Tipo", "Periodo", "Total", "Enviados",
                                                     "Fallidos", "Omitidos"}));
    // Item a was sent and item c was resent, so Enviados is 2 and Fallidos is 1 out of the 3
    // items. The resent item counts as sent.
    EXPECT_EQ(valores(fl[1].toArray()),
              (QStringList{"2", "12/07/2026 10:31", "(sin plantilla)", "MASIVO", "", "3", "2", "1", "0"}));
    const QJsonArray nuevo = fl[1].toArray();
    // "n" and "s" are openpyxl's numeric and string types. IDs and totals are real numbers, while
    // dates are stored as text.
    EXPECT_EQ(nuevo[0].toObject()[QStringLiteral("t")].toString(), QStringLiteral("n"));
    EXPECT_EQ(nuevo[1].toObject()[QStringLiteral("t")].toString(), QStringLiteral("s"));
    EXPECT_EQ(nuevo[5].toObject()[QStringLiteral("t")].toString(), QStringLiteral("n"));
    EXPECT_TRUE(nuevo[4].toObject()[QStringLiteral("v")].isNull());  // no period: empty cell
    EXPECT_EQ(valores(fl[2].toArray())[4], QStringLiteral("junio 2026"));
    EXPECT_EQ(ancho(lotes, 0), 10);  // "ID" and one digit: the minimum
    EXPECT_EQ(ancho(lotes, 1), 18);  // 16 characters + 2

    const QJsonArray fd = detalle[QStringLiteral("filas")].toArray();
    // The header plus the three items of batch 2, in the order they were added.
    ASSERT_EQ(fd.size(), 4);
    EXPECT_EQ(valores(fd[0].toArray()), (QStringList{"Lote", "RFC", "Razón social", "Destinatarios", "Asunto", "Estado",
                                                     "Enviado", "Adjuntos", "Error"}));
    const QStringList d1 = valores(fd[1].toArray());
    EXPECT_EQ(d1[0], QStringLiteral("2"));
    EXPECT_EQ(d1[6], QStringLiteral("12/07/2026 10:32"));
    EXPECT_EQ(d1[7], QStringLiteral("CSF.pdf, SAT.pdf"));
    EXPECT_EQ(valores(fd[2].toArray())[8], QStringLiteral("550"));
    // Who received it: To and Cc; the Bcc stay in the program.
    EXPECT_EQ(valores(fd[2].toArray())[3], QStringLiteral("b@x.mx; CC: copia@x.mx, otra@x.mx"));
    const QStringList d3 = valores(fd[3].toArray());
    EXPECT_EQ(d3[5], QStringLiteral("REENVIADO EN EL LOTE 7"));
    EXPECT_EQ(d3[6], QStringLiteral("13/07/2026 09:10"));
    EXPECT_EQ(d3[8], QStringLiteral("451"));
    EXPECT_EQ(ancho(detalle, 4), 60);  // the 200-character subject: the maximum
}

// Texts that a writer could store differently: spaces at the ends, line
// breaks, markup, characters beyond the basic plane, a control character,
// something that looks like a formula.
const QStringList TEXTOS_DIFICILES{QStringLiteral("  espacios a los lados  "),
                                   QStringLiteral("línea 1\nlínea 2"),
                                   QStringLiteral("tab\tdentro"),
                                   QStringLiteral("<p class=\"x\">&amp; 'y'</p>"),
                                   QStringLiteral("Ñandú 📄 Peña"),
                                   QStringLiteral("campana \x07"),
                                   QStringLiteral("=1+1"),
                                   QStringLiteral("x").repeated(200)};

// The second argument to Libro selects constant-memory mode. Both workbooks are written with
// exactly the same calls, so any difference comes from the mode.
TEST_F(Exportaciones, ElLibroEnMemoriaConstanteSeLeeIgualQueElNormal) {
    const auto escribir = [&](const QString& nombre, bool constante) {
        const QString ruta = m_datos.ruta(nombre);
        xlsx::Libro libro(ruta, constante);
        libro.hoja(QStringLiteral("Uno"), {QStringLiteral("N"), QStringLiteral("Texto"), QStringLiteral("Vacío")});
        for (qsizetype i = 0; i < TEXTOS_DIFICILES.size(); ++i)
            libro.fila({std::int64_t(i * 1000003), TEXTOS_DIFICILES[i], xlsx::Celda{}},
                       i % 3 ? std::nullopt : std::optional<std::uint32_t>(0xFADBDF));
        libro.hoja(QStringLiteral("Dos"), {QStringLiteral("Solo")});
        // The second sheet stores an empty string with a fill, then a row with no fill argument at
        // all.
        libro.fila({QString()}, 0xD6F0DF);
        libro.fila({QStringLiteral("ultima")});
        libro.cerrar();
        return leer_libro(ruta);
    };
    const QJsonArray normal = escribir(QStringLiteral("normal.xlsx"), false);
    const QJsonArray constante = escribir(QStringLiteral("constante.xlsx"), true);
    ASSERT_EQ(normal.size(), 2);
    // Data row 4 sits at index 5 because the header is row 0. Its text has a character beyond the
    // basic plane and must survive unchanged.
    EXPECT_EQ(valores(normal[0].toObject()[QStringLiteral("filas")].toArray()[5].toArray())[1], TEXTOS_DIFICILES[4]);
    // Comparing the whole JSON covers values, types, fills, widths and styles of both sheets at
    // once.
    EXPECT_EQ(constante, normal);
}

// The whole history, written as it is read, holds exactly what the history
// service shows batch by batch: the batches newest first (two started in the
// same minute included) and each one's items in order.
TEST_F(Exportaciones, ElHistorialEscritoAlLeerCoincideConLoteYDetalle) {
    // Control characters are stored escaped (_x0007_) in either mode: the
    // comparison above covers them.
    QStringList textos = TEXTOS_DIFICILES;
    // Removing the text with the bell character leaves 7 of the 8 texts.
    textos.removeIf([](const QString& t) { return t.contains(QChar(7)); });
    session_scope([&](Sesion& s) {
        EnvioRepo r(s);
        for (int l = 0; l < 4; ++l) {
            Envio e = r.crear(nullptr, QStringLiteral("MASIVO"), textos[l], QString());
            // l / 2 puts two batches on each day at 10:00, so each pair shares a start minute and
            // their order has to match the service's.
            e.iniciado_en = QDateTime(QDate(2026, 7, 1 + l / 2), QTime(10, 0));
            r.actualizar(e);
            // Batch l gets 3 + l items: 3, 4, 5 and 6, or 18 detail rows in all.
            for (int i = 0; i < 3 + l; ++i) {
                EnvioItem it;
                it.envio_id = e.id;
                it.rfc = QStringLiteral("AAA01010%1AA").arg(l);
                it.razon_social = textos[(l + i) % textos.size()];
                it.destinatarios = QStringLiteral("a%1@x.mx, b@x.mx").arg(i);
                it.asunto_final = textos[(l + i + 1) % textos.size()];
                it.cuerpo_final = QStringLiteral("<p>cuerpo</p>");
                // Odd items fail with an error text. Even items record a send time i minutes after
                // the batch start.
                it.estado = i % 2 ? QStringLiteral("ERROR") : QStringLiteral("ENVIADO");
                if (i % 2)
                    it.error = textos[i % textos.size()];
                else
                    it.enviado_en = e.iniciado_en.addSecs(60 * i);
                // i % 3 gives 0, 1 or 2 attachments, so the join is tested empty, single and with
                // two names.
                it.adjuntos.resize(size_t(i % 3));
                for (size_t k = 0; k < it.adjuntos.size(); ++k)
                    it.adjuntos[k].nombre_archivo = QStringLiteral("doc %1-%2.pdf").arg(i).arg(k);
                r.agregar_item(it);
                e.items.push_back(it);
            }
            r.recalcular_totales(e);
        }
    });
    // The detail columns in sheet order after the Lote column. The estado enum is turned into its
    // text with texto().
    const auto fila_detalle = [](const DetalleItem& d) {
        return QStringList{d.rfc,
                           d.razon_social,
                           d.destinatarios,
                           d.asunto,
                           texto(d.estado),
                           d.enviado_en,
                           d.adjuntos.join(QStringLiteral(", ")),
                           d.error};
    };
    QList<QStringList> lotes, detalle;
    // The expected sheets are built from what the service returns, batch by batch, in the order
    // listar gives them.
    for (const ResumenLote& r : servicio.listar(std::nullopt, std::nullopt, {}, 0)) {
        lotes << QStringList{QString::number(r.id),
                             r.fecha,
                             r.plantilla,
                             r.tipo,
                             r.periodo,
                             QString::number(r.total),
                             QString::number(r.exitosos),
                             QString::number(r.fallidos),
                             QString::number(r.omitidos)};
        for (const DetalleItem& d : servicio.detalle(r.id))
            detalle << QStringList{QString::number(r.id)} + fila_detalle(d);
    }
    ASSERT_EQ(lotes.size(), 4);
    // Skips row 0, the header, so only data rows are compared.
    const auto leidas = [](const QJsonObject& hoja) {
        QList<QStringList> r;
        const QJsonArray filas = hoja[QStringLiteral("filas")].toArray();
        for (qsizetype i = 1; i < filas.size(); ++i) r << valores(filas[i].toArray());
        return r;
    };
    const QJsonArray libro =
        leer_libro(excel::exportar_historial(m_datos.ruta(QStringLiteral("todo.xlsx")), &servicio));
    ASSERT_EQ(libro.size(), 2);
    EXPECT_EQ(leidas(libro[0].toObject()), lotes);
    EXPECT_EQ(leidas(libro[1].toObject()), detalle);

    // The second batch as listed. Its id is read back from the first column of the expected rows.
    const qint64 id = lotes[1][0].toLongLong();
    QList<QStringList> uno;
    for (const DetalleItem& d : servicio.detalle(id)) uno << fila_detalle(d);
    // exportar_lote writes a single sheet with the detail columns but no Lote column.
    const QJsonArray lote = leer_libro(excel::exportar_lote(m_datos.ruta(QStringLiteral("uno.xlsx")), id, &servicio));
    ASSERT_EQ(lote.size(), 1);
    EXPECT_EQ(leidas(lote[0].toObject()), uno);
}

TEST_F(Exportaciones, HistorialVacioYLoteInexistente) {
    // An empty history still yields both sheets, each with only its header row.
    const QJsonArray libro = leer_libro(excel::exportar_historial(m_datos.ruta(QStringLiteral("h")), &servicio));
    ASSERT_EQ(libro.size(), 2);
    for (const auto& h : libro) EXPECT_EQ(h.toObject()[QStringLiteral("filas")].toArray().size(), 1);

    // A batch that does not exist still gives a sheet named "Lote 17" with the header row and no
    // data.
    const QString ruta = excel::exportar_lote(m_datos.ruta(QStringLiteral("lote_17.xlsx")), 17, &servicio);
    const QJsonArray lote = leer_libro(ruta);
    ASSERT_EQ(lote.size(), 1);
    const QJsonObject hoja = lote[0].toObject();
    EXPECT_EQ(hoja[QStringLiteral("titulo")].toString(), QStringLiteral("Lote 17"));
    EXPECT_EQ(
        valores(hoja[QStringLiteral("filas")].toArray()[0].toArray()),
        (QStringList{"RFC", "Razón social", "Destinatarios", "Asunto", "Estado", "Enviado", "Adjuntos", "Error"}));
    EXPECT_EQ(hoja[QStringLiteral("filas")].toArray().size(), 1);
    revisar_formato_comun(hoja);
}

TEST_F(Exportaciones, ValidacionConColumnasPorTipoYRellenos) {
    // Builds a document state whose file is named after its kind, with an issue date dias days
    // before today. This makes the exported date and day count predictable.
    auto estado = [](TipoDoc t, Semaforo s, int dias, const QString& motivo) {
        EstadoDocumento e;
        e.tipo = t;
        DocumentoParseado d;
        d.ruta = QStringLiteral("/docs/") + texto(t) + QStringLiteral(".pdf");
        d.tipo = t;
        d.fecha_emision = QDate::currentDate().addDays(-dias);
        e.documento = d;
        e.semaforo = s;
        e.antiguedad_dias = dias;
        e.motivo = motivo;
        return e;
    };
    FilaValidacion roja;
    roja.rfc = QStringLiteral("AAA010101AAA");
    roja.razon_social = QStringLiteral("Uno");
    roja.correos = {QStringLiteral("a@x.mx"), QStringLiteral("b@x.mx")};
    // Kinds given out of order: the columns follow the kinds' texts.
    roja.documentos.poner(TipoDoc::OPINION_SAT,
                          estado(TipoDoc::OPINION_SAT, Semaforo::VERDE, 3, QStringLiteral("Vigente")));
    roja.documentos.poner(TipoDoc::CSF, estado(TipoDoc::CSF, Semaforo::ROJO, 120, QStringLiteral("Vencido")));
    FilaValidacion sola;
    sola.rfc = QStringLiteral("BBB010101BBB");
    // A CSF entry with no document shows "-" as its file. The Op. SAT kind is absent from this
    // row, so its columns show "-", two empty cells and "no requerido".
    sola.documentos.poner(TipoDoc::CSF, EstadoDocumento{});
    sola.documentos.at(TipoDoc::CSF).tipo = TipoDoc::CSF;
    FilaValidacion vacia;
    vacia.rfc = QStringLiteral("CCC010101CCC");
    vacia.correos = {QStringLiteral("c@x.mx")};

    const QString ruta = excel::exportar_validacion(m_datos.ruta(QStringLiteral("validacion")), {roja, sola, vacia});
    EXPECT_TRUE(ruta.endsWith(QStringLiteral("/validacion.xlsx")));
    const QJsonArray libro = leer_libro(ruta);
    ASSERT_EQ(libro.size(), 1);
    const QJsonObject hoja = libro[0].toObject();
    EXPECT_EQ(hoja[QStringLiteral("titulo")].toString(), QStringLiteral("Validación"));
    revisar_formato_comun(hoja);
    const QJsonArray filas = hoja[QStringLiteral("filas")].toArray();
    ASSERT_EQ(filas.size(), 4);
    EXPECT_EQ(valores(filas[0].toArray()), (QStringList{"RFC", "Razón social", "Correos", "CSF archivo", "CSF fecha",
                                                        "CSF días", "CSF estado", "Op. SAT archivo", "Op. SAT fecha",
                                                        "Op. SAT días", "Op. SAT estado", "Se envía", "Motivo"}));
    const QJsonArray r1 = filas[1].toArray();
    const QStringList v1 = valores(r1);
    EXPECT_EQ(v1[2], QStringLiteral("a@x.mx, b@x.mx"));
    EXPECT_EQ(v1[3], QStringLiteral("CSF.pdf"));
    EXPECT_EQ(v1[4], QDate::currentDate().addDays(-120).toString(QStringLiteral("dd/MM/yyyy")));
    EXPECT_EQ(v1[5], QStringLiteral("120"));
    EXPECT_EQ(r1[5].toObject()[QStringLiteral("t")].toString(), QStringLiteral("n"));
    EXPECT_EQ(v1[6], QStringLiteral("Vencido"));
    EXPECT_EQ(v1[7], QStringLiteral("OPINION_SAT.pdf"));
    // Every cell of the red row carries the same fill, not just the status columns.
    for (const auto& c : r1) EXPECT_EQ(c.toObject()[QStringLiteral("f")].toString(), QStringLiteral("FFFADBDF"));

    const QJsonArray r2 = filas[2].toArray();
    const QStringList v2 = valores(r2);
    EXPECT_EQ(v2[3], QStringLiteral("-"));
    EXPECT_EQ(v2.mid(7, 4), (QStringList{"-", "", "", "no requerido"}));
    // This row's fill differs from both the red row and the sendable row.
    EXPECT_EQ(r2[0].toObject()[QStringLiteral("f")].toString(), QStringLiteral("FFECEDEF"));

    const QJsonArray r3 = filas[3].toArray();
    EXPECT_EQ(valores(r3)[11], QStringLiteral("Sí"));
    EXPECT_EQ(valores(filas[2].toArray())[11], QStringLiteral("No"));  // no address: blocked
    EXPECT_EQ(valores(filas[2].toArray())[12], QStringLiteral("El cliente no tiene correo registrado"));
    // A row with no documents but with an address can be sent ("Sí"), and its whole row carries
    // that state's fill.
    for (const auto& c : r3) EXPECT_EQ(c.toObject()[QStringLiteral("f")].toString(), QStringLiteral("FFD6F0DF"));
}

TEST_F(Exportaciones, ClientesYErroresDeEscritura) {
    session_scope([](Sesion& s) {
        ClienteRepo r(s);
        // Zeta is created first, then made inactive with a note and a cc contact. actualizar
        // stores those changes.
        Cliente z = r.crear(QStringLiteral("ZZZ010101ZZZ"), QStringLiteral("Zeta"), {QStringLiteral("z@x.mx")});
        z.activo = false;
        z.notas = QStringLiteral("baja");
        z.contactos.push_back(
            Contacto{0, z.id, std::nullopt, QStringLiteral("copia@x.mx"), QStringLiteral("cc"), false});
        r.actualizar(z);
        r.crear(QStringLiteral("AAA010101AAA"), QStringLiteral("Alfa"),
                {QStringLiteral("a@x.mx"), QStringLiteral("b@x.mx")});
    });
    const QJsonArray libro = leer_libro(excel::exportar_clientes(m_datos.ruta(QStringLiteral("clientes.xlsx"))));
    ASSERT_EQ(libro.size(), 1);
    const QJsonArray filas = libro[0].toObject()[QStringLiteral("filas")].toArray();
    // Alfa comes first although Zeta was created first, so the export does not follow creation
    // order.
    ASSERT_EQ(filas.size(), 3);
    EXPECT_EQ(valores(filas[0].toArray()),
              (QStringList{"RFC", "Razón social", "Alias", "Email", "CC", "CCO", "Activo", "Notas"}));
    EXPECT_EQ(valores(filas[1].toArray()),
              (QStringList{"AAA010101AAA", "Alfa", "", "a@x.mx, b@x.mx", "", "", "Sí", ""}));
    EXPECT_EQ(valores(filas[2].toArray()),
              (QStringList{"ZZZ010101ZZZ", "Zeta", "", "z@x.mx", "copia@x.mx", "", "No", "baja"}));

    // A folder where the file should go: the error reaches the caller and nothing is left behind.
    QDir().mkpath(m_datos.ruta(QStringLiteral("ocupado.xlsx")));
    // A folder already occupies the target path.
    EXPECT_THROW(excel::exportar_clientes(m_datos.ruta(QStringLiteral("ocupado.xlsx"))), ErrorExportacion);
    QFile f(m_datos.ruta(QStringLiteral("archivo")));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The parent of the target path is a plain file.
    EXPECT_THROW(excel::exportar_clientes(m_datos.ruta(QStringLiteral("archivo/clientes.xlsx"))), ErrorExportacion);

    // The suggested name is the prefix, an 8-digit date, an underscore and a 4-digit time, then
    // .xlsx.
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^historial_\\d{8}_\\d{4}\\.xlsx$"))
                    .match(excel::nombre_sugerido(QStringLiteral("historial")))
                    .hasMatch());
}

// One client more than a worksheet holds: refused in Spanish before anything
// is loaded or written.
TEST_F(Exportaciones, CatalogoMasGrandeQueUnaHoja) {
    {
        // Raw SQL inserts 1,048,576 clients in one statement: the recursive CTE counts from 1 to
        // that number, and printf gives each client a unique RFC.
        SQLite::Database db(db_path().toStdString(), SQLite::OPEN_READWRITE);
        db.exec(
            "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1048576) "
            "INSERT INTO cliente (rfc, razon_social, activo, campos_extra_json, creado_en, actualizado_en) "
            "SELECT printf('C%012d', i), 'Cliente', 1, '{}', '2026-01-01 00:00:00', '2026-01-01 00:00:00' FROM n");
    }
    const QString destino = m_datos.ruta(QStringLiteral("catalogo.xlsx"));
    try {
        excel::exportar_clientes(destino);
        ADD_FAILURE() << "exportado";
    } catch (const ErrorExportacion& e) {
        // A sheet holds 1,048,576 rows and one of them is the header, which leaves room for
        // 1,048,575 clients.
        EXPECT_EQ(e.mensaje(),
                  QStringLiteral("El catálogo tiene 1,048,576 clientes; una hoja de Excel admite 1,048,575."));
    }
    // The refusal comes before anything is written, so no file exists at the destination.
    EXPECT_FALSE(QFileInfo::exists(destino));
}
